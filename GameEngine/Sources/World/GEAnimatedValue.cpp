// Animated values: smoothers, angles, ramps, vectors and colours.
#include "World/GEAnimatedValue.h"

#include "Foundation/GELog.h"

#include <cmath>

GEMultiList gAnimatedValues;

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kHalfPi = 0.5f * kPi;
} // namespace

int GEUpdateAnimatedValues(float frameTime)
{
    GEMultiList view(gAnimatedValues);
    while (void* data = view.GetNext())
        static_cast<GEAnimatedValue*>(data)->Update(frameTime);
    return 0;
}

GEAnimatedValue::GEAnimatedValue(bool registered) : m_bRegistered(registered ? 1 : 0)
{
    if (registered)
        gAnimatedValues.AddStart(this);
}

GEAnimatedValue::~GEAnimatedValue()
{
    if (m_bRegistered)
        gAnimatedValues.Remove(this);
}

void GEAnimatedValue::Reset(float value)
{
    m_fTarget = m_fCurrent = m_fPrevious = value;
}

GESmoothedValue::GESmoothedValue(bool registered) : GEAnimatedValue(registered)
{
    m_fFactor = 1.05f;
}

void GESmoothedValue::Update(float)
{
    m_fPrevious = m_fCurrent;
    m_fCurrent = m_fCurrent + (m_fTarget - m_fCurrent) / m_fFactor;
}

void GEAnimatedAngle::SetTarget(float angle)
{
    const float current = m_fCurrent;
    // A non-finite angle has no nearest turn (stepping it by 2 pi towards the current angle never ends): the
    // target stays as it was.
    if (!std::isfinite(angle) || !std::isfinite(current))
    {
        GELog("GEAnimatedAngle::SetTarget : angle %f from %f ignored", static_cast<double>(angle),
              static_cast<double>(current));
        return;
    }
    // The positive distance from the current angle to the asked one, modulo 2 pi.
    float d = std::fmod(angle - current, kTwoPi);
    if (d < 0.0f)
        d += kTwoPi;
    m_fTarget = d <= kTwoPi - d ? current + d : current - (kTwoPi - d);
}

void GERampedValue::Reset(float value)
{
    GEAnimatedValue::Reset(value);
    m_fElapsed = 0.0f;
}

void GERampedValue::SetTarget(float value)
{
    m_fPrevious = m_fCurrent;
    m_fElapsed = 0.0f;
    m_fTarget = value;
    m_bDone = 0;
}

void GERampedValue::Update(float frameTime)
{
    const float start = m_fPrevious;
    switch (m_nCurve)
    {
    case Sine:
    case Linear:
    {
        if (m_bDone)
            return;
        m_fElapsed += frameTime;
        // Reaching the duration ends the ramp.
        if (!(m_fElapsed < m_fDuration))
        {
            m_fElapsed = m_fDuration;
            m_bDone = 1;
        }
        // A ramp without duration is at its end at once: elapsed / 0 would make the value NaN (or infinite)
        // for good.
        const float k = m_fDuration > 0.0f ? m_fElapsed / m_fDuration : 1.0f;
        if (m_nCurve == Sine)
        {
            // start + (target / amplitude - start) x sin x amplitude, multiplied out so that an amplitude of 0
            // gives its limit (start + target x sin) instead of a division by zero. From a start of 0 the ramp
            // ends on its target whatever the amplitude; from elsewhere an amplitude other than 1 moves its end.
            const float wave = std::sin(k * kHalfPi);
            m_fCurrent = start + m_fTarget * wave - start * wave * m_fAmplitude;
        }
        else if (m_bDone)
            m_fCurrent = m_fTarget; // start + (target - start) x 1 can miss the target by a rounding
        else
            m_fCurrent = start + (m_fTarget - start) * k;
        break;
    }
    case OneMinusCosine:
    {
        m_fElapsed += frameTime;
        if (!(m_fElapsed <= m_fDuration))
            m_fElapsed = m_fDuration;
        const float k = m_fDuration > 0.0f ? m_fElapsed / m_fDuration : 1.0f;
        m_fCurrent = start + (m_fTarget - start) * (1.0f - std::sin(k * kHalfPi + kHalfPi));
        break;
    }
    default:
        break;
    }
}

void GESmoothedVector::Reset(const float value[3])
{
    for (int i = 0; i < 3; ++i)
        m_Target[i] = m_Current[i] = m_Previous[i] = value[i];
}

void GESmoothedVector::Update(float frameTime)
{
    const float step = frameTime * 100.0f / m_fFactor;
    for (int i = 0; i < 3; ++i)
    {
        m_Previous[i] = m_Current[i];
        m_Current[i] += (m_Target[i] - m_Current[i]) * step;
    }
}

void GESmoothedColor::Reset(const float value[4])
{
    for (int i = 0; i < 4; ++i)
        m_Target[i] = m_Current[i] = m_Previous[i] = value[i];
}

void GESmoothedColor::Update(float frameTime)
{
    for (int i = 0; i < 4; ++i)
    {
        m_Previous[i] = m_Current[i];
        // Without a duration the colour is at its target at once: the step's division by duration / (t x 100)
        // would divide by zero and leave the colour infinite or NaN.
        m_Current[i] = m_fDuration > 0.0f
                           ? m_Previous[i] + (m_Target[i] - m_Previous[i]) / (m_fDuration / (frameTime * 100.0f))
                           : m_Target[i];
        if (i < 3)
        {
            const bool rising = m_Target[i] >= m_Previous[i];
            if ((rising && m_Current[i] > m_Target[i]) || (!rising && m_Current[i] < m_Target[i]))
                m_Current[i] = m_Target[i];
        }
    }
}
