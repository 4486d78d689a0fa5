// Animated values: values that move gradually toward a target.
//
// GEAnimatedValue is the interface; its kinds are an exponential smoother (GESmoothedValue), an angle
// smoother that turns the shorter way (GEAnimatedAngle) and a timed ramp with three curves
// (GERampedValue). Values made with the register flag sit at the front of gAnimatedValues and are updated
// once per frame with the frame time by GEUpdateAnimatedValues; the others are updated by their owners.
// GESmoothedVector and GESmoothedColor smooth three and four components.
#pragma once

#include "Foundation/GEMultiList.h"

#include <cstdint>

/// Every registered animated value (GEAnimatedValue*), the newest first.
extern GEMultiList gAnimatedValues;

/// Updates every registered value with the frame time; 0.
int GEUpdateAnimatedValues(float frameTime);

class GEAnimatedValue
{
public:
    explicit GEAnimatedValue(bool registered);
    GEAnimatedValue(const GEAnimatedValue&) = delete;
    GEAnimatedValue& operator=(const GEAnimatedValue&) = delete;
    /// Leaves the update list when registered.
    virtual ~GEAnimatedValue();

    /// target, current and previous := value.
    virtual void Reset(float value);
    virtual void SetTarget(float value) = 0;
    virtual float GetValue() const { return m_fCurrent; }
    virtual void Update(float frameTime) = 0;

    void SetFactor(float factor) { m_fFactor = factor; }
    float GetFactor() const { return m_fFactor; }

    uint8_t m_bRegistered = 0;
    float m_fTarget = 0.0f;
    float m_fCurrent = 0.0f;
    float m_fPrevious = 0.0f;
    float m_fFactor = 1.0f;
};

/// Covers 1/factor of the remaining distance per update, whatever the frame time (factor 1.05).
class GESmoothedValue : public GEAnimatedValue
{
public:
    explicit GESmoothedValue(bool registered);
    void SetTarget(float value) override { m_fTarget = value; }
    void Update(float frameTime) override;
};

/// A smoothed angle (radians) whose target is the angle equal to the asked one modulo 2 pi that lies
/// nearest to the current angle, turning the positive way on a tie. A target that is not a finite number
/// is ignored.
class GEAnimatedAngle : public GESmoothedValue
{
public:
    explicit GEAnimatedAngle(bool registered) : GESmoothedValue(registered) {}
    void SetTarget(float angle) override;
};

/// A ramp from the value it had when its target was set (kept as "previous") to the target over a
/// duration, on a curve: 0 sine (ends on the target and reports done), 1 one minus cosine (never reports
/// done), 3 linear (ends on the target and reports done); other curves leave the value where it is.
class GERampedValue : public GEAnimatedValue
{
public:
    enum Curve : int32_t
    {
        Sine = 0,
        OneMinusCosine = 1,
        Linear = 3,
    };

    explicit GERampedValue(bool registered) : GEAnimatedValue(registered) {}
    /// As the base, and elapsed := 0.
    void Reset(float value) override;
    /// start := current, elapsed := 0, target := value, done := 0.
    void SetTarget(float value) override;
    void Update(float frameTime) override;

    int32_t m_nCurve = Sine;
    float m_fElapsed = 0.0f;
    float m_fDuration = 0.5f;
    float m_fAmplitude = 1.0f;
    uint8_t m_bDone = 1;
};

/// Three components, each moving by (target - current) x (frame time x 100 / factor) per update.
class GESmoothedVector
{
public:
    void Reset(const float value[3]);
    void Update(float frameTime);

    float m_Target[3] = {};
    float m_Current[3] = {};
    float m_Previous[3] = {};
    float m_fFactor = 10.0f;
};

/// Four components, each covering (frame time x 100) / duration of the remaining distance per update; the
/// first three never pass their target, the fourth may.
class GESmoothedColor
{
public:
    void Reset(const float value[4]);
    void Update(float frameTime);

    float m_Target[4] = {};
    float m_Current[4] = {};
    float m_Previous[4] = {};
    float m_fDuration = 10.0f;
};
