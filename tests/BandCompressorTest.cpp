// The band compressor, checked against the figures the design states: the gain curve, the coefficients at 44.1 kHz, the detector's
// overshoot and start-up, and the behaviours a listener would notice.
#include <gtest/gtest.h>

#include "dsp/BandCompressor.h"
#include "model/SettingsConversion.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <random>

namespace
{
// Sample rate of every compressor makeCompressor builds, and the factor that turns seconds into
// sample counts, as in (int) kRate for one second.
constexpr double kRate = 44100.0;

// Amplitude to decibels: 0.1 gives -20 and 1 gives 0, while an amplitude of 0 gives minus
// infinity.
double toDb (double x)
{
    return 20.0 * std::log10 (x);
}
// Inverse of toDb: -20 dB gives 0.1 and -6 dB about 0.501, the form in which thresholds and test
// levels are set below.
double fromDb (double db)
{
    return std::pow (10.0, db / 20.0);
}

// A compressor at kRate with the given settings, returned by value so each test or case starts
// from its own new state.
BandCompressor makeCompressor (const BandSettings& settings)
{
    BandCompressor compressor;
    compressor.setSampleRate (kRate);
    compressor.applySettings (settings);
    return compressor;
}

/** The bass band's settings as the processor builds them: from a new instance's stored
    values with some of the band's fields set to normalised values. */
BandSettings settingsFromParameters (std::initializer_list<std::pair<ParameterTable::BandField, float>> values)
{
    // Every parameter starts at its construction value, as in a new instance; only the listed
    // bass-band fields are then replaced.
    std::array<float, ParameterTable::kNumParameters> stored {};

    for (int i = 0; i < ParameterTable::kNumParameters; ++i)
        stored[(size_t) i] = ParameterTable::constructionValueOf (i);

    for (const auto& [field, value] : values)
    {
        // Band 0 is the bass band; toStored turns the normalised value into the form the table
        // stores, the same form constructionValueOf gives.
        const auto index = ParameterTable::bandParameterIndex (0, field);
        stored[(size_t) index] = ParameterTable::toStored (index, value);
    }

    // The reader lambda captures the local array by reference, which holds only for the duration
    // of this call.
    return SettingsConversion::bandSettings (0, [&stored] (int index)
                                             { return stored[(size_t) index]; });
}

// Feeds a constant as both arguments of processSample and discards the output; only the state it
// leaves behind is read afterwards.
void run (BandCompressor& compressor, int numSamples, double x)
{
    for (int i = 0; i < numSamples; ++i)
        compressor.processSample (x, x);
}

/** The change the last sample made to the smoothed gain, as a share of the distance to the target. */
double lastStepShare (BandCompressor& compressor, double x)
{
    // The target is taken after the sample, from the detector value that sample left. Example:
    // before -10 dB, target -2 dB and after -9.2 dB give 0.8 / 8 = 0.1. The ratio means something
    // only while the gain is away from its target, as after the quiet samples in the release test.
    const auto before = compressor.getSmoothedGainDb();
    compressor.processSample (x, x);
    const auto target = compressor.computeGainDb (toDb (compressor.getInputFollower().getValue()));
    return (compressor.getSmoothedGainDb() - before) / (target - before);
}
} // namespace

//==============================================================================
TEST (BandCompressor, GainCurveMatchesTheTableForBothKnees)
{
    struct Case
    {
        bool softKnee;
        double levelDb, expectedDb;
    };
    // Threshold 0.1 is -20 dB and the slope 0.5, so far above the threshold both knees approach
    // half the excess: at 0 dB, 20 dB over, that is -10, and the table gives -10.004126 soft and
    // -10.000001 hard. Even the hard knee is not exactly 0 at -40 dB, so the expectations are the
    // curve's own values, not two straight lines.
    const Case cases[] = {
        { true, -40.0, -0.004126 },
        { true, -20.0, -1.155245 },
        { true, -10.0, -5.080979 },
        { true, 0.0, -10.004126 },
        { false, -40.0, -0.000001 },
        { false, -20.0, -0.495105 },
        { false, -10.0, -5.000651 },
        { false, 0.0, -10.000001 },
    };

    for (const auto& c : cases)
    {
        BandSettings settings;
        settings.threshold = 0.1;
        settings.ratioSlope = 0.5;
        settings.softKnee = c.softKnee;
        // The tolerance is half a unit in the sixth decimal the table is written to.
        EXPECT_NEAR (BandCompressor::computeGainDb (settings, c.levelDb), c.expectedDb, 0.0000005)
            << "soft knee " << c.softKnee << " at " << c.levelDb << " dB";
    }

    // At the threshold the curve departs most from its two asymptotes.
    BandSettings knee;
    knee.threshold = 0.1;
    knee.ratioSlope = 1.0;
    // With the slope doubled the reduction at the threshold doubles too: -1.155245 × 2 and
    // -0.495105 × 2 round to these two values.
    EXPECT_NEAR (BandCompressor::computeGainDb (knee, -20.0), -2.3105, 0.00005);
    knee.softKnee = false;
    EXPECT_NEAR (BandCompressor::computeGainDb (knee, -20.0), -0.9902, 0.00005);
}

TEST (BandCompressor, GainCurveEdges)
{
    BandSettings settings;
    // Slope 1 removes every decibel above the threshold, so the reduction reads directly as the
    // excess.
    settings.ratioSlope = 1.0;

    // At or below -100 dB nothing changes, whatever the threshold.
    for (const double threshold : { 0.0, 0.00001, 0.1, 1.0 })
    {
        settings.threshold = threshold;
        // Exact equality: the floor gives a plain 0, not a value close to it.
        EXPECT_EQ (BandCompressor::computeGainDb (settings, -100.0), 0.0);
        EXPECT_EQ (BandCompressor::computeGainDb (settings, -300.0), 0.0);
    }

    // A threshold of 0 or less, or below -100 dB, counts as -100 dB.
    settings.threshold = 0.00001;
    // 0.00001 is exactly -100 dB, so -60 dB lies 40 dB above it and slope 1 gives -40.
    const auto atMinus100 = BandCompressor::computeGainDb (settings, -60.0);
    EXPECT_NEAR (atMinus100, -40.0, 0.0001);

    // Zero, a negative amplitude and 1e-7, which is -140 dB, must all give the -100 dB result bit
    // for bit.
    for (const double threshold : { 0.0, -0.5, 1.0e-7 })
    {
        settings.threshold = threshold;
        EXPECT_EQ (BandCompressor::computeGainDb (settings, -60.0), atMinus100) << threshold;
    }

    // Far beyond the range of the exponential the curve is still the ratio line.
    settings.threshold = 1.0;
    // Threshold 1 is 0 dB, so 5000 dB over at slope 1 must give -5000 within the four units in the
    // last place that EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ (BandCompressor::computeGainDb (settings, 5000.0), -5000.0);
}

TEST (BandCompressor, CoefficientsAt44100)
{
    using F = ParameterTable::BandField;
    struct Case
    {
        BandSettings settings;
        double attack, release;
    };
    // First a new instance's values; then attack and release at their lowest, where the attack
    // coefficient is 1 and the release coefficient 0.086711; then release at its highest, which
    // shrinks the release coefficient from 0.00030129 to 0.000018137.
    const Case cases[] = {
        { settingsFromParameters ({}), 0.033024, 0.00030129 },
        { settingsFromParameters ({ { F::attack, 0.0f }, { F::release, 0.0f } }), 1.0, 0.086711 },
        { settingsFromParameters ({ { F::release, 1.0f } }), 0.033024, 0.000018137 },
    };

    for (const auto& c : cases)
    {
        const auto compressor = makeCompressor (c.settings);
        // Relative tolerance of 0.002 % of each expected coefficient.
        EXPECT_NEAR (compressor.getAttackCoefficient(), c.attack, c.attack * 0.00002);
        EXPECT_NEAR (compressor.getReleaseCoefficient(), c.release, c.release * 0.00002);
        // The follower times do not depend on the settings: every case expects the same 0.06 s and
        // 0.0005 s, compared exactly.
        EXPECT_EQ (compressor.getGainFollower().getTime(), 0.06);
        EXPECT_EQ (compressor.getInputFollower().getTime(), 0.0005);
        EXPECT_EQ (compressor.getOutputFollower().getTime(), 0.0005);
    }

    // The time offsets are the single-precision constants widened.
    const auto zero = settingsFromParameters ({ { F::attack, 0.0f }, { F::release, 0.0f } });
    // Compared exactly, so a time worked out in double from the same constants would fail.
    EXPECT_EQ (zero.attackTime, 9.999999974752427e-07);
    EXPECT_EQ (zero.releaseTime, 0.0010000000474974513);
}

//==============================================================================
TEST (BandCompressor, DetectorOvershootsAStepFromSilence)
{
    // Default settings; 5000 silent samples bring the detector to its floor of 0.0031623, which
    // toDb gives as -50 dB.
    auto compressor = makeCompressor ({});
    run (compressor, 5000, 0.0);
    EXPECT_NEAR (compressor.getInputFollower().getValue(), 0.0031623, 1.0e-7);

    // Pre at 0.5 leaves the detector signal at 1.
    compressor.processSample (1.0, 1.0);
    // One sample of the step lifts the detector from the -50 dB floor to about 16.9 dB above the
    // signal of 1.
    EXPECT_NEAR (compressor.getInputFollower().getValue(), 7.0136, 0.00005);

    // First sample index at which the overshoot falls under 0.5 dB; it stays 0 until then, and the
    // check below keeps only the first.
    int withinHalfDb = 0;

    for (int n = 2; n <= 400; ++n)
    {
        compressor.processSample (1.0, 1.0);
        const auto overshootDb = toDb (compressor.getInputFollower().getValue());

        // By sample 45, about 1 ms in, the overshoot has fallen to about 8.9 dB.
        if (n == 45)
        {
            EXPECT_NEAR (overshootDb, 8.9, 0.05);
        }

        if (withinHalfDb == 0 && overshootDb < 0.5)
            withinHalfDb = n;

        if (n == 300)
        {
            // Absolute value, so an undershoot below 0 dB would fail as well.
            EXPECT_LT (std::abs (overshootDb), 0.01);
        }
    }

    // 130 to 140 samples is about 3 ms at kRate.
    EXPECT_GE (withinHalfDb, 130);
    EXPECT_LE (withinHalfDb, 140);
}

TEST (BandCompressor, FollowersStartFromTheirFloor)
{
    // A single silent sample from a new compressor already moves both followers: the detector to
    // 0.02218 and the gain follower to 18.893, far above the 1 it settles to.
    auto compressor = makeCompressor ({});
    compressor.processSample (0.0, 0.0);
    EXPECT_NEAR (compressor.getInputFollower().getValue(), 0.02218, 0.000005);
    EXPECT_NEAR (compressor.getGainFollower().getValue(), 18.893, 0.0005);

    // The gain follower falls back to within 0.01 % of 1 in about 0.86 s.
    int n = 1;

    // Counts samples until the gain follower is within 0.0001 of 1; the two-second bound ends the
    // loop should it never settle, and the check below then fails.
    while (std::abs (compressor.getGainFollower().getValue() - 1.0) >= 0.0001 && n < (int) kRate * 2)
    {
        compressor.processSample (0.0, 0.0);
        ++n;
    }

    // 0.86 s is about 37,900 samples at kRate.
    EXPECT_NEAR (n / kRate, 0.86, 0.01);
    EXPECT_NEAR (compressor.getInputFollower().getValue(), 0.0031623, 1.0e-7);
}

//==============================================================================
TEST (BandCompressor, RatioZeroPassesTheBandBitForBit)
{
    // Slope 0 asks for no reduction at any level, so even full-scale bursts over a -40 dB
    // threshold must pass unchanged.
    BandSettings settings;
    settings.ratioSlope = 0.0;
    settings.threshold = 0.01;
    auto compressor = makeCompressor (settings);
    // Fixed seed, so every run checks the same samples.
    std::mt19937 random (3);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

    for (int i = 0; i < 20000; ++i)
    {
        // Quiet noise, full-scale bursts and silence.
        const auto scale = (i / 2000) % 3 == 0 ? 0.01f : ((i / 2000) % 3 == 1 ? 1.0f : 0.0f);
        // The scale steps every 2000 samples through 0.01, 1 and 0, giving ten such stretches over
        // the 20000 samples.
        const auto x = scale * uniform (random);
        const auto y = (float) compressor.processSample (x, x);
        // processSample returns double; cast back to float it must equal the float input exactly.
        ASSERT_EQ (y, x) << "sample " << i;
        ASSERT_EQ (compressor.getGain(), 1.0);
    }

    EXPECT_EQ (compressor.getSmoothedGainDb(), 0.0);
}

TEST (BandCompressor, RatioOneHoldsTheLevelAtTheThreshold)
{
    // Levels 20, 25 and 30 dB above the threshold; slope 1 should cancel the whole excess, e.g. at
    // -10 dB a gain of -20 dB.
    const double thresholdDb = -30.0;

    for (const bool softKnee : { true, false })
    {
        for (const double levelDb : { -10.0, -5.0, 0.0 })
        {
            BandSettings settings;
            settings.threshold = fromDb (thresholdDb);
            settings.ratioSlope = 1.0;
            settings.softKnee = softKnee;
            settings.releaseTime = 0.01;
            auto compressor = makeCompressor (settings);

            // One second of a constant level lets the detector and the gain settle.
            run (compressor, (int) kRate, fromDb (levelDb));

            const auto detectorDb = toDb (compressor.getInputFollower().getValue());
            // The detector reads the level itself, so the gain alone must account for the distance
            // to -30 dB.
            EXPECT_NEAR (detectorDb, levelDb, 0.0001);
            EXPECT_NEAR (detectorDb + toDb (compressor.getGain()), thresholdDb, 0.01)
                << "soft knee " << softKnee << " at " << levelDb << " dB";
        }
    }
}

TEST (BandCompressor, AttackZeroReachesTheTargetInTheSameSample)
{
    // Attack at its lowest gives a coefficient of exactly 1, checked below; the normalised
    // threshold of 0.25 leaves each of the three levels asking for more than 1 dB, as the target
    // check shows.
    const auto settings = settingsFromParameters ({ { ParameterTable::BandField::attack, 0.0f },
                                                    { ParameterTable::BandField::threshold, 0.25f } });

    for (const double x : { 0.1, 0.3, 1.0 })
    {
        auto compressor = makeCompressor (settings);
        ASSERT_EQ (compressor.getAttackCoefficient(), 1.0);
        // Silence first, so the loud sample meets a gain at rest.
        run (compressor, 1000, 0.0);

        // The first loud sample asks for more reduction than the gain has.
        compressor.processSample (x, x);
        const auto target = compressor.computeGainDb (toDb (compressor.getInputFollower().getValue()));
        ASSERT_LT (target, -1.0);
        // With a coefficient of 1 the smoothed gain lands on the target in that very sample;
        // target × 0.05 is target / 20, the decibel-to-amplitude step.
        EXPECT_NEAR (compressor.getSmoothedGainDb(), target, 1.0e-12) << x;
        EXPECT_NEAR (compressor.getGain(), std::pow (10.0, target * 0.05), 1.0e-12) << x;
    }
}

TEST (BandCompressor, GainIsExactlyZeroAtAHundredDecibelsOfReduction)
{
    // Threshold 0 counts as -100 dB, as the edge test shows, so a full-scale input at slope 1 asks
    // for 100 dB of reduction or more.
    BandSettings settings;
    settings.threshold = 0.0;
    settings.ratioSlope = 1.0;
    settings.preGain = 1.0;
    settings.attackTime = 0.000001;
    auto compressor = makeCompressor (settings);

    run (compressor, 2000, 1.0);
    // Exactly 0, not the 0.00001 that 10^(-100/20) would give, so the output is exactly 0 as well.
    EXPECT_EQ (compressor.getGain(), 0.0);
    EXPECT_EQ (compressor.processSample (1.0, 1.0), 0.0);
}

//==============================================================================
TEST (BandCompressor, ReleaseSlowsDownAfterLongCompressionUntilSettingsOrRateChange)
{
    BandSettings settings;
    // The threshold is -6 dB, below the full-scale input and above the -20 dB quiet level.
    settings.threshold = fromDb (-6.0);
    settings.attackTime = 0.000001; // the gain follows the detector down, so every later step is a release
    settings.releaseTime = 0.05;

    const double loud = 1.0, quiet = fromDb (-20.0);
    // Each call builds a new compressor and returns it after numSamples of full scale, so brief
    // and longer share settings and differ only in how long they compressed.
    const auto compressedFor = [&] (int numSamples)
    {
        auto compressor = makeCompressor (settings);
        run (compressor, numSamples, loud);
        return compressor;
    };

    auto brief = compressedFor (40);
    // Just over 1.9 s of compression leaves the slowdown at exactly 0.95; brief's 40 samples leave
    // its release at the nominal rate, as the check below shows.
    auto longer = compressedFor ((int) std::lround (1.9 * kRate) + 1);
    EXPECT_EQ (longer.getReleaseSlowdown(), 0.95);

    // Let the detector fall below the knee; the gain is then recovering.
    run (brief, 60, quiet);
    run (longer, 60, quiet);

    // On brief the share matches the release coefficient within 0.2 %.
    const auto nominal = lastStepShare (brief, quiet);
    EXPECT_NEAR (nominal / brief.getReleaseCoefficient(), 1.0, 0.002);
    // On longer the share is a twentieth of brief's, which matches a step scaled by 1 − 0.95 =
    // 0.05.
    EXPECT_NEAR (nominal / lastStepShare (longer, quiet), 20.0, 0.05);

    // A settings change restores the nominal release and keeps everything else.
    auto changed = longer;
    // Identical settings reapplied still count as a change; the copy already includes the step
    // lastStepShare took on longer.
    changed.applySettings (settings);
    EXPECT_EQ (changed.getReleaseSlowdown(), 0.0);
    EXPECT_EQ (changed.getSmoothedGainDb(), longer.getSmoothedGainDb());
    EXPECT_EQ (changed.getGain(), longer.getGain());
    EXPECT_EQ (changed.getInputFollower().getValue(), longer.getInputFollower().getValue());
    EXPECT_EQ (changed.getGainFollower().getValue(), longer.getGainFollower().getValue());
    EXPECT_EQ (changed.getOutputFollower().getValue(), longer.getOutputFollower().getValue());
    EXPECT_NEAR (lastStepShare (changed, quiet) / changed.getReleaseCoefficient(), 1.0, 0.0001);

    // So does a new sample rate.
    auto prepared = longer;
    // Setting the same rate as before still resets the slowdown.
    prepared.setSampleRate (kRate);
    EXPECT_NEAR (lastStepShare (prepared, quiet) / prepared.getReleaseCoefficient(), 1.0, 0.0001);
}

//==============================================================================
TEST (BandCompressor, StateStaysFiniteAndNormalForAnyInput)
{
    // Subnormals fail as well as infinities and NaN, since only the normal and zero classes pass.
    const auto isClean = [] (double x)
    { return std::fpclassify (x) == FP_NORMAL || std::fpclassify (x) == FP_ZERO; };
    const auto stateIsClean = [&] (const BandCompressor& c)
    {
        return isClean (c.getGain()) && isClean (c.getSmoothedGainDb()) && isClean (c.getReleaseSlowdown()) && isClean (c.getInputFollower().getValue()) && isClean (c.getGainFollower().getValue()) && isClean (c.getOutputFollower().getValue());
    };

    struct Case
    {
        const char* name;
        double pre, threshold, ratio;
        bool softKnee;
        std::function<double (int)> signal;
        int numSamples;
    };
    // A square wave that flips sign every 100 samples, about 220 Hz at kRate.
    const auto square = [] (double amplitude)
    { return [amplitude] (int i)
      { return (i / 100) % 2 == 0 ? amplitude : -amplitude; }; };
    // A 0.1 s burst then three minutes of silence; a full-scale square at the largest Pre; the
    // largest float amplitude with threshold 0, taken as -100 dB, and again with a 0 dB threshold,
    // hard knee and slope 0.5.
    const Case cases[] = {
        { "minutes of silence after a burst", 0.5, 0.01, 1.0, true, [] (int i)
          { return i < 4410 ? 1.0 : 0.0; },
          (int) kRate * 180 },
        { "full-scale square, largest Pre", 1.0, 0.01, 1.0, false, square (1.0), (int) kRate * 10 },
        { "largest float square, largest Pre", 1.0, 0.0, 1.0, true, square ((double) FLT_MAX), (int) kRate },
        { "largest float square, hard knee", 1.0, 1.0, 0.5, false, square ((double) FLT_MAX), (int) kRate },
    };

    for (const auto& c : cases)
    {
        BandSettings settings;
        settings.preGain = c.pre;
        settings.postGain = 1.0;
        settings.threshold = c.threshold;
        settings.ratioSlope = c.ratio;
        settings.softKnee = c.softKnee;
        // The gain follows the detector down at once, as in the release test.
        settings.attackTime = 0.000001;
        auto compressor = makeCompressor (settings);
        bool clean = true, outputFinite = true;

        // Stops at the first sample that leaves the state unclean, so a failing case ends early.
        for (int i = 0; i < c.numSamples && clean; ++i)
        {
            const auto x = c.signal (i);
            // The output is tracked apart from the state, since stateIsClean does not look at it.
            outputFinite = outputFinite && std::isfinite (compressor.processSample (x, x));
            clean = stateIsClean (compressor);
        }

        EXPECT_TRUE (clean) << c.name;
        EXPECT_TRUE (outputFinite) << c.name;
    }
}
