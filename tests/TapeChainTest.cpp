#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"
#include "dsp/ChannelState.h"
#include "dsp/Saturation.h"
#include "dsp/TapeChain.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
constexpr int tapeIndex = 23;
constexpr float kPlusOneDb = 1.1220185f;
constexpr float kPresenceQ = 0.4f;

template <typename Ours, typename Reference>
bool sameBits (const Ours& a, const Reference& b)
{
    return std::memcmp (a.coefficients, b.coefficients, sizeof (a.coefficients)) == 0;
}

double dB (double gain)
{
    return 20.0 * std::log10 (gain);
}

// Steady-state gain at one frequency: one second to settle, then the output's and
// the input's components at that frequency over one second (a whole number of cycles).
double measureGain (TapeChain& chain, double frequency, double rate)
{
    const auto settle = (int) rate;
    const auto length = (int) rate;
    double inRe = 0.0, inIm = 0.0, outRe = 0.0, outIm = 0.0;

    for (int n = 0; n < settle + length; ++n)
    {
        const auto phase = juce::MathConstants<double>::twoPi * frequency * (double) n / rate;
        const auto x = (float) std::sin (phase + 0.3);
        const auto y = chain.processSample (x);

        if (n >= settle)
        {
            inRe += x * std::cos (phase);
            inIm += x * std::sin (phase);
            outRe += y * std::cos (phase);
            outIm += y * std::sin (phase);
        }
    }

    return std::hypot (outRe, outIm) / std::hypot (inRe, inIm);
}

// A biquad 1 + a1 z^-1 + a2 z^-2 has its poles inside the unit circle.
bool isStable (const FilterDesign::SectionCoefficients& c)
{
    const auto a1 = (double) c.coefficients[3];
    const auto a2 = (double) c.coefficients[4];
    return std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
}
} // namespace

//==============================================================================
TEST (TapeChain, BuildsTheSixSectionsFromTheRateNarrowedToFloat)
{
    // 44100.3 is not a float: the sections must use 44100.30078125.
    for (double rate : { 44100.0, 44100.3, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto r = (double) (float) rate;
        const juce::IIRCoefficients expected[] = {
            juce::IIRCoefficients::makeHighPass (r, 18.0),
            juce::IIRCoefficients::makePeakFilter (r, 24.0, 1.5, 1.23f),
            juce::IIRCoefficients::makePeakFilter (r, 62.0, 3.0, 1.05f),
            juce::IIRCoefficients::makePeakFilter (r, 250.0, 0.10000000149011612, 0.9f),
            juce::IIRCoefficients::makeHighShelf (r, 10000.0, 0.30000001192092896, 0.5f),
            juce::IIRCoefficients::makePeakFilter (r, 7000.0, 0.4000000059604645, 1.11f),
        };

        TapeChain chain;
        chain.prepare (rate);
        chain.rebuild (true);

        for (int i = 0; i < TapeChain::kNumSections; ++i)
            EXPECT_TRUE (sameBits (chain.getSectionCoefficients (i), expected[i])) << "section " << i;
    }
}

TEST (TapeChain, EmptyChainIsTheIdentity)
{
    TapeChain chain;
    chain.prepare (44100.0);

    for (float x : { 0.0f, 0.25f, -1.0f, 3.5f })
        EXPECT_EQ (chain.processSample (x), x);

    chain.rebuild (true);
    chain.rebuild (false);
    chain.setPresenceGain (1.06f); // skipped on an empty chain
    EXPECT_EQ (chain.processSample (0.7f), 0.7f);
    EXPECT_EQ (chain.getPresenceGain(), 0.0f);
}

TEST (TapeChain, PresenceRetuneGivesMakePeakFilterBitForBit)
{
    // Every float gain factor from 1.06 to 1.11, at rates as given (not narrowed).
    for (double rate : { 44100.0, 44100.3, 48000.0, 96000.0, 192000.0 })
    {
        TapeChain chain;
        chain.prepare (rate);
        chain.rebuild (true);
        int mismatches = 0, count = 0;

        for (auto g = 1.06f; g <= 1.11f; g = std::nextafter (g, 2.0f), ++count)
        {
            chain.setPresenceGain (g);
            const auto expected = juce::IIRCoefficients::makePeakFilter (rate, 7000.0, (double) kPresenceQ, g);

            if (! sameBits (chain.getSectionCoefficients (TapeChain::kPresenceSection), expected))
                ++mismatches;
        }

        EXPECT_GT (count, 400000);
        EXPECT_EQ (mismatches, 0) << "rate " << rate;
    }
}

TEST (TapeChain, StereoPairRetunesEachChainAsItsOwnRetuneWould)
{
    // The pair retunes both chains together whenever either factor moves, so the
    // second factor here stays put for runs of samples while the first moves.
    constexpr double rate = 48000.0;
    TapeChain first, second;

    for (auto* chain : { &first, &second })
    {
        chain->prepare (rate);
        chain->rebuild (true);
    }

    int mismatches = 0, count = 0;

    for (auto g = 1.06f; g <= 1.11f; g = std::nextafter (g, 2.0f), ++count)
    {
        const auto other = 1.11f - (float) (count / 7) * 1.0e-6f;
        TapeChain::setPresenceGains (first, second, g, other);

        for (const auto& [chain, factor] : { std::pair (&first, g), std::pair (&second, other) })
        {
            const auto expected = juce::IIRCoefficients::makePeakFilter (rate, 7000.0, (double) kPresenceQ, factor);
            const auto retuned = chain->getSectionCoefficients (TapeChain::kPresenceSection);

            if (chain->getPresenceGain() != factor || ! sameBits (retuned, expected))
                ++mismatches;
        }
    }

    EXPECT_EQ (mismatches, 0);
}

TEST (TapeChain, SteadyStateMagnitudeWithThePlusOneDb)
{
    struct Point
    {
        double frequency, dB, tolerance;
    };

    // Tolerance: half a unit of the last digit given, plus a little.
    const Point at111[] = {
        { 10.0, -9.0, 0.051 },
        { 18.0, -1.1, 0.051 },
        { 24.0, 0.3, 0.051 },
        { 40.0, 0.03, 0.0051 },
        { 62.0, 0.47, 0.0051 },
        { 250.0, 0.06, 0.0051 },
        { 1000.0, 0.05, 0.0051 },
        { 7000.0, -0.48, 0.0051 },
        { 10000.0, -0.95, 0.0051 },
        { 15000.0, -2.28, 0.0051 },
        { 22049.0, -5.02, 0.0051 },
    };
    const Point at106[] = { { 7000.0, -1.00, 0.0051 }, { 1000.0, 0.01, 0.0051 } };

    TapeChain chain;
    chain.prepare (44100.0);

    const auto check = [&chain] (float presenceGain, const Point& p)
    {
        chain.rebuild (true);
        chain.setPresenceGain (presenceGain);
        const auto measured = dB (measureGain (chain, p.frequency, 44100.0) * (double) kPlusOneDb);
        EXPECT_NEAR (measured, p.dB, p.tolerance) << p.frequency << " Hz, presence " << presenceGain;
    };

    for (const auto& p : at111)
        check (1.11f, p);

    for (const auto& p : at106)
        check (1.06f, p);
}

TEST (TapeChain, AlmostRemovesDc)
{
    // In exact arithmetic the DC response is 0; the float state of the low peaks
    // leaves a small residue that depends on the level.
    const auto silentBands = saturate (0.0f, 0.6f, 1.0f, 1.0f) + saturate (0.0f, 0.8f, 1.0f, 1.0f) + saturate (0.0f, 1.0f, 1.0f, 1.0f);
    ASSERT_NEAR (silentBands, 0.0013476f * 2.4f, 1.0e-6f); // three silent bands at Drive 1, Shape 1

    const std::pair<float, float> levelAndLimitDb[] = { { 1.0f, -55.0f }, { silentBands, -50.0f } };

    for (auto [level, limitDb] : levelAndLimitDb)
    {
        TapeChain chain;
        chain.prepare (44100.0);
        chain.rebuild (true);
        chain.setPresenceGain (1.11f);

        float y = 0.0f;
        for (int n = 0; n < 88200; ++n)
            y = chain.processSample (level);

        EXPECT_LT (std::abs (y), level * std::pow (10.0f, limitDb / 20.0f)) << "DC level " << level;
    }
}

TEST (TapeChain, SectionsStayStableAndFiniteAtLowRates)
{
    for (double rate : { 8000.0, 11025.0, 12000.0, 16000.0, 22050.0, 44100.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        ChannelState state;
        state.prepare (rate);
        state.tapeChain.rebuild (true);
        juce::Random random (42);
        float peak = 0.0f;

        for (int n = 0; n < (int) rate * 2; ++n)
        {
            // Noise whose level moves through the whole presence range.
            const auto level = 0.5f + 0.5f * (float) std::sin ((double) n * 0.001);
            const auto x = level * (random.nextFloat() * 2.0f - 1.0f);
            state.trackTapeLevel (x);
            peak = std::max (peak, std::abs (state.processTape (x)));

            if (n % 997 == 0)
            {
                for (int i = 0; i < TapeChain::kNumSections; ++i)
                    ASSERT_TRUE (isStable (state.tapeChain.getSectionCoefficients (i))) << "section " << i << " at sample " << n;
            }
        }

        EXPECT_TRUE (std::isfinite (peak));
        EXPECT_LT (peak, 4.0f);
    }
}

//==============================================================================
TEST (TapeLevel, PresencePeakFollowsTheSmoothedInputLevel)
{
    struct Case
    {
        float inputLevel, presenceGain;
    };

    // 1.11 up to a level of 0.2, falling linearly to 1.06 at 0.45 and staying there.
    const Case cases[] = { { 0.1f, 1.11f }, { 0.2f, 1.11f }, { 0.3f, 1.09f }, { 0.4f, 1.07f }, { 0.45f, 1.06f }, { 0.9f, 1.06f } };

    for (const auto& c : cases)
    {
        ChannelState state;
        state.prepare (44100.0);
        state.tapeChain.rebuild (true);

        // Constant magnitude, alternating sign: the level follower takes |x|.
        for (int n = 0; n < 4410; ++n)
            state.trackTapeLevel ((n & 1) ? c.inputLevel : -c.inputLevel);

        EXPECT_NEAR (state.tapeLevel, c.inputLevel, 3.0e-5f);
        EXPECT_NEAR (state.tapeChain.getPresenceGain(), c.presenceGain, 2.0e-5f) << "level " << c.inputLevel;
    }
}

TEST (TapeLevel, LoudInputLowersThePresencePeakWithinMillisecondsAndQuietRestoresIt)
{
    ChannelState state;
    state.prepare (44100.0);
    state.tapeChain.rebuild (true);

    const auto run = [&state] (float x, int samples)
    {
        for (int n = 0; n < samples; ++n)
            state.trackTapeLevel ((n & 1) ? x : -x);
    };
    const auto presenceIs = [&state] (float g)
    {
        return sameBits (state.tapeChain.getSectionCoefficients (TapeChain::kPresenceSection),
                         juce::IIRCoefficients::makePeakFilter (44100.0, 7000.0, (double) kPresenceQ, g));
    };

    run (0.01f, 441);
    EXPECT_TRUE (presenceIs (1.0f * 0.05f + 1.06f));

    // Smoothed, not instant: after 1 ms of a loud input the level is still below 0.2.
    run (0.9f, 44);
    EXPECT_GT (state.tapeChain.getPresenceGain(), 1.1f);

    // Within 4 x 5 ms the peak is down at 1.06.
    run (0.9f, 882 - 44);
    EXPECT_EQ (state.tapeChain.getPresenceGain(), 1.06f);
    EXPECT_TRUE (presenceIs (1.06f));

    // And back at 1.11 within 4 x 5 ms of quiet.
    run (0.0f, 882);
    EXPECT_NEAR (state.tapeChain.getPresenceGain(), 1.11f, 1.0e-6f);
    EXPECT_TRUE (presenceIs (1.0f * 0.05f + 1.06f));
}

TEST (TapeLevel, LevelIsFollowedWhileTheChainIsEmptyAndSurvivesARebuild)
{
    ChannelState state;
    state.prepare (44100.0);

    for (int n = 0; n < 4410; ++n)
        state.trackTapeLevel (0.9f);

    EXPECT_NEAR (state.tapeLevel, 0.9f, 3.0e-5f);
    EXPECT_EQ (state.tapeChain.getPresenceGain(), 0.0f); // no retune while empty

    state.tapeChain.rebuild (true);
    state.trackTapeLevel (0.9f);
    EXPECT_EQ (state.tapeChain.getPresenceGain(), 1.06f);
}

//==============================================================================
namespace
{
constexpr int kBlockSize = 256;
constexpr int kNumBlocks = 12;
constexpr int kNumChannels = 2;

float inputSample (int channel, int n)
{
    // Quiet, so the presence peak sits at its top, with content across the range.
    const auto t = (double) n / 44100.0;
    return (float) (0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 30.0 * channel) * t) + 0.04 * std::sin (2.0 * juce::MathConstants<double>::pi * 7000.0 * t) + 0.03 * std::sin (2.0 * juce::MathConstants<double>::pi * (37.0 + 500.0 * channel) * t));
}

using Signal = std::vector<std::vector<float>>;

// Runs the processor block by block; beforeBlock may set parameters between blocks.
Signal runProcessor (const std::function<void (KorvantaAudioProcessor&, int block)>& beforeBlock)
{
    KorvantaAudioProcessor processor;
    processor.prepareToPlay (44100.0, kBlockSize);
    juce::AudioBuffer<float> buffer (kNumChannels, kBlockSize);
    juce::MidiBuffer midi;
    Signal out ((size_t) kNumChannels);

    for (int block = 0; block < kNumBlocks; ++block)
    {
        beforeBlock (processor, block);

        for (int c = 0; c < kNumChannels; ++c)
            for (int i = 0; i < kBlockSize; ++i)
                buffer.setSample (c, i, inputSample (c, block * kBlockSize + i));

        processor.processBlock (buffer, midi);

        for (int c = 0; c < kNumChannels; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + kBlockSize);
    }

    return out;
}

// The output of a chain switched on with fresh sections at sample `from`, fed the
// processor's signal before the tape stage, then +1 dB. The level follower has
// tracked the raw input all along.
std::vector<float> freshTapeFrom (const std::vector<float>& beforeTape, int channel, int from)
{
    ChannelState state;
    state.prepare (44100.0);
    std::vector<float> out (beforeTape.size());

    for (int n = 0; n < (int) beforeTape.size(); ++n)
    {
        if (n == from)
            state.tapeChain.rebuild (true);

        state.trackTapeLevel (inputSample (channel, n));
        out[(size_t) n] = n >= from ? state.processTape (beforeTape[(size_t) n]) * kPlusOneDb : beforeTape[(size_t) n];
    }

    return out;
}
} // namespace

TEST (TapeStage, SwitchingTapeTakesEffectFromTheNextBlockWithFreshSections)
{
    const auto tapeAt = [] (std::initializer_list<std::pair<int, float>> settings)
    {
        return [settings] (KorvantaAudioProcessor& p, int block)
        {
            for (auto [when, value] : settings)
                if (when == block)
                    p.parameter (tapeIndex).setValue (value);
        };
    };

    const auto alwaysOn = runProcessor ([] (KorvantaAudioProcessor&, int) {});
    const auto alwaysOff = runProcessor (tapeAt ({ { 0, 0.0f } })); // Level 0 dB: the signal before the tape stage
    const auto offThenOn = runProcessor (tapeAt ({ { 4, 0.0f }, { 8, 1.0f } }));
    const auto onAgain = runProcessor (tapeAt ({ { 8, 1.0f } }));

    const auto switchOff = 4 * kBlockSize, switchOn = 8 * kBlockSize;

    for (size_t c = 0; c < (size_t) kNumChannels; ++c)
    {
        SCOPED_TRACE (c);
        const auto fresh = freshTapeFrom (alwaysOff[c], (int) c, switchOn);

        for (int n = 0; n < kNumBlocks * kBlockSize; ++n)
        {
            const auto i = (size_t) n;
            // Off: no sections, no +1 dB, from the next block on.
            const auto expectedOffThenOn = n < switchOff ? alwaysOn[c][i] : (n < switchOn ? alwaysOff[c][i] : fresh[i]);
            ASSERT_FLOAT_EQ (offThenOn[c][i], expectedOffThenOn) << "sample " << n;
            // Setting Tape to the value it has rebuilds the chain all the same.
            ASSERT_FLOAT_EQ (onAgain[c][i], n < switchOn ? alwaysOn[c][i] : fresh[i]) << "sample " << n;
        }

        // The fresh sections are audible: a chain that kept its state differs.
        float largestDifference = 0.0f;
        for (int n = switchOn; n < switchOn + 64; ++n)
            largestDifference = std::max (largestDifference, std::abs (onAgain[c][(size_t) n] - alwaysOn[c][(size_t) n]));
        EXPECT_GT (largestDifference, 1.0e-3f);
    }
}

TEST (TapeStage, SilentInputLeavesTheShapeConstantUnlessTapeRemovesIt)
{
    for (bool tape : { false, true })
    {
        KorvantaAudioProcessor processor;
        processor.parameter (20).setValue (1.0f); // Drive
        processor.parameter (21).setValue (1.0f); // Shape
        processor.parameter (tapeIndex).setValue (tape ? 1.0f : 0.0f);
        processor.prepareToPlay (44100.0, 512);

        juce::AudioBuffer<float> buffer (kNumChannels, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 200; ++block)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);

            if (! tape)
            {
                ASSERT_NEAR (buffer.getSample (0, 100), 0.0013476f * 2.4f, 1.0e-6f);
            }
        }

        if (tape)
        {
            for (int c = 0; c < kNumChannels; ++c)
                EXPECT_LT (buffer.getMagnitude (c, 0, 512), 0.0013476f * 2.4f * std::pow (10.0f, -50.0f / 20.0f));
        }
    }
}
