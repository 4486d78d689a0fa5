// GEClock: animation clocks.
#include "World/GEClock.h"

#include "Foundation/GELog.h"

#include <cmath>

GEClock::GEClock()
{
    m_Timer.Start();
    m_Timer.Stop();
}

int GEClock::Update()
{
    m_Timer.Stop();
    const float frames = m_Timer.GetElapsed(true) * m_fSpeed;
    const float s = static_cast<float>(m_nStart);
    const float length = static_cast<float>(m_nLength);
    switch (m_nType)
    {
    case Loop:
        if (!m_bReversed)
        {
            const float t = m_fTime + frames;
            if (t - s > length)
            {
                // The wrap takes the time modulo the length and adds the start back. A clock without length
                // stands at its start: fmod by 0 would make its time NaN.
                m_fTime = length > 0.0f ? std::fmod(t, length) + s : s;
                ++m_nLoopCount;
            }
            else
                m_fTime = t;
        }
        else
        {
            const float t = m_fTime - frames;
            if (t - s < 0.0f)
            {
                // Re-enters from the end by the distance it ran past the start (a clock without length stands
                // at its start: fmod by 0 would make its time NaN).
                m_fTime = length > 0.0f ? s + length - std::fmod(s - t, length) : s;
                ++m_nLoopCount;
            }
            else
                m_fTime = t;
        }
        break;
    case PingPong:
        if (!m_bReversed)
        {
            const float t = m_fTime + frames;
            if (t - s >= length)
            {
                m_bReversed = 1;
                m_fTime = s + length;
                m_nLoopCount = 0;
                m_bFinished = 0;
            }
            else
                m_fTime = t;
        }
        else
        {
            const float t = m_fTime - frames;
            if (t - s <= 0.0f)
            {
                m_bReversed = 0;
                m_fTime = s;
                m_nLoopCount = 0;
                m_bFinished = 0;
            }
            else
                m_fTime = t;
        }
        break;
    case Once:
        if (!m_bReversed)
        {
            const float t = m_fTime + frames;
            if (t - s >= length)
            {
                m_fTime = s + length;
                m_bFinished = 1;
            }
            else
                m_fTime = t;
        }
        else
        {
            const float t = m_fTime - frames;
            if (t - s <= 0.0f)
            {
                m_fTime = s;
                m_bFinished = 1;
            }
            else
                m_fTime = t;
        }
        break;
    default:
        GELog("GEClock::Update : Unknown clock type");
        return GE_CLOCK_TYPE_UNKNOWN;
    }
    m_Timer.Start();
    return 0;
}

void GEClock::Reset()
{
    m_Timer.Start();
    m_Timer.Stop();
    m_fTime = m_bReversed ? static_cast<float>(m_nStart) + static_cast<float>(m_nLength) : static_cast<float>(m_nStart);
    m_nLoopCount = 0;
    m_bFinished = 0;
}
