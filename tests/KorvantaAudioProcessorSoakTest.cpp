// The processor run long and carelessly, as many hosts and users would: every
// supported rate from 8 kHz to 768 kHz, mono and stereo, block sizes 1 to 8192
// changing every block (also beyond the announced size), every parameter random
// every block, solos flipping, loud bursts and silences. Every output sample must
// be finite and inside the bound the signal path allows.
#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"
#include "tests/support/OutputBound.h"

#include <cmath>

namespace
{
constexpr int kMaxBlock = 8192;
// Enough blocks for every kind of change to meet every other; seconds in a Release build.
constexpr int kBlocksPerSetup = 120;

/** A block of noise and a sine at a random level (bursts up to +12 dBFS) or silence. */
void fillBlock (juce::AudioBuffer<float>& buffer, int length, juce::Random& random, double& phase)
{
    const auto kind = random.nextInt (5);
    const auto level = kind == 0 ? 0.0f : (kind == 1 ? 4.0f : random.nextFloat());
    const auto step = 0.001 + 0.5 * random.nextDouble();

    for (int i = 0; i < length; ++i)
    {
        phase += step;
        const auto tone = (float) std::sin (phase);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, level * (0.7f * tone + 0.3f * (random.nextFloat() * 2.0f - 1.0f)));
    }
}
} // namespace

TEST (KorvantaAudioProcessorSoak, EveryRateBlockSizeAndSettingGivesBoundedFiniteOutput)
{
    const double rates[] = { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 768000.0 };
    juce::Random random (2024);
    juce::AudioBuffer<float> buffer (2, kMaxBlock);
    juce::MidiBuffer midi;

    for (const auto rate : rates)
        for (const auto channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (channels) + " channels");
            const auto bound = outputBound (rate);
            const auto announced = 1 + random.nextInt (kMaxBlock);
            KorvantaAudioProcessor processor;
            processor.setPlayConfigDetails (channels, channels, rate, announced);
            processor.prepareToPlay (rate, announced);

            double phase = 0.0;
            float largest = 0.0f;

            for (int block = 0; block < kBlocksPerSetup; ++block)
            {
                for (int i = 0; i < ParameterTable::kNumParameters; ++i)
                    if (i != ParameterTable::bypassIndex)
                        processor.parameter (i).setValue (random.nextFloat());
                processor.setBandSolo (random.nextInt (3), random.nextInt (4) == 0);

                const auto length = 1 + random.nextInt (kMaxBlock);
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, 0, length);
                fillBlock (view, length, random, phase);
                processor.processBlock (view, midi);

                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < length; ++i)
                    {
                        const auto y = view.getSample (c, i);
                        ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= bound) << y << " at block " << block << ", sample " << i << "; bound " << bound;
                        largest = std::max (largest, std::abs (y));
                    }
            }

            EXPECT_GT (largest, 0.0f) << "the soak must make sound";
        }
}
