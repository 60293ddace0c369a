// The processor's cost per block at 48 kHz, mono and stereo, with every band
// compressing, Tape on and off, blocks of 64 and 512 samples. Reports the realtime
// factor (audio seconds per CPU second) and CPU nanoseconds per frame (a frame is one
// sample of every channel), for each instruction set of the lane kernels that this CPU
// runs (path 0 the 16-byte vectors, 1 AVX2, 2 AVX-512).
#include <benchmark/benchmark.h>

#include "core/KorvantaAudioProcessor.h"
#include "model/ParameterTable.h"

#include <cmath>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kSignalFrames = 48000 * 4; // four seconds, looped

/** Loud tones in all three bands with a slow swell, so every compressor keeps working. */
juce::AudioBuffer<float> makeSignal()
{
    juce::AudioBuffer<float> signal (2, kSignalFrames);
    constexpr double twoPi = 6.283185307179586;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kSignalFrames; ++i)
        {
            const auto t = (double) i / kRate;
            const auto swell = 0.55 + 0.45 * std::sin (twoPi * 0.5 * t + c);
            signal.setSample (c, i, (float) (swell * (0.4 * std::sin (twoPi * 80.0 * t) + 0.3 * std::sin (twoPi * 700.0 * t + c) + 0.25 * std::sin (twoPi * 5000.0 * t + 2.0 * c))));
        }

    return signal;
}

void processorBench (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const bool tapeOn = state.range (1) != 0;
    const auto path = kInstructionSets[state.range (2)];
    const auto channels = (int) state.range (3);

    if (! isSupported (path))
    {
        state.SkipWithError ("this CPU lacks the instruction set");
        return;
    }

    KorvantaAudioProcessor processor;
    const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    if (! processor.setBusesLayout ({ { layout }, { layout } }))
    {
        state.SkipWithError ("the processor refuses the channel layout");
        return;
    }

    processor.pinInstructionSet (path);
    using namespace ParameterTable;

    for (int band = 0; band < kNumBands; ++band)
    {
        processor.parameter (bandParameterIndex (band, BandField::threshold)).setValue (0.5f); // -20 dB
        processor.parameter (bandParameterIndex (band, BandField::ratio)).setValue (0.75f); // 4:1
    }

    processor.parameter (tapeIndex).setValue (tapeOn ? 1.0f : 0.0f);
    processor.prepareToPlay (kRate, blockSize);

    const auto signal = makeSignal();
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    auto runBlock = [&]
    {
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, signal, c, position, blockSize);
        position = (position + blockSize) % (kSignalFrames - blockSize);
        processor.processBlock (buffer, midi);
    };

    // Warm up one second, then make sure every band is actually compressing.
    for (int i = 0; i < (int) kRate / blockSize; ++i)
        runBlock();

    processor.getNumNewMeterRecords (true);
    MeterRecord record;
    processor.getMeterRecord (record, MeterRing::kSize - 1);

    for (int band = 0; band < kNumBands; ++band)
        if (! (record.minimumGain[band] < 0.99f))
        {
            state.SkipWithError ("a band is not compressing");
            return;
        }

    for (auto _ : state)
    {
        runBlock();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const auto frames = (double) state.iterations() * blockSize;
    // Rates divide by the CPU time: audio seconds per CPU second, and (inverted) CPU ns per frame.
    state.counters["rtf"] = benchmark::Counter (frames / kRate, benchmark::Counter::kIsRate);
    state.counters["ns/frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel (std::string (channels == 1 ? "mono, " : "stereo, ") + (tapeOn ? "tape on, " : "tape off, ") + nameOf (path));
}
} // namespace

BENCHMARK (processorBench)
    ->ArgNames ({ "block", "tape", "path", "channels" })
    ->ArgsProduct ({ { 64, 512 }, { 1, 0 }, { 0, 1, 2 }, { 1, 2 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
