// The signal path's cost per frame in each quality mode, at 48 kHz, stereo and mono,
// blocks of 512, every band compressing and Tape on, for each instruction set of the
// vintage mode's lane kernels that this CPU runs (the high mode is the same code on
// every set). Reports CPU nanoseconds per frame (one sample of every channel).
#include <benchmark/benchmark.h>

#include "tests/support/SoundMeasures.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kSignalFrames = 48000 * 4;
constexpr int kBlock = 512;

void signalPathBench (benchmark::State& state)
{
    const auto quality = state.range (0) != 0 ? Quality::high : Quality::vintage;
    const auto path = kInstructionSets[state.range (1)];
    const auto channels = (int) state.range (2);

    if (! isSupported (path))
    {
        state.SkipWithError ("this CPU lacks the instruction set");
        return;
    }

    auto settings = SoundMeasures::defaultSettings (quality);
    for (auto& band : settings.bands)
    {
        band.threshold = 0.1; // -20 dB
        band.ratioSlope = 0.75; // 4:1
    }

    SignalPath signalPath;
    signalPath.pinInstructionSet (path);
    signalPath.prepare (kRate, channels);

    std::vector<float> signal[2];
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kSignalFrames; ++i)
        {
            const auto t = (double) i / kRate;
            const auto swell = 0.55 + 0.45 * std::sin (6.283185307179586 * 0.5 * t + c);
            signal[c].push_back ((float) (swell * (0.4 * std::sin (6.283185307179586 * 80.0 * t) + 0.3 * std::sin (6.283185307179586 * 700.0 * t + c) + 0.25 * std::sin (6.283185307179586 * 5000.0 * t + 2.0 * c))));
        }

    std::vector<float> buffer[2] = { std::vector<float> (kBlock), std::vector<float> (kBlock) };
    float* pointers[2] = { buffer[0].data(), buffer[1].data() };
    int position = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
            std::copy (signal[c].begin() + position, signal[c].begin() + position + kBlock, buffer[c].begin());
        position = (position + kBlock) % (kSignalFrames - kBlock);
        signalPath.process (pointers, channels, kBlock, settings);
        benchmark::DoNotOptimize (buffer[0].data());
    }

    const auto frames = (double) state.iterations() * kBlock;
    state.counters["ns/frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (signalPathBench)->ArgNames ({ "high", "path", "channels" })->ArgsProduct ({ { 0, 1 }, { 0, 1, 2 }, { 1, 2 } });

BENCHMARK_MAIN();
