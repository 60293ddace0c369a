// The signal path on its own: what it prepares, and how it takes settings. Its output
// against the oracle and the processor is in SignalPathOracleTest.
#include <gtest/gtest.h>

#include "dsp/SignalPath.h"
#include "tests/support/TestSignals.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int kBlock = 512;

void expectStartRecord (const MeterRecord& meters)
{
    for (int b = 0; b < MeterRecord::kNumBands; ++b)
    {
        EXPECT_EQ (meters.inputLevel[b], 0.0f);
        EXPECT_EQ (meters.outputLevel[b], 0.0f);
        EXPECT_EQ (meters.minimumGain[b], 1.0f);
    }
}

/** Runs blocks of music through the path, calling change (block) before each. */
template <typename Change>
juce::AudioBuffer<float> run (SignalPath& path, SignalPath::Settings& settings, int numBlocks, Change change)
{
    auto audio = TestSignals::music (2, kBlock * numBlocks, 48000.0, 0.8f);

    for (int block = 0; block < numBlocks; ++block)
    {
        change (block);
        float* channels[] = { audio.getWritePointer (0, block * kBlock), audio.getWritePointer (1, block * kBlock) };
        path.process (channels, 2, kBlock, settings);
    }

    return audio;
}

int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (a.getSample (c, i) != b.getSample (c, i))
                return i;

    return -1;
}
} // namespace

TEST (SignalPath, OutsideTheSupportedRatesOrWithoutChannelsItPreparesNoneAndOnlyClears)
{
    const struct
    {
        double rate;
        int channels;
    } cases[] = {
        { 0.0, 2 },
        { 7999.0, 2 },
        { 768001.0, 1 },
        { std::numeric_limits<double>::quiet_NaN(), 2 },
        { std::numeric_limits<double>::infinity(), 2 },
        { 48000.0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        SignalPath path;
        path.prepare (c.rate, c.channels);
        EXPECT_EQ (path.getNumChannels(), 0);

        auto audio = TestSignals::music (2, kBlock, 48000.0);
        path.process (audio.getArrayOfWritePointers(), 2, kBlock, SignalPath::Settings());

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (audio.getMagnitude (ch, 0, kBlock), 0.0f);

        expectStartRecord (path.getMeters());
    }
}

TEST (SignalPath, RunsThePreparedChannelsAndClearsTheOthers)
{
    SignalPath path;
    path.prepare (48000.0, 5); // at most two
    ASSERT_EQ (path.getNumChannels(), SignalPath::kMaxChannels);

    auto audio = TestSignals::music (3, kBlock, 48000.0);
    SignalPath::Settings settings;
    path.process (audio.getArrayOfWritePointers(), 3, kBlock, settings);

    EXPECT_GT (audio.getMagnitude (0, 0, kBlock), 0.0f);
    EXPECT_GT (audio.getMagnitude (1, 0, kBlock), 0.0f);
    EXPECT_EQ (audio.getMagnitude (2, 0, kBlock), 0.0f);

    for (int b = 0; b < SignalPath::kNumBands; ++b)
        EXPECT_GT (path.getMeters().inputLevel[b], 0.0f) << "band " << b;
}

// A setting that needs a recomputation is taken when its change count moves, also to
// the value it already has: Tape again gives fresh tape sections, so the output moves
// from that block on. A value whose count stays put waits for the count.
namespace
{
constexpr int kBlocks = 8, kChangeAt = 4;

juce::AudioBuffer<float> renderChanging (void (*change) (SignalPath::Settings&))
{
    SignalPath path;
    path.prepare (48000.0, 2);
    SignalPath::Settings settings;
    return run (path, settings, kBlocks, [&] (int block)
                {
                    if (block == kChangeAt)
                        change (settings); });
}

void nothing (SignalPath::Settings&) {}
void tapeAgain (SignalPath::Settings& s)
{
    ++s.tapeChanges;
}
void tapeOffUncounted (SignalPath::Settings& s)
{
    s.tape = false; // the chains stay filled; only the block's switch goes off
}
void tapeOff (SignalPath::Settings& s)
{
    s.tape = false;
    ++s.tapeChanges;
}
} // namespace

TEST (SignalPath, ASettingIsTakenWhenItsCountMovesEvenToTheSameValue)
{
    const auto untouched = renderChanging (nothing);

    EXPECT_EQ (firstDifference (untouched, renderChanging (tapeAgain)), kChangeAt * kBlock);
    EXPECT_EQ (firstDifference (untouched, renderChanging (tapeOff)), kChangeAt * kBlock);
    // Tape off skips the chains whether they were emptied or not.
    EXPECT_EQ (firstDifference (renderChanging (tapeOffUncounted), renderChanging (tapeOff)), -1);
}

TEST (SignalPath, PrepareTakesEverySettingAnewAtTheNextBlock)
{
    SignalPath::Settings settings;
    settings.bands[1].threshold = 0.05;
    settings.bands[1].ratioSlope = 0.9;
    settings.lowCrossoverHz = 120.0;

    // One path sees the settings from its first block on; the other runs a block
    // with the defaults, is prepared again, and then gets them with no count moved.
    SignalPath fresh, again;
    fresh.prepare (48000.0, 2);
    again.prepare (48000.0, 2);

    auto warmUp = TestSignals::music (2, kBlock, 48000.0, 0.8f);
    again.process (warmUp.getArrayOfWritePointers(), 2, kBlock, SignalPath::Settings());
    again.prepare (48000.0, 2);

    SignalPath::Settings unchanged = settings;
    const auto a = run (fresh, settings, 100, [] (int) {});
    const auto b = run (again, unchanged, 100, [] (int) {});

    EXPECT_EQ (firstDifference (a, b), -1);
    EXPECT_LT (fresh.getMeters().minimumGain[1], 0.5f) << "the mid band must compress hard";
}
