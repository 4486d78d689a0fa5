// Animated values: smoothers, angles (shorter way, ties, huge and non-finite targets), ramps on each curve
// (ending on their targets, also with an amplitude), vectors, colours and the registered update list.
#include "World/GEAnimatedValue.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
constexpr float kValuePi = 3.14159265358979f;
}

TEST(GEAnimatedValue, SmoothedValuesCoverTheirFactorWhateverTheFrameTime)
{
    GESmoothedValue value(false);
    EXPECT_FLOAT_EQ(value.GetFactor(), 1.05f);
    value.Reset(0.0f);
    value.SetTarget(10.0f);
    float expected = 0.0f;
    for (float frameTime : {0.01f, 0.5f, 3.0f})
    {
        value.Update(frameTime);
        EXPECT_FLOAT_EQ(value.m_fPrevious, expected);
        expected += (10.0f - expected) / 1.05f;
        EXPECT_FLOAT_EQ(value.GetValue(), expected);
    }
    value.SetFactor(1.0f);
    value.Update(0.0f);
    EXPECT_EQ(value.GetValue(), 10.0f);
    value.Reset(3.0f);
    EXPECT_EQ(value.m_fTarget, 3.0f);
    EXPECT_EQ(value.m_fPrevious, 3.0f);
}

TEST(GEAnimatedValue, AnglesTurnTheShorterWay)
{
    struct Case
    {
        float current, asked, target;
    } cases[] = {
        {0, kValuePi, kValuePi},              // a tie turns the positive way
        {0, -kValuePi / 2, -kValuePi / 2},    //
        {0, 3 * kValuePi / 2, -kValuePi / 2}, //
        {1, 1 + 2 * kValuePi, 1},             // a whole turn is no turn
        {6, 0.5f, 0.5f + 2 * kValuePi},       // across 2 pi forwards
        {-3, 3, 3 - 2 * kValuePi},            // across -pi backwards
    };
    for (const Case& c : cases)
    {
        GEAnimatedAngle angle(false);
        angle.Reset(c.current);
        angle.SetTarget(c.asked);
        EXPECT_NEAR(angle.m_fTarget, c.target, 1e-4f) << c.current << " -> " << c.asked;
    }
    // Any number of whole turns away.
    for (int n = -6; n <= 6; ++n)
    {
        GEAnimatedAngle angle(false);
        angle.Reset(0.0f);
        angle.SetTarget(-kValuePi / 2 + 2 * kValuePi * static_cast<float>(n));
        EXPECT_NEAR(angle.m_fTarget, -kValuePi / 2, 1e-4f) << n;
    }
    // Huge targets end at once and stay within half a turn; non-finite targets are ignored.
    GEAnimatedAngle angle(false);
    angle.Reset(0.25f);
    for (float huge : {1e30f, -3e38f, 123456789.0f})
    {
        angle.SetTarget(huge);
        EXPECT_TRUE(std::isfinite(angle.m_fTarget));
        EXPECT_LE(std::fabs(angle.m_fTarget - 0.25f), kValuePi + 1e-4f);
    }
    angle.SetTarget(2.0f);
    angle.SetTarget(NAN);
    angle.SetTarget(INFINITY);
    EXPECT_EQ(angle.m_fTarget, 2.0f);
}

TEST(GEAnimatedValue, RampsReachTheirTargetsOnEveryCurve)
{
    // Sine, 0 to 10 over 0.5 s, whatever the amplitude: exactly 10 and done at 0.5 s, not before.
    for (float amplitude : {1.0f, 2.0f, 0.5f, 0.0f})
    {
        GERampedValue ramp(false);
        EXPECT_EQ(ramp.m_bDone, 1);
        ramp.m_fAmplitude = amplitude;
        ramp.Reset(0.0f);
        ramp.SetTarget(10.0f);
        for (int i = 0; i < 4; ++i)
        {
            ramp.Update(0.1f);
            EXPECT_EQ(ramp.m_bDone, 0);
            EXPECT_NEAR(ramp.GetValue(), 10.0f * std::sin((i + 1) * 0.2f * kValuePi / 2), 1e-4f) << amplitude;
        }
        ramp.Update(0.1f);
        EXPECT_EQ(ramp.GetValue(), 10.0f) << amplitude;
        EXPECT_EQ(ramp.m_bDone, 1);
        ramp.Update(0.1f);
        EXPECT_EQ(ramp.GetValue(), 10.0f);
    }
    // From 4 the amplitude weighs the start: 4 + (10 / 2 - 4) x sin x 2, ending at 6.
    {
        GERampedValue ramp(false);
        ramp.m_fAmplitude = 2.0f;
        ramp.Reset(4.0f);
        ramp.SetTarget(10.0f);
        ramp.Update(0.25f);
        EXPECT_NEAR(ramp.GetValue(), 4.0f + (5.0f - 4.0f) * std::sin(kValuePi / 4) * 2.0f, 1e-4f);
        ramp.Update(0.25f);
        EXPECT_NEAR(ramp.GetValue(), 6.0f, 1e-5f);
        EXPECT_EQ(ramp.m_bDone, 1);
    }
    // A ramp starts from where it stands when its target is set.
    GERampedValue linear(false);
    linear.m_nCurve = GERampedValue::Linear;
    linear.Reset(2.0f);
    linear.SetTarget(12.0f);
    linear.Update(0.25f);
    EXPECT_FLOAT_EQ(linear.GetValue(), 7.0f);
    linear.Update(1.0f);
    EXPECT_EQ(linear.GetValue(), 12.0f);
    EXPECT_EQ(linear.m_bDone, 1);
    // One minus cosine reaches its target at the duration but never reports done.
    GERampedValue cosine(false);
    cosine.m_nCurve = GERampedValue::OneMinusCosine;
    cosine.SetTarget(4.0f);
    cosine.Update(0.25f);
    EXPECT_NEAR(cosine.GetValue(), 4.0f * (1.0f - std::cos(kValuePi / 4)), 1e-4f);
    cosine.Update(5.0f);
    EXPECT_NEAR(cosine.GetValue(), 4.0f, 1e-5f);
    EXPECT_EQ(cosine.m_bDone, 0);
    // Curve 2 has no behaviour; a ramp without duration ends at once.
    GERampedValue still(false);
    still.m_nCurve = 2;
    still.SetTarget(9.0f);
    still.Update(1.0f);
    EXPECT_EQ(still.GetValue(), 0.0f);
    GERampedValue instant(false);
    instant.m_fDuration = 0.0f;
    instant.SetTarget(3.0f);
    instant.Update(0.0f);
    EXPECT_EQ(instant.GetValue(), 3.0f);
}

TEST(GEAnimatedValue, VectorsAndColours)
{
    GESmoothedVector vector;
    const float zero[3] = {0, 0, 0};
    vector.Reset(zero);
    vector.m_fFactor = 10.0f;
    vector.m_Target[0] = 10.0f;
    vector.m_Target[2] = -10.0f;
    vector.Update(0.05f); // half the distance
    EXPECT_FLOAT_EQ(vector.m_Current[0], 5.0f);
    EXPECT_FLOAT_EQ(vector.m_Current[2], -5.0f);
    EXPECT_EQ(vector.m_Previous[0], 0.0f);

    // A large frame time: the colour stops on its target in its first three components, the fourth passes.
    GESmoothedColor color;
    const float black[4] = {0, 0, 0, 0};
    color.Reset(black);
    color.m_fDuration = 10.0f;
    for (int i = 0; i < 4; ++i)
        color.m_Target[i] = 1.0f;
    color.m_Target[1] = -1.0f; // falling
    color.Update(0.5f);        // five times the distance
    EXPECT_EQ(color.m_Current[0], 1.0f);
    EXPECT_EQ(color.m_Current[1], -1.0f);
    EXPECT_EQ(color.m_Current[2], 1.0f);
    EXPECT_FLOAT_EQ(color.m_Current[3], 5.0f);
    // A small one moves by its share.
    color.Reset(black);
    color.m_Target[0] = 1.0f;
    color.Update(0.01f);
    EXPECT_FLOAT_EQ(color.m_Current[0], 0.1f);
}

TEST(GEAnimatedValue, RegisteredValuesAreUpdatedEachFrameUntilTheyGo)
{
    const int before = gAnimatedValues.GetCount();
    auto* first = new GESmoothedValue(true);
    GESmoothedValue own(false);
    {
        GERampedValue second(true);
        second.m_nCurve = GERampedValue::Linear;
        second.SetTarget(1.0f);
        first->SetFactor(1.0f);
        first->SetTarget(7.0f);
        own.SetTarget(7.0f);
        EXPECT_EQ(gAnimatedValues.GetCount(), before + 2);
        EXPECT_EQ(GEUpdateAnimatedValues(0.25f), 0);
        EXPECT_EQ(first->GetValue(), 7.0f);
        EXPECT_FLOAT_EQ(second.GetValue(), 0.5f);
        EXPECT_EQ(own.GetValue(), 0.0f);
    }
    EXPECT_EQ(gAnimatedValues.GetCount(), before + 1);
    delete first;
    EXPECT_EQ(gAnimatedValues.GetCount(), before);
    EXPECT_EQ(GEUpdateAnimatedValues(0.25f), 0);
}
