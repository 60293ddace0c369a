#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** One crossover frequency for all channels: per channel two identical Butterworth
    low-pass sections and two identical high-pass sections, which in series make the
    fourth-order Linkwitz-Riley halves. Sections are created in prepare() only; a
    retune replaces coefficients and keeps the filter memory. Not thread-safe: the
    processor calls it from the audio thread (or between blocks). */
class CrossoverFilterBank
{
public:
    static constexpr int kSectionsPerChannel = 4;
    static constexpr double kMinimumFrequency = 1.0;

    void prepare (double newSampleRate, int newNumChannels, double frequency);
    void setFrequency (double frequency) noexcept;

    /** Low-pass halves over lowBuffer and high-pass halves over highBuffer, in place. */
    void processChannel (int channel, float* lowBuffer, float* highBuffer, int numSamples) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }

    /** Keeps a section's frequency below half the rate, where the pre-warped design stays stable. */
    static double limitFrequency (double frequency, double rate) noexcept;

private:
    std::vector<juce::SingleThreadedIIRFilter> filters;
    double sampleRate = 44100.0;
    int numChannels = 0;
};
