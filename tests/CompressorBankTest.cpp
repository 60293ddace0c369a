// The compressor bank: every lane gives exactly what one BandCompressor gives when fed the
// same samples, in mono and stereo chunks of any length, on every instruction set this CPU
// runs, and a mono chunk leaves the second channel's lanes as they were.
#include <gtest/gtest.h>

#include "dsp/BandCompressor.h"
#include "dsp/CompressorBank.h"
#include "dsp/InstructionSet.h"
#include "tests/support/InstructionSets.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr int kBands = CompressorBank::kBands;
constexpr int kUsedLanes = CompressorBank::kMaxUsedLanes;

/** Each lane its own curve and times, soft and hard knees, so a lane mixed up with another shows. */
BandSettings settingsOf (int lane)
{
    BandSettings s;
    s.preGain = 0.3 + 0.08 * lane;
    s.attackTime = 0.0005 + 0.002 * lane;
    s.releaseTime = 0.02 + 0.05 * lane;
    s.threshold = 0.05 + 0.1 * lane;
    s.ratioSlope = 0.2 + 0.13 * lane;
    s.postGain = 0.4 + 0.05 * lane;
    s.softKnee = lane % 2 == 0;
    return s;
}

/** Bursts and quiet stretches of a different pitch and level in each lane, with a few
    values where the arithmetic is at its edges. */
float sampleOf (long n, int lane)
{
    if (n % 97 == 13)
    {
        const float specials[] = { 0.0f, -0.0f, 1.0e-30f, 40.0f, -1.0e6f };
        return specials[(n / 97 + lane) % 5];
    }

    const auto level = (n / 400 + lane) % 3 == 0 ? 0.001 : 0.2 + 0.3 * lane;
    return (float) (level * std::sin (0.01 * (double) n * (1.0 + 0.37 * lane)));
}

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

struct Chunk
{
    int length;
    int channels;
};

/** Runs the chunks through a bank on one instruction set and through one scalar compressor
    per lane, and requires the same output and the same state, bit for bit. */
void expectLanesMatchScalarCompressors (InstructionSet set, double rate, const std::vector<Chunk>& chunks)
{
    SCOPED_TRACE (nameOf (set));
    CompressorBank bank;
    BandCompressor scalar[kUsedLanes];
    double inputPeak[kUsedLanes] {}, outputPeak[kUsedLanes] {}, gainMinimum[kUsedLanes];

    bank.setSampleRate (rate);
    for (int lane = 0; lane < kUsedLanes; ++lane)
    {
        scalar[lane].setSampleRate (rate);
        bank.applySettings (lane, settingsOf (lane));
        scalar[lane].applySettings (settingsOf (lane));
        gainMinimum[lane] = INFINITY;
    }

    CompressorBank::Frame input[CompressorBank::kMaxChunk] {};
    float output[CompressorBank::kOutputLength];
    long n = 0;

    for (size_t c = 0; c < chunks.size(); ++c)
    {
        const auto [length, channels] = chunks[c];
        const auto usedLanes = channels * kBands;

        // Settings may change between chunks: one lane gets another's halfway through.
        if (c == chunks.size() / 2)
        {
            bank.applySettings (1, settingsOf (4));
            scalar[1].applySettings (settingsOf (4));
        }

        for (int i = 0; i < length; ++i)
            for (int lane = 0; lane < usedLanes; ++lane)
                input[i][lane] = sampleOf (n + i, lane);

        bank.process (input, output, length, channels, set);

        for (int i = 0; i < length; ++i)
            for (int lane = 0; lane < usedLanes; ++lane)
            {
                auto& compressor = scalar[lane];
                const auto expected = (float) compressor.processSample (input[i][lane], input[i][lane]);
                inputPeak[lane] = std::max (inputPeak[lane], compressor.getInputFollower().getValue());
                outputPeak[lane] = std::max (outputPeak[lane], compressor.getOutputFollower().getValue());
                gainMinimum[lane] = std::min (gainMinimum[lane], compressor.getGainFollower().getValue());

                ASSERT_EQ (std::memcmp (&output[i * usedLanes + lane], &expected, sizeof expected), 0)
                    << "chunk " << c << " (" << channels << " channels, " << length << " samples), sample " << i << ", lane " << lane;
            }

        n += length;

        // Every lane's state, also of the lanes this chunk did not use, stays the scalar one's.
        const auto& state = bank.lanes();
        for (int lane = 0; lane < kUsedLanes; ++lane)
        {
            const auto& compressor = scalar[lane];
            const std::pair<double, double> pairs[] = {
                { state.inputValue[lane], compressor.getInputFollower().getValue() },
                { state.gainValue[lane], compressor.getGainFollower().getValue() },
                { state.outputValue[lane], compressor.getOutputFollower().getValue() },
                { state.gainDb[lane], compressor.getSmoothedGainDb() },
                { state.releaseSlowdown[lane], compressor.getReleaseSlowdown() },
                { state.gain[lane], compressor.getGain() },
                { state.inputPeak[lane], inputPeak[lane] },
                { state.outputPeak[lane], outputPeak[lane] },
                { state.gainMinimum[lane], gainMinimum[lane] },
            };

            for (size_t p = 0; p < std::size (pairs); ++p)
                ASSERT_TRUE (sameBits (pairs[p].first, pairs[p].second))
                    << "after chunk " << c << ", lane " << lane << ", state " << p << ": " << pairs[p].first << " != " << pairs[p].second;
        }
    }
}

// Full chunks, single samples and lengths that end inside a group of rows.
const int kLengths[] = { 64, 1, 17, 63, 5, 64, 30, 2, 64, 47 };

/** Rounds of those lengths, each chunk with the channels channelsOf (round, length) gives. */
template <typename ChannelsOf>
std::vector<Chunk> chunksOf (ChannelsOf channelsOf)
{
    std::vector<Chunk> chunks;
    for (int round = 0; round < 20; ++round)
        for (const auto length : kLengths)
            chunks.push_back ({ length, channelsOf (round, length) });
    return chunks;
}

TEST (CompressorBank, StereoLanesEqualScalarCompressors)
{
    const auto chunks = chunksOf ([] (int, int)
                                  { return 2; });

    for (const auto set : korvanta::test::instructionSetsThisCpuRuns())
        for (const auto rate : { 44100.0, 96000.0 })
            expectLanesMatchScalarCompressors (set, rate, chunks);
}

TEST (CompressorBank, MonoLanesEqualScalarCompressors)
{
    const auto chunks = chunksOf ([] (int, int)
                                  { return 1; });

    for (const auto set : korvanta::test::instructionSetsThisCpuRuns())
        expectLanesMatchScalarCompressors (set, 48000.0, chunks);
}

// A mono chunk computes the first channel's lanes only: the second channel's lanes pick
// up where they left off at the next stereo chunk.
TEST (CompressorBank, MonoChunksLeaveTheSecondChannelsLanesAsTheyWere)
{
    const auto chunks = chunksOf ([] (int round, int length)
                                  { return 1 + (round + length) % 2; });

    for (const auto set : korvanta::test::instructionSetsThisCpuRuns())
        expectLanesMatchScalarCompressors (set, 44100.0, chunks);
}
} // namespace
