// The RMS follower that each band compressor's detectors are made of: its stated
// coefficient and floor, where it settles, and the meter scale it reads on.
#include <gtest/gtest.h>

#include "dsp/RmsFollower.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double kRate = 44100.0;

TEST (RmsFollower, StartsWithTheStatedCoefficientAndValue)
{
    RmsFollower follower;
    EXPECT_EQ (follower.getCoefficient(), 0.022169233654992404);
    EXPECT_EQ (follower.getValue(), 0.00001);

    follower.setSampleRate (kRate);
    EXPECT_EQ (follower.getCoefficient(), 0.022169233654992404);
}

TEST (RmsFollower, SettlesAtTheAmplitudeButNeverBelowMinus50Db)
{
    RmsFollower follower;
    follower.setSampleRate (kRate);

    for (int i = 0; i < 5000; ++i)
        follower.process (0.0);

    EXPECT_NEAR (follower.getValue(), 0.0031623, 1.0e-7);
    EXPECT_NEAR (follower.meterPosition(), 0.0f, 1.0e-6f);

    for (int i = 0; i < 5000; ++i)
        follower.process (i % 2 == 0 ? -0.5 : 0.5);

    EXPECT_NEAR (follower.getValue(), 0.5, 1.0e-9);

    for (int i = 0; i < 5000; ++i)
        follower.process (1.0);

    EXPECT_EQ (follower.meterPosition(), 1.0f);
}

TEST (RmsFollower, MeterScaleRunsFromMinus50DbToFullScale)
{
    struct Case
    {
        float level;
        float position;
    };

    // 0.4 * log10 (level) + 1, limited to 0..1.
    const Case cases[] {
        { 1.0f, 1.0f },
        { 0.5f, 0.87958f }, // -6.02 dB
        { 0.056234f, 0.5f }, // -25 dB
        { 0.0031623f, 0.0f }, // -50 dB
        { 0.001f, 0.0f }, // below the scale
        { 2.0f, 1.0f }, // above it
        { 0.0f, 0.0f },
        { -1.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        EXPECT_NEAR (RmsFollower::meterPositionOf (c.level), c.position, 1.0e-5f);
    }
}
} // namespace
