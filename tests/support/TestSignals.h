#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

/** Small deterministic signals for the tests. */
namespace TestSignals
{
/** A busy programme-like signal: three sines (bass, mid, treble) plus noise, never silent. */
inline juce::AudioBuffer<float> music (int numChannels, int numSamples, double sampleRate = 44100.0, float amplitude = 0.5f, int seed = 1)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (seed);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* data = buffer.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = (double) i / sampleRate;
            const auto tone = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 80.0 * t + c) + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 900.0 * t) + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 6000.0 * t + 2 * c);
            data[i] = amplitude * (float) (0.8 * tone + 0.2 * (random.nextDouble() * 2.0 - 1.0));
        }
    }

    return buffer;
}
} // namespace TestSignals
