#include <gtest/gtest.h>

#include "dsp/Saturation.h"
#include "tests/support/InstructionSets.h"

#include <array>
#include <cmath>

namespace
{
struct CurveRow
{
    float drive;
    int band;
    float scale, smallSignalGain, outputAtOne;
};

// Scale, small-signal gain and output for an input of 1 (Shape 0) per Drive and band.
constexpr CurveRow kCurveTable[] = {
    { 0.0f, 0, 20.005981f, 1.0003f, 0.99947f },
    { 0.0f, 2, 20.005981f, 1.0003f, 0.99947f },
    { 0.5f, 0, 0.82125f, 1.27294f, 0.75045f },
    { 0.5f, 1, 0.712099f, 1.4598f, 0.68888f },
    { 0.5f, 2, 0.659033f, 1.68053f, 0.65105f },
    { 1.0f, 0, 0.631695f, 1.92667f, 0.62887f },
    { 1.0f, 2, 0.602808f, 3.04418f, 0.60276f },
};

constexpr int kCurvePoints = 30; // the screen's

/** A band's drive curve at a Drive and Shape (normalised), asked for as the screen asks. */
std::array<float, kCurvePoints> driveCurve (float drive, float shape, int band)
{
    std::array<float, kCurvePoints> values {};
    fillDriveCurve (values.data(), kCurvePoints, band, drive, shape);
    return values;
}
} // namespace

TEST (Saturation, DriveWeightsAreBassMidTreble)
{
    EXPECT_EQ (kDriveWeights[0], 0.6f);
    EXPECT_EQ (kDriveWeights[1], 0.8f);
    EXPECT_EQ (kDriveWeights[2], 1.0f);
}

TEST (Saturation, ScalesGainsAndFullScaleOutputsFollowTheTable)
{
    for (const auto& row : kCurveTable)
    {
        SCOPED_TRACE (testing::Message() << "Drive " << row.drive << " band " << row.band);
        const auto d = row.drive * kDriveWeights[row.band];
        const auto k = saturationScale (d);
        // Small enough to stay linear, large enough for float to resolve the curve.
        const auto tiny = 0.01f / (5.0f * (d + 0.01f));

        EXPECT_NEAR (k, row.scale, row.scale * 2.0e-6f);
        EXPECT_NEAR (saturate (tiny, d, 0.0f, k) / tiny, row.smallSignalGain, row.smallSignalGain * 1.0e-4f);
        EXPECT_NEAR (saturate (1.0f, d, 0.0f, k), row.outputAtOne, 6.0e-6f);
        // The curve is odd without the shape term.
        EXPECT_NEAR (saturate (-1.0f, d, 0.0f, k), -saturate (1.0f, d, 0.0f, k), 2.0e-6f);
    }
}

TEST (Saturation, NormalisedCurvePassesPointSixUnchangedAtAnyDrive)
{
    for (int i = 0; i <= 100; ++i)
    {
        const auto d = (float) i / 100.0f;
        EXPECT_FLOAT_EQ (saturate (0.6f, d, 0.0f, saturationScale (d)), 0.6f) << "d = " << d;
    }
}

TEST (Saturation, ShapeLiftsTheNegativePeakOnly)
{
    // Drive 1, Shape 1, treble band.
    const auto k = saturationScale (1.0f);
    EXPECT_NEAR (saturate (1.0f, 1.0f, 1.0f, k), 0.60276f, 1.0e-5f);
    EXPECT_NEAR (saturate (-1.0f, 1.0f, 1.0f, k), -0.40276f, 1.0e-5f);
}

TEST (Saturation, SilentBandAddsAShapeConstant)
{
    const std::array<std::pair<float, float>, 4> driveAndShape { { { 1.0f, 1.0f }, { 0.3f, 0.25f }, { 0.8f, 0.5f }, { 0.5f, 1.0f } } };

    for (auto [d, s] : driveAndShape)
        EXPECT_NEAR (saturate (0.0f, d, s, saturationScale (d)), 0.0013476f * s * d, 1.0e-4f * 0.0013476f * s * d)
            << "d = " << d << ", s = " << s;

    // No shape, or no drive: nothing.
    EXPECT_EQ (saturate (0.0f, 0.7f, 0.0f, saturationScale (0.7f)), 0.0f);
    EXPECT_EQ (saturate (0.0f, 0.0f, 1.0f, saturationScale (0.0f)), 0.0f);
}

TEST (DriveCurve, DriveZeroIsANearStraightLineThroughTheMiddle)
{
    constexpr float drive = 0.0f, shape = 1.0f; // the shape vanishes with the drive

    for (int band = 0; band < 3; ++band)
    {
        const auto values = driveCurve (drive, shape, band);

        EXPECT_NEAR (values[0], 0.0f, 5.0e-4f);
        EXPECT_EQ (values[15], 0.5f);

        for (int i = 0; i < 30; ++i)
        {
            const auto x = ((float) i / 30.0f - 0.5f) * 2.0f;
            EXPECT_NEAR (values[(size_t) i], 0.5f + 0.5f * x, 5.0e-4f) << "band " << band << ", i = " << i;
        }
    }
}

TEST (DriveCurve, ScalesTheShapeTermWithTheCurve)
{
    constexpr float drive = 1.0f, shape = 1.0f;

    std::array<float, kCurvePoints> values {};

    // Any band other than 0 and 1 draws the treble curve.
    for (int band : { 2, 7, -1 })
    {
        values = driveCurve (drive, shape, band);
        // (tanh (-5.05) + 0.2) * 0.6 / (tanh (3.03) + e^-12.8 / 5) / 2 + 0.5; the audio
        // path, which leaves the bump unscaled, would give 0.2986.
        EXPECT_NEAR (values[0], 0.258902f, 2.0e-6f) << "band " << band;
        EXPECT_NEAR (values[15], 0.500406f, 2.0e-6f) << "band " << band;
    }

    // Bass: d = 0.6, so the curve at -1 is (tanh (-3.05) + 0.12) * 0.6 / (tanh (1.83) + e^-12.8 * 0.12) / 2 + 0.5.
    values = driveCurve (drive, shape, 0);
    EXPECT_NEAR (values[0], 0.5 + 0.5 * (std::tanh (-3.05) + 0.12) * 0.6 / (std::tanh (1.83) + std::exp (-12.8) * 0.12), 2.0e-6);
}

// The frame kernel on every instruction set the CPU runs, mono (three lanes a frame)
// and stereo (six): each lane through the scalar curve, each channel's bands summed in
// order, bit for bit, over the whole input range and its edges (infinities, NaN, where
// expf overflows or flushes to zero), shape on and off, and chunk lengths that end
// inside a vector.
TEST (Saturation, FrameKernelGivesTheScalarBitsOnEveryInstructionSet)
{
    const float specials[] = { 0.0f, -0.0f, 1.0e-30f, 8.8f, 8.9f, -10.3f, -10.4f, INFINITY, -INFINITY, NAN, 3.0e38f, -3.0e38f };
    constexpr int kFrames = 64, kMaxLanes = SaturationLanes::kLanes, kBands = kMaxLanes / 2;
    float frames[kFrames * kMaxLanes];
    int checked = 0;

    for (const auto shape : { 0.0f, 0.25f, 1.0f })
    {
        SaturationLanes lanes;
        lanes.shape = shape;
        for (int lane = 0; lane < kMaxLanes; ++lane)
        {
            lanes.drive[lane] = 0.1f + 0.17f * (float) lane;
            lanes.scale[lane] = saturationScale (lanes.drive[lane]);
        }

        for (float start = -110.0f; start < 95.0f; start += 0.37f)
        {
            for (int n = 0; n < kFrames * kMaxLanes; ++n)
                frames[n] = n % 29 == 0 ? specials[(size_t) (n / 29) % std::size (specials)] : start + 0.0007f * (float) n;

            const auto numSamples = 1 + (int) (start + 110.0f) % kFrames;

            for (const auto path : korvanta::test::instructionSetsThisCpuRuns())
            {
                for (const auto channels : { 1, 2 })
                {
                    float left[kFrames], right[kFrames];
                    float* const outputs[] = { left, right };
                    saturateFrames (frames, outputs, numSamples, channels, lanes, path);
                    const auto frameLanes = channels * kBands;

                    for (int i = 0; i < numSamples; ++i)
                        for (int c = 0; c < channels; ++c)
                        {
                            float y[kBands];
                            for (int b = 0; b < kBands; ++b)
                            {
                                const auto lane = c * kBands + b;
                                y[b] = saturate (frames[i * frameLanes + lane], lanes.drive[lane], shape, lanes.scale[lane]);
                            }
                            const auto expected = (y[1] + y[0]) + y[2];
                            ASSERT_EQ (std::memcmp (&outputs[c][i], &expected, sizeof (float)), 0)
                                << nameOf (path) << ", " << channels << " channels, frame " << i << ", channel " << c;
                            ++checked;
                        }
                }
            }
        }
    }

    EXPECT_GT (checked, 10000);
}
