#pragma once

#include "dsp/FilterDesign.h"
#include "dsp/PortableMaths.h"

#include <vector>

/** A filter section in transposed direct form II, with the framework's float arithmetic
    that the sound was first made with, that snaps its state to zero only where its
    caller says, instead of at the end of every call: the bank snaps at fixed positions
    in time, so the output does not depend on how the host cuts the audio into blocks. */
class CrossoverSection
{
public:
    void setCoefficients (const FilterDesign::SectionCoefficients& newCoefficients) noexcept
    {
        coefficients = newCoefficients;
        active = true;
    }

    void reset() noexcept { v1 = v2 = 0.0f; }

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
            lv1 = portable::snappedToZero (lv1);
            lv2 = portable::snappedToZero (lv2);
        }

        v1 = lv1;
        v2 = lv2;
    }

    float state1() const noexcept { return v1; }
    float state2() const noexcept { return v2; }
    void setState (float newV1, float newV2) noexcept
    {
        v1 = newV1;
        v2 = newV2;
    }

private:
    FilterDesign::SectionCoefficients coefficients;
    float v1 = 0.0f, v2 = 0.0f;
    bool active = false;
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
    /** Empties the sections, as after prepare (the coefficients stay). */
    void reset() noexcept;

    /** Low-pass halves over lowBuffer and high-pass halves over highBuffer, in place. */
    void processChannel (int channel, float* lowBuffer, float* highBuffer, int numSamples) noexcept;

    /** The same for both channels of a stereo bank at once, in four float lanes
        {low-pass left, low-pass right, high-pass left, high-pass right}: each lane does
        exactly what processChannel does, and snaps at the same positions. */
    void processStereo (float* lowLeft, float* lowRight, float* highLeft, float* highRight, int numSamples) noexcept;

    /** The three-band split of a stereo chunk: the low crossover splits the input
        {left, right}, the bass allpass runs on its low half (the allpass's halves summed
        into bass) and the high crossover on its high half (into mid and treble). Sample
        i of channel c's band b (bass, mid, treble) goes to bands[c * 3 + b][i * stride].
        The three banks run sample by sample in one pass, so that their chains overlap;
        each gives exactly what its own processStereo gives, snapping at its own positions. */
    static void splitStereo (CrossoverFilterBank& low, CrossoverFilterBank& allpass, CrossoverFilterBank& high, const float* const* input,
                             float* const* bands, int stride, int numSamples) noexcept;

    /** splitStereo for a mono chunk: the three bands of one channel, in two steps of
        four lanes per sample. Sample i of band b goes to bands[b][i * stride]. */
    static void splitMono (CrossoverFilterBank& low, CrossoverFilterBank& allpass, CrossoverFilterBank& high, const float* input,
                           float* const* bands, int stride, int numSamples) noexcept;

    /** Keeps a section's frequency between 1 Hz and just below half the rate, where the pre-warped design stays stable. */
    static double limitFrequency (double frequency, double rate) noexcept;

private:
    std::vector<CrossoverSection> filters;
    std::vector<int> samplesSinceSnap; // per channel
    // The coefficients c0..c4 of the stereo lanes {low-pass left, low-pass right,
    // high-pass left, high-pass right}, kept with the sections'.
    float laneCoefficients[5][4] {};
    double sampleRate = 44100.0;
    int numChannels = 0;
};
