// The processor against the oracle: a frozen copy of the signal path as it was before
// the lane kernels and the project's own maths (tests/oracle). The output may move by
// the last bits of the maths functions only: at most 1e-6 (-120 dBFS) anywhere.
#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"
#include "tests/oracle/OracleProcessor.h"
#include "tests/support/TestSignals.h"

#include <cmath>
#include <random>

namespace
{
constexpr double kLargestDifference = 1.0e-6;

/** Programme with loud bursts and silent stretches, so every band compresses,
    releases and falls to its floor. */
juce::AudioBuffer<float> programme (int channels, int numSamples, double rate, int seed)
{
    auto audio = TestSignals::music (channels, numSamples, rate, 0.5f, seed);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto segment = (i / (int) (rate * 0.15)) % 4;
            const auto gain = segment == 0 ? 3.0f : (segment == 1 ? 0.02f : (segment == 2 ? 1.0f : 0.0f));
            audio.setSample (c, i, audio.getSample (c, i) * gain);
        }

    return audio;
}

struct Comparison
{
    double largestDifference = 0.0;
    long long samples = 0, identical = 0;
};

struct Case
{
    double rate;
    int channels;
    int blockSize; // 0: random sizes from 1 to 4096
};

/** Runs the same programme, settings and block cuts through both, changing random
    settings (solo and Tape included) every few blocks. */
Comparison compare (const Case& c, int seed)
{
    KorvantaAudioProcessor processor;
    oracle::OracleProcessor reference;
    std::mt19937 random ((unsigned) seed);
    const auto uniform = [&random]
    { return std::uniform_real_distribution<float> (0.0f, 1.0f) (random); };

    const auto randomise = [&]
    {
        for (int i = 0; i < ParameterTable::kNumParameters; ++i)
        {
            if (i == ParameterTable::bypassIndex || uniform() < 0.5f)
                continue;

            const auto value = uniform();
            processor.setParameter (i, value);
            reference.setParameter (i, value);
        }

        for (int b = 0; b < 3; ++b)
        {
            const auto solo = uniform() < 0.15f;
            processor.setBandSolo (b, solo);
            reference.setBandSolo (b, solo);
        }
    };

    randomise();
    const auto announced = c.blockSize > 0 ? c.blockSize : 512;
    processor.setPlayConfigDetails (c.channels, c.channels, c.rate, announced);
    processor.prepareToPlay (c.rate, announced);
    reference.prepare (c.rate, c.channels);

    const auto numSamples = (int) (c.rate * 1.2);
    auto ours = programme (c.channels, numSamples, c.rate, seed);
    auto theirs = ours;
    juce::MidiBuffer midi;

    for (int start = 0, block = 0; start < numSamples; ++block)
    {
        if (block % 5 == 4)
            randomise();

        const auto size = c.blockSize > 0 ? c.blockSize : std::uniform_int_distribution<int> (1, 4096) (random);
        const auto length = std::min (size, numSamples - start);
        juce::AudioBuffer<float> a (ours.getArrayOfWritePointers(), c.channels, start, length);
        juce::AudioBuffer<float> b (theirs.getArrayOfWritePointers(), c.channels, start, length);
        processor.processBlock (a, midi);
        reference.process (b);
        start += length;
    }

    Comparison result;

    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = ours.getSample (ch, i), y = theirs.getSample (ch, i);
            result.largestDifference = std::max (result.largestDifference, std::abs ((double) x - (double) y));
            result.identical += std::memcmp (&x, &y, sizeof x) == 0 ? 1 : 0;
            ++result.samples;
        }

    return result;
}
} // namespace

TEST (SignalPathOracle, ProcessorStaysWithinAMillionthOfTheOracle)
{
    const Case cases[] = {
        { 44100.0, 2, 0 },
        { 48000.0, 2, 0 },
        { 96000.0, 2, 0 },
        { 44100.0, 1, 0 },
        { 48000.0, 2, 1 },
        { 48000.0, 2, 64 },
        { 44100.0, 2, 4096 },
        { 96000.0, 1, 512 },
    };
    Comparison total;

    for (size_t n = 0; n < std::size (cases); ++n)
    {
        const auto& c = cases[n];
        const auto result = compare (c, 11 + (int) n);
        EXPECT_LE (result.largestDifference, kLargestDifference)
            << c.rate << " Hz, " << c.channels << " channels, block " << c.blockSize;
        total.largestDifference = std::max (total.largestDifference, result.largestDifference);
        total.samples += result.samples;
        total.identical += result.identical;
    }

    std::cout << "largest difference " << total.largestDifference << " ("
              << 20.0 * std::log10 (std::max (total.largestDifference, 1.0e-30)) << " dBFS), "
              << total.identical << " of " << total.samples << " samples bit-identical\n";
}
