#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// A frozen copy of the signal path as it was before the lane kernels: the oracle
// that the processor is compared against. Do not optimise.
namespace oracle
{
/** A JUCE filter section (JUCE's transposed direct form II) that snaps its state to
    zero only where its caller says, instead of at the end of every call: the bank snaps
    at fixed positions in time, so the output does not depend on how the host cuts the
    audio into blocks. */
class CrossoverSection : public juce::SingleThreadedIIRFilter
{
public:
    void process (float* samples, int numSamples, bool snapStateAtEnd) noexcept
    {
        if (! active)
            return;

        const auto c0 = coefficients.coefficients[0];
        const auto c1 = coefficients.coefficients[1];
        const auto c2 = coefficients.coefficients[2];
        const auto c3 = coefficients.coefficients[3];
        const auto c4 = coefficients.coefficients[4];
        auto lv1 = v1, lv2 = v2;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto in = samples[i];
            const auto out = c0 * in + lv1;
            samples[i] = out;
            lv1 = c1 * in - c3 * out + lv2;
            lv2 = c2 * in - c4 * out;
        }

        if (snapStateAtEnd)
        {
            // The framework's snap to zero, written out: it snaps on Intel CPUs only.
            if (! (lv1 < -1.0e-8f || lv1 > 1.0e-8f))
                lv1 = 0;
            if (! (lv2 < -1.0e-8f || lv2 > 1.0e-8f))
                lv2 = 0;
        }

        v1 = lv1;
        v2 = lv2;
    }
};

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
    /** Tiny filter states snap to zero every this many samples after prepare, wherever the blocks end. */
    static constexpr int kSnapInterval = 256;

    void prepare (double newSampleRate, int newNumChannels, double frequency);
    void setFrequency (double frequency) noexcept;

    /** Low-pass halves over lowBuffer and high-pass halves over highBuffer, in place. */
    void processChannel (int channel, float* lowBuffer, float* highBuffer, int numSamples) noexcept;

    /** Keeps a section's frequency between 1 Hz and just below half the rate, where the pre-warped design stays stable. */
    static double limitFrequency (double frequency, double rate) noexcept;

private:
    std::vector<CrossoverSection> filters;
    std::vector<int> samplesSinceSnap; // per channel
    double sampleRate = 44100.0;
    int numChannels = 0;
};
} // namespace oracle
