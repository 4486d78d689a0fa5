// GETimer: start and stop times, in seconds of the engine core's clock.
//
// "Now" is the core's time (ZPX_KERNEL::Get_Time converted by Time_To_Seconds); it is 0 while the core is
// not loaded, so a timer then reads 0 everywhere. Scaled readings are multiplied by GETimerMultiplier,
// which is 1 and is not changed by the engine.
#pragma once

/// Factor applied to scaled readings.
extern float GETimerMultiplier;

class GETimer
{
public:
    GETimer() = default;

    /// start := now.
    void Start();
    /// stop := now.
    void Stop();
    float GetStartTime() const { return m_Start; }
    float GetStopTime() const { return m_Stop; }
    /// start := time (a restored timer reads its saved elapsed time again).
    void SetStartTime(float time) { m_Start = time; }
    /// stop - start, times the multiplier when scaled.
    float GetElapsed(bool scaled) const;
    /// now - start, times the multiplier when scaled.
    float GetElapsedNow(bool scaled) const;

    /// The core's time in seconds, 0 without a core.
    static float Now();

private:
    float m_Start = 0.0f;
    float m_Stop = 0.0f;
};
