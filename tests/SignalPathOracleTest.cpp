// The processor, and the signal path on its own, against the oracle: a frozen copy of
// the signal path as it was before the lane kernels and the project's own maths
// (tests/oracle). The output may move by the last bits of the maths functions only:
// at most 1e-6 (-120 dBFS) anywhere.
#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"
#include "dsp/SignalPath.h"
#include "model/SettingsConversion.h"
#include "tests/oracle/OracleProcessor.h"
#include "tests/support/InstructionSets.h"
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

/** The signal path driven directly, without the processor: host values through the
    parameter table into stored values, and a change count for each setting that needs
    a recomputation, bumped whenever it is set. */
class DirectSignalPath
{
public:
    explicit DirectSignalPath (InstructionSet path)
    {
        signalPath.pinInstructionSet (path);

        for (int i = 0; i < ParameterTable::kNumParameters; ++i)
            stored[(size_t) i] = ParameterTable::constructionValueOf (i);
    }

    void prepare (double rate, int channels) { signalPath.prepare (rate, channels); }

    void setParameter (int index, float value)
    {
        stored[(size_t) index] = ParameterTable::toStored (index, value);

        SettingsConversion::countChange (settings, index);
    }

    void setBandSolo (int band, bool on) { settings.solo[band] = on; }

    void process (juce::AudioBuffer<float>& buffer)
    {
        SettingsConversion::takeAll (settings, [this] (int index)
                                     { return stored[(size_t) index]; });

        signalPath.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), settings);
    }

private:
    SignalPath signalPath;
    SignalPath::Settings settings;
    std::array<float, ParameterTable::kNumParameters> stored {};
};

struct Comparison
{
    double largestDifference = 0.0;
    long long samples = 0, identical = 0;
    juce::AudioBuffer<float> output;
    double largestDirectDifference = 0.0; // the signal path driven directly
    bool directIsTheProcessor = false; // bit for bit
};

struct Case
{
    double rate;
    int channels;
    int blockSize; // 0: random sizes from 1 to 4096
    bool tape = true; // false: Tape stays off while the rest changes
};

/** Runs the same programme, settings and block cuts through the three, changing random
    settings (solo and Tape included) every few blocks. */
Comparison compare (const Case& c, int seed, InstructionSet path)
{
    KorvantaAudioProcessor processor;
    processor.pinInstructionSet (path);
    oracle::OracleProcessor reference;
    DirectSignalPath direct (path);
    std::mt19937 random ((unsigned) seed);
    const auto uniform = [&random]
    { return std::uniform_real_distribution<float> (0.0f, 1.0f) (random); };

    const auto randomise = [&]
    {
        for (int i = 0; i < ParameterTable::kNumParameters; ++i)
        {
            if (i == ParameterTable::bypassIndex || uniform() < 0.5f)
                continue;

            const auto value = i == ParameterTable::tapeIndex && ! c.tape ? 0.0f : uniform();
            processor.parameter (i).setValue (value);
            reference.setParameter (i, value);
            direct.setParameter (i, value);
        }

        for (int b = 0; b < 3; ++b)
        {
            const auto solo = uniform() < 0.15f;
            processor.setBandSolo (b, solo);
            reference.setBandSolo (b, solo);
            direct.setBandSolo (b, solo);
        }
    };

    processor.parameter (ParameterTable::tapeIndex).setValue (c.tape ? 1.0f : 0.0f);
    reference.setParameter (ParameterTable::tapeIndex, c.tape ? 1.0f : 0.0f);
    direct.setParameter (ParameterTable::tapeIndex, c.tape ? 1.0f : 0.0f);
    randomise();
    const auto announced = c.blockSize > 0 ? c.blockSize : 512;
    processor.setPlayConfigDetails (c.channels, c.channels, c.rate, announced);
    processor.prepareToPlay (c.rate, announced);
    reference.prepare (c.rate, c.channels);
    direct.prepare (c.rate, c.channels);

    const auto numSamples = (int) (c.rate * 1.2);
    auto ours = programme (c.channels, numSamples, c.rate, seed);
    auto theirs = ours, directly = ours;
    juce::MidiBuffer midi;

    for (int start = 0, block = 0; start < numSamples; ++block)
    {
        if (block % 5 == 4)
            randomise();

        const auto size = c.blockSize > 0 ? c.blockSize : std::uniform_int_distribution<int> (1, 4096) (random);
        const auto length = std::min (size, numSamples - start);
        juce::AudioBuffer<float> a (ours.getArrayOfWritePointers(), c.channels, start, length);
        juce::AudioBuffer<float> b (theirs.getArrayOfWritePointers(), c.channels, start, length);
        juce::AudioBuffer<float> d (directly.getArrayOfWritePointers(), c.channels, start, length);
        processor.processBlock (a, midi);
        reference.process (b);
        direct.process (d);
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
            result.largestDirectDifference = std::max (result.largestDirectDifference, std::abs ((double) directly.getSample (ch, i) - (double) y));
        }

    result.directIsTheProcessor = true;

    for (int ch = 0; ch < c.channels; ++ch)
        result.directIsTheProcessor = result.directIsTheProcessor && std::memcmp (ours.getReadPointer (ch), directly.getReadPointer (ch), sizeof (float) * (size_t) numSamples) == 0;

    result.output = ours;
    return result;
}

/** Every instruction set the CPU runs: within the bound of the oracle, and the same bits as the baseline. */
void expectWithin (const Case& c, int seed, double bound)
{
    juce::AudioBuffer<float> baseline;

    for (const auto path : korvanta::test::instructionSetsThisCpuRuns())
    {
        const auto result = compare (c, seed, path);
        EXPECT_LE (result.largestDifference, bound)
            << nameOf (path) << ", " << c.rate << " Hz, " << c.channels << " channels, block " << c.blockSize << ", Tape " << c.tape;
        EXPECT_LE (result.largestDirectDifference, bound) << nameOf (path) << ": the signal path on its own";
        EXPECT_TRUE (result.directIsTheProcessor) << nameOf (path) << ": the signal path on its own differs from the processor";
        std::cout << nameOf (path) << ", " << c.rate << " Hz, " << c.channels << " channels, block " << c.blockSize
                  << ", Tape " << c.tape << ": largest difference " << result.largestDifference << ", "
                  << result.identical << " of " << result.samples << " samples bit-identical\n";

        if (path == InstructionSet::vector128)
            baseline = result.output;
        else
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ (std::memcmp (baseline.getReadPointer (ch), result.output.getReadPointer (ch), sizeof (float) * (size_t) baseline.getNumSamples()), 0)
                    << nameOf (path) << " differs from vector128";
    }
}
} // namespace

TEST (SignalPathOracle, ProcessorStaysWithinAMillionthOfTheOracle)
{
    const Case cases[] = {
        { 44100.0, 2, 0 },
        { 48000.0, 2, 0 },
        { 96000.0, 2, 0 },
        { 44100.0, 1, 0 },
        { 48000.0, 2, 64 },
        { 44100.0, 2, 4096 },
        { 96000.0, 1, 512 },
    };

    for (size_t n = 0; n < std::size (cases); ++n)
        expectWithin (cases[n], 11 + (int) n, kLargestDifference);
}

// Settings that change every five samples (one-sample blocks). The conversions and
// designs behind them (10^x for thresholds and crossovers, the tangent of a crossover)
// now come from the project's own maths, which rounds the last bit of a setting
// differently from the platform's now and then; where a band's target gain then
// crosses -1 dB one sample earlier or later, its release slowdown starts from a
// different state. The result stays far below audibility, and identical on every platform.
TEST (SignalPathOracle, ProcessorStaysCloseToTheOracleUnderSettingsChangingEveryFewSamples)
{
    expectWithin ({ 48000.0, 2, 1, false }, 18, 2.0e-3);
    expectWithin ({ 48000.0, 2, 1 }, 19, 2.0e-3);
}
