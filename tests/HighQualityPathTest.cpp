// The high-quality mode against what careful listeners accept, against a plain reference
// of its own, and against the host's way of cutting blocks; the vintage mode beside it
// shows that each measure sees the fault it is there for.
#include "dsp/BandCompressor.h"
#include "dsp/FilterDesign.h"
#include "dsp/Oversampling.h"
#include "dsp/Saturation.h"
#include "dsp/SectionFrequency.h"
#include "dsp/SignalPath.h"
#include "tests/support/InstructionSets.h"
#include "tests/support/SoundMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace SoundMeasures;

namespace
{
// Spelled out here so that the reference depends on no library constant.
constexpr double kPi = 3.14159265358979323846;

//==============================================================================
// The reference: the high mode with constant settings, in plain scalar double code and
// textbook filter forms (sections in transposed direct form II, the one form that gives
// the tape stage's moving presence peak as the vintage mode defines it; resampling by
// zero stuffing and filtering at the higher rate).
struct Biquad
{
    // Coefficients are divided by a0 in set; s1 and s2 are the two states of the transposed direct
    // form II.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1 = 0, s2 = 0;

    // The term order is b0, b1, b2, a0, a1, a2; butterworth below always gives 1 for a0.
    void set (const FilterDesign::Terms& t)
    {
        b0 = t[0] / t[3], b1 = t[1] / t[3], b2 = t[2] / t[3], a1 = t[4] / t[3], a2 = t[5] / t[3];
    }

    // Output first from the old state, then both states are updated with the new input and output.
    double operator() (double x)
    {
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// Bilinear-transform Butterworth section with Q 1/√2; at a quarter of the rate k is 1, norm is
// 1/(2+√2), about 0.293, and a1 is 0.
FilterDesign::Terms butterworth (double rate, double frequency, bool lowPass)
{
    const auto k = std::tan (kPi * frequency / rate), q = 1.0 / std::sqrt (2.0);
    const auto norm = 1.0 / (1.0 + k / q + k * k);
    const auto a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - k / q + k * k) * norm;
    // Both kinds share the denominator; the numerator is k²·(1, 2, 1) for low-pass and (1, −2, 1)
    // for high-pass, each times norm.
    if (lowPass)
        return { k * k * norm, 2.0 * k * k * norm, k * k * norm, 1.0, a1, a2 };
    return { norm, -2.0 * norm, norm, 1.0, a1, a2 };
}

/** A Linkwitz-Riley half: two identical Butterworth sections. */
struct LinkwitzRiley
{
    Biquad first, second;
    LinkwitzRiley (double rate, double frequency, bool lowPass)
    {
        first.set (butterworth (rate, frequency, lowPass));
        second.set (butterworth (rate, frequency, lowPass));
    }
    // The two sections in cascade give a fourth-order slope; matching low and high halves add to
    // an allpass.
    double operator() (double x) { return second (first (x)); }
};

/** A half-band filter at the higher rate: (A0 (z^2) + z^-1 A1 (z^2)) / 2, each allpass
    section (a + z^-2) / (1 + a z^-2). */
struct HalfbandFilter
{
    struct Section
    {
        double a, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double operator() (double x)
        {
            // The allpass (a + z^-2)/(1 + a z^-2), keeping two past inputs and two past outputs.
            const auto y = a * x + x2 - a * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            return y;
        }
    };
    std::vector<Section> even, odd;
    double delayed = 0;

    // Even-indexed coefficients go to the A0 branch, odd ones to the A1 branch.
    explicit HalfbandFilter (const Oversampling::HalfbandDesign& d)
    {
        for (int i = 0; i < d.numSections; ++i)
            (i % 2 == 0 ? even : odd).push_back ({ d.coefficients[(size_t) i] });
    }

    // Both branches get the same input; holding the odd branch's result for one call supplies its
    // z^-1 before the two are averaged.
    double operator() (double x)
    {
        auto e = x, o = x;
        for (auto& s : even)
            e = s (e);
        for (auto& s : odd)
            o = s (o);
        const auto result = 0.5 * (e + delayed);
        delayed = o;
        return result;
    }
};

// The logistic form equals tanh((drive+0.01)·5·x), so drive 0 is nearly linear; the Shape term
// adds a bump centred at x = −1, which makes the curve asymmetric.
double saturation (double x, double drive, double shape, double scale)
{
    const auto t = 2.0 / (std::exp ((drive + 0.01) * -10.0 * x) + 1.0) - 1.0;
    const auto h = shape > 0 ? std::exp (-5.0 * (x + 1.0) * (x + 1.0)) / 5.0 * shape * drive : 0.0;
    return t * scale + h;
}

std::vector<float> referenceRender (const std::vector<float>& input, double rate, const SignalPath::Settings& s)
{
    // The bass band passes through both halves at the high crossover and is summed, an allpass
    // that gives it the same phase shift the mid and treble bands get.
    LinkwitzRiley lowLow (rate, s.lowCrossoverHz, true), lowHigh (rate, s.lowCrossoverHz, false);
    LinkwitzRiley bassLow (rate, s.highCrossoverHz, true), bassHigh (rate, s.highCrossoverHz, false);
    LinkwitzRiley midLow (rate, s.highCrossoverHz, true), trebleHigh (rate, s.highCrossoverHz, false);

    // The plugin's own compressors are used, so the comparison tests only filters, resampling and
    // saturation.
    BandCompressor compressors[3];
    for (int b = 0; b < 3; ++b)
    {
        compressors[b].setSampleRate (rate);
        compressors[b].applySettings (s.bands[b]);
    }

    const auto plan = Oversampling::planFor (rate);
    // Each band has its own upsampling chain because each is saturated separately; the bands are
    // summed before one shared downsampling chain.
    std::vector<std::vector<HalfbandFilter>> up (3);
    std::vector<HalfbandFilter> down;
    std::vector<Biquad> foldGuard ((size_t) plan.foldGuard.numSections);
    for (int k = 0; k < plan.foldGuard.numSections; ++k)
    {
        const auto& c = plan.foldGuard.sections[k];
        foldGuard[(size_t) k].set ({ c.b0, c.b1, c.b2, 1.0, c.a1, c.a2 });
    }
    for (int st = 0; st < plan.numStages; ++st)
    {
        for (auto& u : up)
            u.emplace_back (plan.stages[st]);
        down.emplace_back (plan.stages[st]);
    }

    // scale makes a 0.6 input give 0.6 with Shape off; offset is each band's Shape bump at x = 0,
    // summed so silence can be brought back to zero.
    double drive[3], scale[3], offset = 0;
    for (int b = 0; b < 3; ++b)
    {
        drive[b] = s.drive * (double) kDriveWeights[b];
        scale[b] = 0.6 / saturation (0.6, drive[b], 0.0, 1.0);
        offset += std::exp (-5.0) / 5.0 * s.shape * drive[b];
    }

    // Five fixed sections; the sixth, the presence peak, is redesigned every sample from the input
    // level.
    Biquad tape[6];
    // The frequency is kept below Nyquist and the square root of the gain is passed on.
    const auto peak = [rate] (double f, double q, double gain)
    {
        const auto shape = FilterDesign::peakShape (rate, keepBelowNyquist (f, rate), q);
        return FilterDesign::peakTerms<double> (shape.alpha, shape.c2, std::sqrt (gain));
    };
    tape[0].set (FilterDesign::highPassTerms (rate, 18.0));
    tape[1].set (peak (24.0, 1.5, 1.23f));
    tape[2].set (peak (62.0, 3.0, 1.05f));
    // Casting float literals gives the exact values that float constants hold, not the decimal
    // ones.
    tape[3].set (peak (250.0, (double) 0.1f, 0.9f));
    tape[4].set (FilterDesign::highShelfTerms (rate, keepBelowNyquist (10000.0, rate), (double) 0.3f, std::sqrt ((double) 0.5f)));
    // One-pole smoother with a 5 ms time constant: at 48 kHz about 1/240, roughly 0.0042.
    const auto levelCoefficient = 1.0 - std::exp (-1.0 / (rate * 0.005));
    double tapeLevel = 0;

    // Pole of a 2 Hz one-pole high-pass, about 0.99974 at 48 kHz.
    const auto pole = std::exp (-2.0 * kPi * 2.0 / rate);
    double dcIn = 0, dcOut = 0;

    std::vector<float> output (input.size());
    const auto factor = plan.factor();

    for (size_t i = 0; i < input.size(); ++i)
    {
        const double x = input[i];
        const auto low = lowLow (x), high = lowHigh (x);
        const double bands[3] = { bassLow (low) + bassHigh (low), midLow (high), trebleHigh (high) };
        std::vector<double> sum ((size_t) factor, 0.0);

        for (int b = 0; b < 3; ++b)
        {
            // The band goes into the compressor as both arguments.
            std::vector<double> signal { compressors[b].processSample (bands[b], bands[b]) };
            for (auto& stage : up[(size_t) b])
            {
                std::vector<double> doubled;
                for (auto v : signal)
                {
                    doubled.push_back (2.0 * stage (v));
                    doubled.push_back (2.0 * stage (0.0));
                }
                signal = doubled;
            }
            // Each band is saturated at the highest rate and the bands are summed there.
            for (int k = 0; k < factor; ++k)
                sum[(size_t) k] += saturation (signal[(size_t) k], drive[b], s.shape, scale[b]);
        }

        // Stages are undone in reverse; the fold guard runs only before the last halving, at twice
        // the base rate.
        for (int st = plan.numStages - 1; st >= 0; --st)
        {
            if (st == 0)
                for (auto& v : sum)
                    for (auto& section : foldGuard)
                        v = section (v);

            std::vector<double> halved;
            // Both samples go through the filter to keep its state right; only the second output
            // is kept.
            for (size_t k = 0; k < sum.size(); k += 2)
            {
                down[(size_t) st](sum[k]);
                halved.push_back (down[(size_t) st](sum[k + 1]));
            }
            sum = halved;
        }

        // Removing the summed Shape offset brings silence to zero before the DC blocker.
        auto y = sum[0] - offset;
        // The DC blocker: a one-pole high-pass at 2 Hz.
        dcOut = y - dcIn + pole * dcOut;
        dcIn = y;
        y = dcOut;

        // The level follows the dry input and is updated whether or not the tape stage is on.
        tapeLevel = std::abs (x) * levelCoefficient + (1.0 - levelCoefficient) * tapeLevel;
        if (s.tape)
        {
            // The presence gain is 1.11 at zero level and falls to 1.06 from level 0.45 up; level
            // 0.3 gives 1.09.
            tape[5].set (peak (7000.0, (double) 0.4f, std::clamp (1.8 - 4.0 * tapeLevel, 0.0, 1.0) * 0.05 + 1.06));
            // The sections run side by side on the same signal, each adding only its difference
            // from that signal, rather than in cascade.
            auto r = y;
            for (auto& section : tape)
                r += section (y) - y;
            // Multiplying by 10^0.05 is a 1 dB make-up gain.
            y = r * std::pow (10.0, 0.05);
        }

        output[i] = (float) (y * s.level);
    }

    return output;
}

// Three sines plus uniform noise whose peaks add to at most 1.0; the fixed seed gives every run
// the same input.
std::vector<float> programme (double rate, int numSamples)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> noise (-0.1, 0.1);
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = (float) (0.4 * std::sin (2 * kPi * 90 * i / rate) + 0.3 * std::sin (2 * kPi * 1100 * i / rate) + 0.2 * std::sin (2 * kPi * 7000 * i / rate) + noise (random));
    return x;
}

// Assumes b is at least as long as a.
double largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double largest = 0;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, std::abs ((double) a[i] - (double) b[i]));
    return largest;
}
} // namespace

//==============================================================================
TEST (HighQualityPath, SaturationAliasesFarBelowWhatListenersHear)
{
    // Targets at 44.1 and 48 kHz: every tone at -18 dBFS and at the default Drive at
    // or below -90 dB; at -6 dBFS, Drive 100 %, up to 8 kHz -90, 12 kHz -75, 16 kHz -65.
    for (double rate : { 44100.0, 48000.0 })
        for (double tone : { 2011.0, 5011.0, 8011.0, 12011.0, 16011.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, tone " << tone);
            // Looser targets for high tones: for example, the 12011 Hz tone must stay at or below
            // −75 dB.
            const auto loudTarget = tone < 10000.0 ? -90.0 : (tone < 14000.0 ? -75.0 : -65.0);
            EXPECT_LE (aliasingDb (Quality::high, rate, tone, -6.0, 1.0f), loudTarget);
            EXPECT_LE (aliasingDb (Quality::high, rate, tone, -18.0, 1.0f), -90.0);
            EXPECT_LE (aliasingDb (Quality::high, rate, tone, -6.0, 0.5f), -90.0);
        }

    // The measure sees the vintage mode's folding: a 12 kHz tone's third harmonic.
    EXPECT_GT (aliasingDb (Quality::vintage, 44100.0, 12011.0, -6.0, 1.0f), -20.0);
}

TEST (HighQualityPath, SettingsAutomatedPerBlockGlideWithoutZipperNoise)
{
    for (auto sweep : { Sweep::level, Sweep::highCrossover, Sweep::drive, Sweep::midThreshold })
    {
        SCOPED_TRACE ((int) sweep);
        EXPECT_LE (zipperDb (Quality::high, sweep, 1024), -90.0);
        // The vintage mode must show zipper noise, which proves that the measure can see it.
        EXPECT_GT (zipperDb (Quality::vintage, sweep, 1024), -60.0);
    }
}

TEST (HighQualityPath, SwitchesMakeNoStepAboveTheSignalsOwn)
{
    for (auto what : { Switch::tapeOn, Switch::trebleSolo, Switch::levelUp, Switch::driveUp, Switch::lowerHighCrossover, Switch::bypassOn })
    {
        SCOPED_TRACE ((int) what);
        const auto high = switchJump (Quality::high, what);
        // The step at the switch may exceed the signal's own largest step by at most 0.5 dB, with
        // at most 0.25 dB of overshoot.
        EXPECT_LE (high.atSwitchDb, high.ownDb + 0.5);
        EXPECT_LE (high.overshootDb, 0.25);

        const auto vintage = switchJump (Quality::vintage, what);
        EXPECT_GT (vintage.atSwitchDb, vintage.ownDb + 10.0);
    }

    // The vintage mode's crossover jump overshoots; the high mode's glide does not.
    EXPECT_GT (switchJump (Quality::vintage, Switch::lowerHighCrossover).overshootDb, 1.0);
}

TEST (HighQualityPath, TapeStageStaysQuietAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        EXPECT_LE (tapeRumbleDb (Quality::high, rate), -100.0);
        // The vintage result above −75 dB shows that the measure detects rumble.
        EXPECT_GT (tapeRumbleDb (Quality::vintage, rate), -75.0);
    }
}

TEST (HighQualityPath, SilenceStaysSilentAtAnyDriveAndShape)
{
    for (float drive : { 0.0f, 0.5f, 1.0f })
        for (float shape : { 0.0f, 0.25f, 1.0f })
            EXPECT_LE (silenceOffsetDbfs (Quality::high, drive, shape), -120.0) << drive << " " << shape;

    EXPECT_GT (silenceOffsetDbfs (Quality::vintage, 1.0f, 1.0f), -60.0);

    // With a signal, the Shape term's asymmetry makes an offset too: the DC blocker takes it off.
    const auto offsetWithTone = [] (Quality quality)
    {
        auto settings = defaultSettings (quality);
        settings.drive = settings.shape = 1.0f;
        settings.tape = false;
        const auto output = render (sine (1000.0, 0.5, 48000.0, 96000), 48000.0, settings, 512);
        double sum = 0;
        // Averaging over whole periods cancels the tone and leaves only the offset; the tiny
        // addend keeps the logarithm finite when the mean is zero.
        for (size_t i = 72000; i < 96000; ++i) // the last 500 periods
            sum += output[i];
        return 20.0 * std::log10 (std::abs (sum / 24000.0) + 1.0e-30);
    };
    EXPECT_LE (offsetWithTone (Quality::high), -100.0);
    EXPECT_GT (offsetWithTone (Quality::vintage), -60.0);
}

TEST (HighQualityPath, EqualsItsPlainReferenceWithSteadySettings)
{
    for (double rate : { 44100.0, 96000.0, 192000.0 })
        for (bool tape : { false, true })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, tape " << tape);
            auto settings = defaultSettings (Quality::high);
            settings.tape = tape;
            settings.drive = 0.8f;
            settings.shape = 0.6f;
            settings.bands[1].threshold = 0.1;
            // A quarter second of programme at each rate.
            const auto input = programme (rate, (int) (rate / 4));
            const auto high = render (input, rate, settings, 256);
            const auto reference = referenceRender (input, rate, settings);
            // Different filter structures round differently (a float step of the output at
            // most, here); anything above -120 dBFS would be a wrong section, stage or branch.
            EXPECT_LT (largestDifference (high, reference), 1.0e-6);
        }
}

TEST (HighQualityPath, OutputDoesNotDependOnHowTheHostCutsBlocks)
{
    const double rate = 48000.0;
    // Both changes fall on multiples of every block size tried, 12288 being 3 × 4096, so every
    // cutting applies them at the same sample.
    const auto input = programme (rate, 24000);
    // Settings change at samples 4096 and 12288, block boundaries in every cutting below.
    const auto change = [] (SignalPath::Settings& s, int start)
    {
        if (start == 4096)
        {
            s.tape = false;
            s.solo[1] = true;
            s.level = 1.5f;
            s.highCrossoverHz = 900.0;
            ++s.crossoverChanges;
        }
        if (start == 12288)
        {
            s.quality = Quality::vintage;
            s.bands[0].threshold = 0.05;
            ++s.bandChanges[0];
        }
    };
    const auto settings = defaultSettings (Quality::high);

    // The 4096-sample cutting is the reference, and every other cutting must match it sample for
    // sample.
    const auto whole = render (input, rate, settings, 4096, change);
    for (int block : { 1, 64, 512, 1024 })
        EXPECT_EQ (render (input, rate, settings, block, change), whole) << block;
}

TEST (HighQualityPath, EveryInstructionSetGivesTheSameSamples)
{
    const double rate = 44100.0;
    const auto input = programme (rate, 8000);
    std::vector<float> first;

    for (const auto set : korvanta::test::instructionSetsThisCpuRuns())
    {
        SignalPath path;
        path.pinInstructionSet (set);
        path.prepare (rate, 2);
        // The right channel is the input reversed, so the two channels differ; joining them lets
        // one comparison cover both.
        std::vector<float> left = input, right (input.rbegin(), input.rend());
        float* channels[] = { left.data(), right.data() };
        path.process (channels, 2, (int) input.size(), defaultSettings (Quality::high));
        left.insert (left.end(), right.begin(), right.end());

        if (first.empty())
            first = left;
        else
            EXPECT_EQ (left, first);
    }
}

TEST (HighQualityPath, SwitchingModesWhilePlayingMakesNoStep)
{
    const double rate = 48000.0;
    const auto input = sine (100.0, 0.25, rate, 48000);
    // A 100 Hz sine at 0.25 in 64-sample blocks, first with no switching as the baseline.
    const auto steady = render (input, rate, defaultSettings (Quality::vintage), 64);
    const auto switched = render (input, rate, defaultSettings (Quality::vintage), 64, [] (SignalPath::Settings& s, int start)
                                  {
                                      if (start == 16000)
                                          s.quality = Quality::high;
                                      if (start == 32000)
                                          s.quality = Quality::vintage; });

    // The largest step in the steady render, measured before any switch would fall, is the
    // allowance the switched render is held to.
    const auto own = largestStepDb (steady, 8000, 16000);
    EXPECT_LE (largestStepDb (switched, 16000, 17000), own + 1.0);
    EXPECT_LE (largestStepDb (switched, 32000, 33000), own + 1.0);
    // Before the first switch the vintage mode is untouched.
    EXPECT_TRUE (std::equal (steady.begin(), steady.begin() + 16000, switched.begin()));
}
