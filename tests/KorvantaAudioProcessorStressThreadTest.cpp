// The processor's threads all at once, for a bounded time, as hosts run them: the
// audio thread processing, an automation thread setting every parameter and
// flipping solos and the quality mode, and a thread saving and restoring the state
// (the mode with it) while reading meters,
// curves and texts as the editor does. Run under ThreadSanitizer in CI (label
// "thread"), which stops on any data race; here every output sample must also be
// finite and inside the signal path's bound.
#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"
#include "tests/support/OutputBound.h"
#include "tests/support/TestSignals.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

double stressSeconds()
{
    // Long runs by hand: KORVANTA_STRESS_SECONDS=60.
    const auto text = juce::SystemStats::getEnvironmentVariable ("KORVANTA_STRESS_SECONDS", "3");
    return juce::jlimit (0.1, 3600.0, text.getDoubleValue());
}

void prepare (KorvantaAudioProcessor& processor)
{
    processor.setPlayConfigDetails (2, 2, kRate, kBlock);
    processor.prepareToPlay (kRate, kBlock);
}

/** Runs body on its own thread until stop is set. */
template <typename Body>
std::thread loopUntil (const std::atomic<bool>& stop, Body body)
{
    return std::thread ([&stop, body]() mutable
                        {
                            for (int pass = 0; ! stop.load(); ++pass)
                                body (pass); });
}
} // namespace

TEST (KorvantaAudioProcessorStress, AudioAutomationStateAndEditorThreadsTogether)
{
    KorvantaAudioProcessor processor;
    prepare (processor);
    const auto bound = outputBound (kRate);
    const auto music = TestSignals::music (2, kBlock, kRate, 1.0f);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, parameterSets { 0 }, stateTrips { 0 };

    auto automation = loopUntil (stop, [&] (int pass)
                                 {
                                     juce::Random random (pass);
                                     for (int i = 0; i < ParameterTable::kNumParameters; ++i)
                                         if (i != ParameterTable::bypassIndex)
                                             processor.parameter (i).setValue (random.nextFloat());
                                     processor.setBandSolo (pass % 3, pass % 5 == 0);
                                     processor.setQuality (pass % 4 == 0 ? Quality::high : Quality::vintage);
                                     parameterSets += ParameterTable::kNumParameters; });

    auto stateAndEditor = loopUntil (stop, [&] (int pass)
                                     {
                                         juce::MemoryBlock state;
                                         processor.getStateInformation (state);
                                         processor.setStateInformation (state.getData(), (int) state.getSize());

                                         // What the screen reads for its curves.
                                         float curve[30];
                                         fillDriveCurve (curve, 30, pass % 3, processor.parameter (ParameterTable::driveIndex).getValue(),
                                                         processor.parameter (ParameterTable::shapeIndex).getValue());
                                         if (processor.isPrepared())
                                             BandCompressor::fillCurve (processor.getBandSettings (pass % 3), curve, 30);
                                         MeterRecord record;
                                         for (int k = processor.getNumNewMeterRecords (true); k > 0; --k)
                                             processor.getMeterRecord (record, MeterRing::kSize - k);
                                         juce::ignoreUnused (processor.parameter (pass % ParameterTable::kNumParameters).getCurrentValueAsText());
                                         ++stateTrips; });

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    bool allInBound = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (stressSeconds());

    while (std::chrono::steady_clock::now() < end && allInBound)
    {
        buffer.makeCopyOf (music, true);
        processor.processBlock (buffer, midi);
        ++blocks;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                allInBound = allInBound && std::isfinite (buffer.getSample (c, i)) && std::abs (buffer.getSample (c, i)) <= bound;
    }

    stop = true;
    automation.join();
    stateAndEditor.join();

    EXPECT_TRUE (allInBound);
    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (parameterSets.load(), 0);
    EXPECT_GT (stateTrips.load(), 0);
}

TEST (KorvantaAudioProcessorStress, DriveChangedWhileABlockRunsNeverMakesItHotter)
{
    // Full-scale music at Level +15 dB: the peak with Drive at either end alone is
    // the most a block may give while Drive swings between them.
    const auto input = TestSignals::music (2, 16 * kBlock, kRate, 1.0f);

    auto peakWith = [&] (KorvantaAudioProcessor& processor, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        float peak = 0.0f;

        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input, c, (b % 16) * kBlock, kBlock);
            processor.processBlock (buffer, midi);
            peak = std::max (peak, buffer.getMagnitude (0, kBlock));
        }

        return peak;
    };

    float steadyPeak = 0.0f;
    for (const auto driveValue : { 0.0f, 1.0f })
    {
        KorvantaAudioProcessor steady;
        steady.parameter (ParameterTable::levelIndex).setValue (1.0f);
        steady.parameter (ParameterTable::driveIndex).setValue (driveValue);
        prepare (steady);
        steadyPeak = std::max (steadyPeak, peakWith (steady, 64));
    }

    KorvantaAudioProcessor swinging;
    swinging.parameter (ParameterTable::levelIndex).setValue (1.0f);
    prepare (swinging);

    std::atomic<bool> stop { false };
    auto automation = loopUntil (stop, [&] (int pass)
                                 { swinging.parameter (ParameterTable::driveIndex).setValue ((float) (pass % 2)); });
    const auto swingingPeak = peakWith (swinging, 64 + (int) (stressSeconds() * 200));
    stop = true;
    automation.join();

    // Switching between two curves at block edges may overshoot a little, never by the
    // tens of dB a curve with the other setting's scale gives.
    EXPECT_LE (swingingPeak, 1.5f * steadyPeak);
}
