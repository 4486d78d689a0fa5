// GETimer: readings of the engine core's clock.
#include "Foundation/GETimer.h"

#include "Foundation/GECoreLoader.h"

// Turns the engine core's clock into elapsed seconds: Start and Stop each store a reading of Now,
// and the two elapsed functions subtract m_Start from the stored or current reading, scaling on
// request.
float GETimerMultiplier = 1.0f;

float GETimer::Now()
{
    if (GEKernel == nullptr)
        return 0.0f;
    return GEKernel->Time_To_Seconds(GEKernel->Get_Time());
}

void GETimer::Start()
{
    m_Start = Now();
}

void GETimer::Stop()
{
    m_Stop = Now();
}

float GETimer::GetElapsed(bool scaled) const
{
    float elapsed = m_Stop - m_Start;
    return scaled ? elapsed * GETimerMultiplier : elapsed;
}

float GETimer::GetElapsedNow(bool scaled) const
{
    float elapsed = Now() - m_Start;
    return scaled ? elapsed * GETimerMultiplier : elapsed;
}
