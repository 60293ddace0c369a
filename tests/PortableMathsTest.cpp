// The project's own maths functions: within an ulp of the platform's library (the
// platform is the reference here, not the source of truth), the same bits in every
// vector width, and filter designs that give JUCE's float coefficients.
#include <gtest/gtest.h>

#include "dsp/FilterDesign.h"
#include "dsp/PortableMaths.h"
#include "dsp/Saturation.h"

#include <juce_audio_basics/juce_audio_basics.h> // the framework's coefficient factories, as the reference

#include <cmath>
#include <cstring>
#include <random>

namespace
{
// Error of value measured in steps of the double spacing just above reference; equal values,
// infinities included, give 0 without forming infinity minus infinity.
double ulpsBetween (double value, double reference)
{
    if (value == reference)
        return 0.0;

    return std::abs (value - reference) / std::abs (std::nextafter (reference, INFINITY) - reference);
}

// Largest error over 200000 uniform samples; the fixed seed makes each run draw the same numbers.
template <typename Function, typename Reference>
double largestUlps (Function function, Reference reference, double from, double to)
{
    std::mt19937_64 random (7);
    std::uniform_real_distribution<double> uniform (from, to);
    double largest = 0.0;

    for (int i = 0; i < 200000; ++i)
    {
        const auto x = uniform (random);
        largest = std::max (largest, ulpsBetween (function (x), reference (x)));
    }

    return largest;
}

// Compares exp and log on W-lane vectors, alone and packed three at a time, against the scalar
// functions lane by lane, bit for bit, with a fixed seed.
template <int W>
void expectEveryWidthGivesTheScalarBits (double from, double to)
{
    using Lanes = portable::DoubleLanes<W>;
    constexpr int kPacked = 3;
    std::mt19937_64 random (3);
    std::uniform_real_distribution<double> uniform (from, to);

    for (int i = 0; i < 20000; ++i)
    {
        // One vector on its own, and the same vector among others in a pack.
        portable::Pack<Lanes, kPacked> x;
        for (int g = 0; g < kPacked; ++g)
            for (int j = 0; j < W; ++j)
                x.v[g][j] = uniform (random);

        const auto e = portable::exp (x.v[1]);
        // The log argument exp(x * 0.01) + 1e-300 stays positive over every tested range, so log
        // never meets zero or a negative number.
        const auto l = portable::log (Lanes (portable::exp (Lanes (x.v[1] * 0.01)) + 1.0e-300));
        const auto packedE = portable::exp (x);
        const auto packedL = portable::log (portable::exp (x * 0.01) + 1.0e-300);

        for (int g = 0; g < kPacked; ++g)
            for (int j = 0; j < W; ++j)
            {
                const auto scalarE = portable::exp (x.v[g][j]);
                const auto scalarL = portable::log (portable::exp (x.v[g][j] * 0.01) + 1.0e-300);
                ASSERT_EQ (packedE.v[g][j], scalarE) << "width " << W << ", x = " << x.v[g][j];
                ASSERT_EQ (packedL.v[g][j], scalarL) << "width " << W << ", x = " << x.v[g][j];

                // The single-vector results were computed from the middle vector only, so only it
                // is compared.
                if (g == 1)
                {
                    ASSERT_EQ (e[j], scalarE) << "width " << W << ", x = " << x.v[g][j];
                    ASSERT_EQ (l[j], scalarL) << "width " << W;
                }
            }
    }
}
} // namespace

TEST (PortableMaths, WithinAnUlpOfThePlatformLibrary)
{
    const auto exp = [] (double x)
    { return portable::exp (x); };
    const auto log = [] (double x)
    { return portable::log (x); };
    const auto sin = [] (double x)
    { return portable::sin (x); };
    const auto cos = [] (double x)
    { return portable::cos (x); };

    // Each function is held to one ulp of the platform over a wide and a narrow range; tan, up to
    // 1.55 just short of its pole near 1.5708, gets two.
    EXPECT_LE (largestUlps (
                   exp, [] (double x)
                   { return std::exp (x); },
                   -700.0, 700.0),
               1.0);
    EXPECT_LE (largestUlps (
                   exp, [] (double x)
                   { return std::exp (x); },
                   -1.0, 1.0),
               1.0);
    EXPECT_LE (largestUlps (
                   log, [] (double x)
                   { return std::log (x); },
                   1.0e-300, 1.0e300),
               1.0);
    EXPECT_LE (largestUlps (
                   log, [] (double x)
                   { return std::log (x); },
                   0.5, 2.0),
               1.0);
    EXPECT_LE (largestUlps (
                   sin, [] (double x)
                   { return std::sin (x); },
                   0.0, 6.3),
               1.0);
    EXPECT_LE (largestUlps (
                   cos, [] (double x)
                   { return std::cos (x); },
                   0.0, 6.3),
               1.0);
    EXPECT_LE (largestUlps ([] (double x)
                            { return portable::tan (x); },
                            [] (double x)
                            { return std::tan (x); },
                            0.0, 1.55),
               2.0);
}

TEST (PortableMaths, EdgesOfTheExponential)
{
    EXPECT_EQ (portable::exp (0.0), 1.0);
    EXPECT_EQ (portable::exp (1000.0), INFINITY);
    EXPECT_EQ (portable::exp (-1000.0), 0.0);
    // Results below the smallest normal number keep their precision.
    EXPECT_LE (ulpsBetween (portable::exp (-740.0), std::exp (-740.0)), 1.0);
    EXPECT_EQ (portable::exp (709.0), std::exp (709.0));
    EXPECT_EQ (portable::log (1.0), 0.0);
}

TEST (PortableMaths, ClampsKeepTheComparisonsEdges)
{
    // atLeast and atMost are x < floor ? floor : x and x > ceiling ? ceiling : x to the
    // bit: a NaN stays NaN, and at equal values (-0 against +0 too) x is kept.
    const auto bits = [] (double x)
    {
        std::uint64_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    };
    const double values[] = { -1.0, -0.0, 0.0, 1.0e-5, 0.5, -746.0, 710.0, INFINITY, -INFINITY, NAN, -NAN };

    // (A limit of -0 would come out as +0, as from splat.)
    for (const auto limit : { 0.0, 1.0e-5, -746.0, 710.0 })
        for (const auto x : values)
        {
            // The reference clamps, written as the plain comparisons: with a NaN both comparisons
            // are false and x is kept.
            const auto below = x < limit ? limit : x;
            const auto above = x > limit ? limit : x;
            // Two vectors of two lanes: lane 1 of the first holds -x, so the pack is checked on a
            // lane that differs from the others.
            const portable::Pack<portable::DoubleLanes<2>, 2> pair { { { x, -x }, { x, x } } };
            const auto low = portable::atLeast (pair, limit), high = portable::atMost (pair, limit);

            EXPECT_EQ (bits (portable::atLeast (portable::DoubleLanes<1> { x }, limit)[0]), bits (below)) << x << " " << limit;
            EXPECT_EQ (bits (portable::atMost (portable::DoubleLanes<1> { x }, limit)[0]), bits (above)) << x << " " << limit;
            EXPECT_EQ (bits (low.v[0][0]), bits (below)) << x << " " << limit;
            EXPECT_EQ (bits (low.v[0][1]), bits (-x < limit ? limit : -x)) << x << " " << limit;
            EXPECT_EQ (bits (high.v[1][1]), bits (above)) << x << " " << limit;
        }
}

TEST (PortableMaths, TheOneStepExponentialGivesExpsBitsFromMinus708Up)
{
    using Lanes = portable::DoubleLanes<2>;
    // Both lanes get x and lane 1 is read.
    const auto oneStep = [] (double x)
    { return portable::expAboveUnderflow (Lanes { x, x })[1]; };
    const auto bitsOf = [] (double x)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    };

    // Where exp's result is subnormal, overflows, or k reaches the ends of one step's range.
    for (const auto x : { -708.0, -707.9999, -707.5, -706.0, -700.0, -1.0e-300, 0.0, 1.0e-300, 0.5, -0.5, 88.0, 700.0, 709.0,
                          709.782712893383973096, 709.7827128933841, 709.79, 709.999, 710.0, 710.5, 1.0e6, (double) INFINITY })
        EXPECT_EQ (bitsOf (oneStep (x)), bitsOf (portable::exp (x))) << x;

    // A fixed seed; the range runs from -708 up past the point where exp overflows.
    std::mt19937_64 random (11);
    std::uniform_real_distribution<double> uniform (-708.0, 720.0);
    for (int i = 0; i < 200000; ++i)
    {
        const auto x = uniform (random);
        ASSERT_EQ (bitsOf (oneStep (x)), bitsOf (portable::exp (x))) << x;
    }

    // Below, a small normal number stands in for the subnormal or zero result.
    EXPECT_EQ (oneStep (-745.0), oneStep (-708.0));
    EXPECT_EQ (oneStep (-INFINITY), oneStep (-708.0));
    EXPECT_GT (oneStep (-708.0), 0.0);
}

TEST (PortableMaths, LogarithmGivesTheBranchingAlgorithmsBits)
{
    // The logarithm written the classic way, one number at a time, choosing between
    // its two closing forms with a branch; the project's form has no branch.
    const auto branching = [] (double x)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        // The top 20 mantissa bits; adding the constant and keeping bit 20 decides whether the
        // mantissa is halved so m lies around 1, and k takes the extra power of two.
        const auto high = (std::int64_t) (bits >> 32) & 0x000fffff;
        const auto i = (high + 0x95f64) & 0x100000;
        const auto k = (std::int64_t) (bits >> 52) - 1023 + (i >> 20);
        bits = (bits & 0x800fffffffffffff) | ((std::uint64_t) (i ^ 0x3ff00000) << 32);
        double m;
        std::memcpy (&m, &bits, sizeof m);

        const double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
        const double lg1 = 6.666666666666735130e-01, lg2 = 3.999999999940941908e-01, lg3 = 2.857142874366239149e-01,
                     lg4 = 2.222219843214978396e-01, lg5 = 1.818357216161805012e-01, lg6 = 1.531383769920937332e-01,
                     lg7 = 1.479819860511658591e-01;
        const auto f = m - 1.0, s = f / (2.0 + f), dk = (double) k;
        const auto z = s * s, w = z * z;
        const auto r = z * (lg1 + w * (lg3 + w * (lg5 + w * lg7))) + w * (lg2 + w * (lg4 + w * lg6));

        // The branch picks the closing form by those top mantissa bits; portable::log has to give
        // the same bits on both sides of it.
        if (high >= 0x6147a && high <= 0x6b851)
        {
            const auto hfsq = 0.5 * f * f;
            return dk * ln2Hi - ((hfsq - (s * (hfsq + r) + dk * ln2Lo)) - f);
        }

        return dk * ln2Hi - ((s * (f - r) - dk * ln2Lo) - f);
    };
    const auto bitsOf = [] (double x)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    };

    // Any positive normal number, numbers near 1, and mantissas around the two forms' borders.
    std::mt19937_64 random (5);
    for (int n = 0; n < 300000; ++n)
    {
        std::uint64_t bits = random();
        switch (n % 3)
        {
            // Case 0: any bit pattern from the smallest positive normal up to below the top
            // exponent, so zero, subnormals, infinities and NaNs are left out.
            case 0: bits = (bits % (0x7fe0000000000000 - 0x0010000000000000)) + 0x0010000000000000; break;
            // Case 1: exponent fields 0x3fe to 0x400 give numbers from 0.5 to just below 4, around
            // 1.
            case 1: bits = ((0x3fe + bits % 3) << 52) | (random() & 0x000fffffffffffff); break;
            default:
                // Case 2: any normal exponent, with the top mantissa bits from 2 below the
                // branch's lower bound to 2 above its upper bound.
                bits = ((1 + bits % 2046) << 52) | ((0x6147a - 2 + random() % (0x6b851 - 0x6147a + 5)) << 32) | (random() & 0xffffffff);
        }
        double x;
        std::memcpy (&x, &bits, sizeof x);
        ASSERT_EQ (bitsOf (portable::log (x)), bitsOf (branching (x))) << x;
    }

    // 1, its neighbours one ulp either side, powers of two, the smallest normal and the largest
    // double.
    for (const auto x : { 1.0, 0.5, 2.0, 1.0 + 0x1p-52, 1.0 - 0x1p-53, 0x1p-1022, 1.7976931348623157e308 })
        EXPECT_EQ (bitsOf (portable::log (x)), bitsOf (branching (x))) << x;
}

TEST (PortableMaths, SinglePrecisionFunctionsRoundTheDoubleResultOnce)
{
    int differences = 0;

    // Steps of 1/256 from -80 to 80, about 41000 samples, each within one float ulp of the float
    // std::exp.
    for (float x = -80.0f; x < 80.0f; x += 0.00390625f)
    {
        const auto ours = portable::expf (x);
        const auto platform = std::exp (x);
        ASSERT_LE (std::abs (ours - platform), std::abs (std::nextafter (platform, INFINITY) - platform)) << x;
        differences += ours != platform ? 1 : 0;
    }

    // Almost every result is the correctly rounded one, as the platform's mostly is.
    EXPECT_LT (differences, 40);
    // powerOfTenf must equal the float std::pow here, and give 100 exactly at 2.
    EXPECT_EQ (portable::powerOfTenf (0.05f), std::pow (10.0f, 0.05f));
    EXPECT_EQ (portable::powerOfTenf (2.0f), 100.0f);
}

TEST (PortableMaths, CubeRootAndSineOfCyclesFollowThePlatform)
{
    // The reference is the long double cube root: the double one is off by up to 3 ulps.
    EXPECT_LE (largestUlps ([] (double x)
                            { return portable::cbrt (x); },
                            [] (double x)
                            { return (double) std::cbrt ((long double) x); },
                            1.0e-300, 1.0e300),
               1.0);
    EXPECT_LE (largestUlps ([] (double x)
                            { return portable::cbrt (x); },
                            [] (double x)
                            { return (double) std::cbrt ((long double) x); },
                            1.0e-5, 1.0),
               1.0);
    // Exact cubes must come back exact.
    EXPECT_EQ (portable::cbrt (27.0), 3.0);
    EXPECT_EQ (portable::cbrt (0.125), 0.5);

    // Whole cycles come off exactly, so far arguments keep the accuracy of near ones.
    for (const auto cycles : { 0.0, 0.1, -0.3, 0.25, 12345.125, -987.75, 3.0e6 + 0.2 })
        EXPECT_NEAR (portable::sineOfCycles (cycles), std::sin (6.283185307179586 * (cycles - std::floor (cycles))), 1.0e-9) << cycles;
    // Whole cycles leave a fraction of 0, so the result is exactly 0 rather than a tiny remainder.
    EXPECT_EQ (portable::sineOfCycles (5.0), 0.0);
}

TEST (PortableMaths, EveryVectorWidthGivesTheScalarBits)
{
    expectEveryWidthGivesTheScalarBits<2> (-740.0, 700.0);
    expectEveryWidthGivesTheScalarBits<4> (-740.0, 700.0);
    // Width 8 is checked over a narrower range.
    expectEveryWidthGivesTheScalarBits<8> (-50.0, 50.0);
}

TEST (FilterDesign, GivesJucesFloatCoefficientsBitForBit)
{
    // Compares the whole coefficient arrays byte by byte, so any difference in float rounding
    // fails.
    const auto same = [] (const FilterDesign::SectionCoefficients& a, const juce::IIRCoefficients& b)
    { return std::memcmp (a.coefficients, b.coefficients, sizeof (a.coefficients)) == 0; };
    int checked = 0;

    for (const auto rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (double frequency = 1.0; frequency < rate * 0.49; frequency *= 1.013)
        {
            ASSERT_TRUE (same (FilterDesign::lowPass (rate, frequency), juce::IIRCoefficients::makeLowPass (rate, frequency))) << rate << " " << frequency;
            ASSERT_TRUE (same (FilterDesign::highPass (rate, frequency), juce::IIRCoefficients::makeHighPass (rate, frequency))) << rate << " " << frequency;
            // The same Q and gain arguments go to both sides; the JUCE factories are the
            // reference.
            ASSERT_TRUE (same (FilterDesign::peak (rate, frequency, 0.4, 1.08f), juce::IIRCoefficients::makePeakFilter (rate, frequency, 0.4, 1.08f))) << rate << " " << frequency;
            ASSERT_TRUE (same (FilterDesign::highShelf (rate, frequency, 0.3, 0.5f), juce::IIRCoefficients::makeHighShelf (rate, frequency, 0.3, 0.5f))) << rate << " " << frequency;
            ++checked;
        }

    // Guards against the loops running far fewer cases than intended.
    EXPECT_GT (checked, 3000);
}

TEST (PortableMaths, FourLaneExpfAndSaturationGiveTheScalarBits)
{
    const float specials[] = { 0.0f, -0.0f, 88.0f, 89.0f, -103.0f, -104.0f, INFINITY, -INFINITY, 1.0e-30f };

    for (float x = -110.0f; x < 95.0f; x += 0.0123f)
    {
        // Lane 3 takes one of the special values, chosen by the integer part of |x| modulo 9, so
        // over the sweep every special meets all four lanes' code paths.
        const portable::FloatQuad quad = { x, -x, x * 0.01f, specials[(size_t) std::abs ((int) x) % std::size (specials)] };
        const auto e = portable::expf (quad);
        // Per-lane drives and scales, so a lane mix-up in the four-lane saturation would show.
        const auto s = saturate<4> (quad, portable::FloatQuad { 0.3f, 0.48f, 0.6f, 0.01f }, 0.25f, portable::FloatQuad { 1.2f, 1.1f, 1.0f, 1.3f });

        for (int j = 0; j < 4; ++j)
        {
            const auto scalar = portable::expf (quad[j]);
            const auto lane = e[j];
            // Compared as bytes, so the sign of zero must also match.
            ASSERT_EQ (std::memcmp (&lane, &scalar, sizeof (float)), 0) << quad[j];
            const float drives[] = { 0.3f, 0.48f, 0.6f, 0.01f }, scales[] = { 1.2f, 1.1f, 1.0f, 1.3f };
            ASSERT_EQ (s[j], saturate (quad[j], drives[j], 0.25f, scales[j])) << quad[j];
        }
    }
}
