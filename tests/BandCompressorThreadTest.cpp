// Band settings set from one thread while another runs the audio callback. The
// setter only publishes; the audio thread adopts at its next block, so this must
// run clean under ThreadSanitizer and the audio must stay finite throughout.
#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"
#include "model/ParameterTable.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlockSize = 128;
constexpr int kNumBlocks = 1500;
constexpr int kMaxSetterRounds = 2000000; // bounds the setter should the audio side stall

void fillBlock (juce::AudioBuffer<float>& buffer, int blockIndex)
{
    // A loud square wave with a silent gap every few blocks, so the compressors
    // keep entering and leaving compression while their settings change.
    const bool silent = blockIndex % 7 == 6;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, silent ? 0.0f : (((blockIndex * kBlockSize + i) / 50) % 2 == 0 ? 0.9f : -0.9f));
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;

    return true;
}
} // namespace

TEST (BandCompressorThread, SettingBandParametersWhileProcessingIsRaceFree)
{
    KorvantaAudioProcessor processor;
    processor.prepareToPlay (kRate, kBlockSize);

    std::atomic<bool> audioDone { false };
    std::atomic<int> setterRounds { 0 };

    std::thread setter ([&]
                        {
        int round = 0;

        while (! audioDone.load() && round < kMaxSetterRounds)
        {
            // Every band field (2..19) and SoftKnee (22), across their whole range.
            for (int index = ParameterTable::firstBandIndex; index < ParameterTable::driveIndex; ++index)
                processor.parameter (index).setValue ((float) ((round * 7 + index * 13) % 101) / 100.0f);

            processor.parameter (ParameterTable::softKneeIndex).setValue ((float) (round % 2));
            setterRounds = ++round;
        } });

    // Start the audio only once the setter is running, so the two surely overlap.
    while (setterRounds.load() == 0)
        std::this_thread::yield();

    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    bool finite = true;

    for (int block = 0; block < kNumBlocks; ++block)
    {
        fillBlock (buffer, block);
        processor.processBlock (buffer, midi);
        finite = finite && allFinite (buffer);
    }

    audioDone = true;
    setter.join();

    EXPECT_TRUE (finite);
    EXPECT_GT (setterRounds.load(), 1);

    fillBlock (buffer, 0);
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (allFinite (buffer));
}
