// The half-band designs against their promised response, and the resamplers' round trip.
#include "dsp/Oversampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

/** |H| in dB at a frequency (a share of the higher rate) of (A0 (z^2) + z^-1 A1 (z^2)) / 2. */
double responseDb (const Oversampling::HalfbandDesign& design, double frequency)
{
    // z1 is e^-jω at the higher rate and z2 its square; sections alternate between the branches,
    // with even indices going to A0 and odd ones to A1, each a first-order allpass in z^2.
    const auto z1 = std::polar (1.0, -2.0 * kPi * frequency), z2 = z1 * z1;
    std::complex<double> first = 1.0, second = 1.0;

    for (int i = 0; i < design.numSections; ++i)
    {
        const auto a = design.coefficients[(size_t) i];
        (i % 2 == 0 ? first : second) *= (a + z2) / (1.0 + a * z2);
    }

    // Averaging the branches gives a half-band lowpass. For example, at frequency 0, z1 = z2 = 1
    // and each section is (a+1)/(1+a) = 1, so the result is 0 dB.
    return 20.0 * std::log10 (std::abs (0.5 * (first + z1 * second)));
}
} // namespace

TEST (Oversampling, HalfbandsMeetTheirStopbandAndStayFlatInTheirPassband)
{
    // The widths each stage of 44.1, 48 and 96 kHz asks for.
    for (double width : { 0.0465, 0.0833, 0.2732, 0.2917, 0.3866, 0.3958 })
    {
        SCOPED_TRACE (width);
        const auto design = Oversampling::designHalfband (width, Oversampling::kStopbandDb);
        EXPECT_LE (design.numSections, Oversampling::kMaxSections);

        // The stopband starts width/2 above the quarter-rate midpoint and runs to the higher
        // rate's Nyquist.
        for (double f = 0.25 + width / 2; f <= 0.5; f += 0.0005)
            ASSERT_LE (responseDb (design, f), -Oversampling::kStopbandDb) << f;

        // The passband is the mirror of the stopband below the midpoint and must stay within a
        // millionth of a dB of unity.
        for (double f = 0.0; f <= 0.25 - width / 2; f += 0.0005)
            ASSERT_NEAR (responseDb (design, f), 0.0, 1.0e-6) << f;
    }
}

TEST (Oversampling, FoldGuardStopsWhatLiesAboveHalfTheBaseRate)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto guard = Oversampling::designFoldGuard (rate);
        ASSERT_GT (guard.numSections, 0);
        const auto responseAt = [&] (double hz)
        {
            // The guard's biquads run at twice the base rate, so hz maps to hz / (2 × rate); at
            // 44.1 kHz, 22050 Hz lands at 0.25.
            const auto z1 = std::polar (1.0, -2.0 * kPi * hz / (2.0 * rate));
            std::complex<double> h = 1.0;
            for (int k = 0; k < guard.numSections; ++k)
            {
                const auto& c = guard.sections[k];
                h *= (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
            }
            return 20.0 * std::log10 (std::abs (h));
        };

        for (double hz = 0.0; hz <= 20000.0; hz += 50.0)
            ASSERT_NEAR (responseAt (hz), 0.0, 0.1) << hz;
        // From half the base rate up to the higher rate's Nyquist, everything must fall below the
        // stopband target, with 0.01 dB of slack.
        for (double hz = rate / 2; hz < rate; hz += 25.0)
            ASSERT_LE (responseAt (hz), -Oversampling::kStopbandDb + 0.01) << hz;
    }

    EXPECT_EQ (Oversampling::designFoldGuard (96000.0).numSections, 0);
}

TEST (Oversampling, UpAndDownGiveATonePassingThroughAtItsLevel)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const auto plan = Oversampling::planFor (rate);
        // The expected factors are 8 for 44.1 and 48 kHz, 4 for 96 kHz and 2 for 192 kHz.
        EXPECT_EQ (plan.factor(), rate < 88200.0 ? 8 : (rate < 176400.0 ? 4 : 2));

        Oversampling::Upsampler up;
        Oversampling::Downsampler down;
        up.prepare (plan);
        down.prepare (plan);

        // A 1 kHz tone in the left lane, silence in the right; pieces of 32.
        constexpr int piece = Oversampling::kMaxPiece, pieces = 400;
        std::vector<double> left;
        // high is sized for the largest factor, so any plan's upsampled piece fits.
        Oversampling::Frame in[piece], high[piece * Oversampling::kMaxFactor], out[piece];
        double rightLargest = 0.0;

        for (int p = 0; p < pieces; ++p)
        {
            for (int i = 0; i < piece; ++i)
                in[i] = Oversampling::Frame { std::sin (2.0 * kPi * 1000.0 * (p * piece + i) / rate), 0.0 };

            up.process (in, piece, high);
            down.process (high, piece, out);

            for (int i = 0; i < piece; ++i)
            {
                left.push_back (out[i][0]);
                rightLargest = std::max (rightLargest, std::abs (out[i][1]));
            }
        }

        // Its level and delay, from a whole number of periods in the second half (ten
        // periods take 441 samples at 44.1 kHz).
        std::complex<double> sum = 0.0;
        const auto whole = rate == 44100.0 ? (size_t) 441 : (size_t) (rate / 1000.0);
        // Keeps the last half rounded down to whole periods. With 400 × 32 = 12800 samples at 44.1
        // kHz, 6400 / 441 = 14 blocks, so the final 6174 samples from index 6626 are analysed,
        // which skips the filters' start-up.
        const auto from = left.size() - (left.size() / 2 / whole) * whole;
        for (auto i = from; i < left.size(); ++i)
            sum += left[i] * std::polar (2.0 / (double) (left.size() - from), -2.0 * kPi * 1000.0 * (double) i / rate);

        EXPECT_NEAR (20.0 * std::log10 (std::abs (sum)), 0.0, 0.01);
        // A sine sits at -π/2 against the cosine reference, so removing that offset leaves only
        // the lag, which is wrapped into 0..2π and then divided by radians per sample to give a
        // delay in samples.
        auto lag = -(std::arg (sum) + kPi / 2);
        while (lag < 0.0)
            lag += 2.0 * kPi;
        EXPECT_NEAR (lag / (2.0 * kPi * 1000.0 / rate), Oversampling::delayOf (plan, rate), 0.05);
        // The check is for exact zero, because the silent lane must stay silent through both
        // stages.
        EXPECT_EQ (rightLargest, 0.0);
    }
}
