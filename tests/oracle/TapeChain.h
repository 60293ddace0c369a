#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// A frozen copy of the signal path as it was before the lane kernels: the oracle
// that the processor is compared against. Do not optimise.
namespace oracle
{
/** A JUCE filter section whose per-sample step snaps its output to zero on every CPU,
    as the framework's does on Intel CPUs only. */
class TapeSection : public juce::SingleThreadedIIRFilter
{
public:
    float processSingleSampleRaw (float in) noexcept
    {
        auto out = coefficients.coefficients[0] * in + v1;

        if (! (out < -1.0e-8f || out > 1.0e-8f))
            out = 0;

        v1 = coefficients.coefficients[1] * in - coefficients.coefficients[3] * out + v2;
        v2 = coefficients.coefficients[2] * in - coefficients.coefficients[4] * out;
        return out;
    }
};

/** The tape equaliser of one channel: six second-order sections fed the same
    input, whose deviations from that input are added (1 + sum (H_i - 1)). The last
    section is a 7 kHz presence peak that the channel's input level retunes.

    All six sections exist from prepare() on; rebuild() resets them instead of
    recreating them, so the audio thread never allocates or frees. Audio thread
    only, apart from prepare(). */
class TapeChain
{
public:
    static constexpr int kNumSections = 6;
    static constexpr int kPresenceSection = kNumSections - 1;
    static constexpr double kPresenceFrequency = 7000.0;
    static constexpr double kPresenceQ = (double) 0.4f;

    /** Computes the fixed coefficient sets for the rate and empties the chain. */
    void prepare (double sampleRate);

    /** Fresh sections at zero state with their built coefficients (filled), or an
        empty chain (not filled). */
    void rebuild (bool filled) noexcept;

    bool isFilled() const noexcept { return filled; }

    /** Retunes the presence peak for a gain factor of 1.06 to 1.11, giving exactly
        what IIRCoefficients::makePeakFilter gives at the prepared rate. A no-op if
        the chain is empty or the factor is the one already set since the last
        rebuild. */
    void setPresenceGain (float gainFactor) noexcept;

    /** The gain factor the presence peak was last retuned to, 0 if none since the
        last rebuild. */
    float getPresenceGain() const noexcept { return presenceGain; }

    /** One sample through the chain; an empty chain returns x. */
    float processSample (float x) noexcept;

    /** The coefficients a section is running with now. */
    juce::IIRCoefficients getSectionCoefficients (int index) const noexcept;

private:
    std::array<TapeSection, kNumSections> sections;
    std::array<juce::IIRCoefficients, kNumSections> builtCoefficients;

    // makePeakFilter's rate-dependent terms for the retune, which only the gain changes.
    double presenceAlpha = 0.0, presenceC2 = 0.0;
    float presenceGain = 0.0f;
    bool filled = false;
};
} // namespace oracle
