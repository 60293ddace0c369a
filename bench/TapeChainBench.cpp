// Cost of the tape stage per sample, with the 7 kHz presence peak retuned by the
// input level. Each benchmark iteration is one sample, so the time shown is
// nanoseconds per sample.
//
//   before: the factory call per sample (IIRCoefficients::makePeakFilter, a sine, a
//           cosine and a square root) into spin-locked IIRFilter sections;
//   after:  TapeChain's cached retune (a square root only, nothing while the gain
//           factor stays put) into single-threaded sections.
//
// The input's level moves through the whole 0.2 .. 0.45 range, so the gain factor
// changes on nearly every sample: the worst case for the retune.

#include <benchmark/benchmark.h>

#include "dsp/ChannelState.h"
#include "dsp/TapeChain.h"

#include <juce_audio_basics/juce_audio_basics.h> // the framework's filter sections, the "before"

#include <array>
#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kTableSize = 4096;

std::vector<float> makeInput()
{
    std::vector<float> input (kTableSize);

    for (int n = 0; n < kTableSize; ++n)
    {
        const auto level = 0.32f + 0.14f * (float) std::sin (juce::MathConstants<double>::twoPi * n / kTableSize);
        input[(size_t) n] = (n & 1) ? level : -level;
    }

    return input;
}

std::vector<float> makeGains()
{
    std::vector<float> gains (kTableSize);

    for (int n = 0; n < kTableSize; ++n)
        gains[(size_t) n] = 1.06f + 0.05f * (float) n / (float) kTableSize;

    return gains;
}

// The tape stage as first written: the presence coefficients from the factory on
// every sample, set under each section's lock.
struct FactoryRetuneTape
{
    std::array<juce::IIRFilter, TapeChain::kNumSections> sections;
    float tapeLevel = 0.0f, coefficient = 0.0f;

    FactoryRetuneTape()
    {
        const auto rate = (double) (float) kRate;
        sections[0].setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 18.0));
        sections[1].setCoefficients (juce::IIRCoefficients::makePeakFilter (rate, 24.0, 1.5, 1.23f));
        sections[2].setCoefficients (juce::IIRCoefficients::makePeakFilter (rate, 62.0, 3.0, 1.05f));
        sections[3].setCoefficients (juce::IIRCoefficients::makePeakFilter (rate, 250.0, (double) 0.1f, 0.9f));
        sections[4].setCoefficients (juce::IIRCoefficients::makeHighShelf (rate, 10000.0, (double) 0.3f, 0.5f));
        sections[5].setCoefficients (juce::IIRCoefficients::makePeakFilter (rate, 7000.0, (double) 0.4f, 1.11f));
        coefficient = 1.0f - std::exp ((float) (-1.0 / (kRate * (double) 0.005f)));
    }

    float process (float x) noexcept
    {
        tapeLevel = (float) std::abs ((double) x) * coefficient + (1.0f - coefficient) * tapeLevel;
        const auto g = std::min (1.0f, std::max (0.0f, 1.8f - 4.0f * tapeLevel));
        sections[5].setCoefficients (juce::IIRCoefficients::makePeakFilter (kRate, 7000.0, (double) 0.4f, g * 0.05f + 1.06f));

        auto r = x;
        for (auto& section : sections)
            r = r + (section.processSingleSampleRaw (x) - x);

        return r;
    }
};
} // namespace

static void TapeSampleBefore (benchmark::State& state)
{
    const auto input = makeInput();
    FactoryRetuneTape tape;
    size_t n = 0;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (tape.process (input[n]));
        n = (n + 1) & (kTableSize - 1);
    }
}

static void TapeSampleAfter (benchmark::State& state)
{
    const auto input = makeInput();
    ChannelState channel;
    channel.prepare (kRate);
    channel.tapeChain.rebuild (true);
    size_t n = 0;

    for (auto _ : state)
    {
        channel.trackTapeLevel (input[n]);
        benchmark::DoNotOptimize (channel.processTape (input[n]));
        n = (n + 1) & (kTableSize - 1);
    }
}

// The retune alone, with a new gain factor on every sample.
static void PresenceRetuneBefore (benchmark::State& state)
{
    const auto gains = makeGains();
    juce::IIRFilter section;
    size_t n = 0;

    for (auto _ : state)
    {
        section.setCoefficients (juce::IIRCoefficients::makePeakFilter (kRate, 7000.0, (double) 0.4f, gains[n]));
        benchmark::ClobberMemory();
        n = (n + 1) & (kTableSize - 1);
    }
}

static void PresenceRetuneAfter (benchmark::State& state)
{
    const auto gains = makeGains();
    TapeChain chain;
    chain.prepare (kRate);
    chain.rebuild (true);
    size_t n = 0;

    for (auto _ : state)
    {
        chain.setPresenceGain (gains[n]);
        benchmark::ClobberMemory();
        n = (n + 1) & (kTableSize - 1);
    }
}

BENCHMARK (TapeSampleBefore);
BENCHMARK (TapeSampleAfter);
BENCHMARK (PresenceRetuneBefore);
BENCHMARK (PresenceRetuneAfter);

BENCHMARK_MAIN();
