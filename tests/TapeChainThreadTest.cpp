#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr int tapeIndex = 23;
} // namespace

// Tape toggled in a tight loop on one thread while another runs the audio callback
// over the same chains. Run under the thread sanitizer to see races; in any build a
// chain freed or half-built under the callback shows as a crash or a wild sample.
TEST (TapeChainThread, TogglingTapeWhileProcessingIsSafe)
{
    KorvantaAudioProcessor processor;
    processor.prepareToPlay (44100.0, 64);

    std::atomic<bool> done { false };
    std::atomic<int> toggles { 0 };

    std::thread setter ([&]
                        {
        for (int i = 0; ! done.load() && i < 2000000; ++i)
        {
            // Off, on, and on again: a setting to the same value rebuilds too.
            processor.parameter (tapeIndex).setValue (i % 3 == 0 ? 0.0f : 1.0f);
            toggles.fetch_add (1);
        } });

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    bool allFinite = true;

    for (int block = 0; block < 3000; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                buffer.setSample (c, i, 0.5f * (float) std::sin (0.05 * (block * 64 + i) + c));

        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
            {
                const auto y = buffer.getSample (c, i);
                allFinite = allFinite && std::isfinite (y);
                peak = std::max (peak, std::abs (y));
            }
    }

    done = true;
    setter.join();

    EXPECT_GT (toggles.load(), 0);
    EXPECT_TRUE (allFinite);
    // A 0.5 sine through the default settings, tape on or off, stays well below 2.
    EXPECT_LT (peak, 2.0f);
}
