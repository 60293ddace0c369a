#pragma once

#include "dsp/FilterDesign.h"

#include <array>

/** The tape equaliser of one channel: six second-order sections fed the same
    input, whose deviations from that input are added (1 + sum (H_i - 1)). The last
    section is a 7 kHz presence peak that the channel's input level retunes.

    All six sections exist from prepare() on; rebuild() resets them instead of
    recreating them, so the audio thread never allocates or frees. The sections run
    side by side in float lanes and their deviations are added in section order.
    Audio thread only, apart from prepare(). */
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
        what FilterDesign::peak gives at the prepared rate. A no-op if
        the chain is empty or the factor is the one already set since the last
        rebuild. */
    void setPresenceGain (float gainFactor) noexcept
    {
        if (filled && gainFactor != presenceGain)
            retunePresence (gainFactor);
    }

    /** setPresenceGain for the two chains of a stereo pair: where either factor moved,
        both retune together, their square roots and divisions in shared vector
        instructions. (Retuning a chain to its current factor gives the same
        coefficients again.) */
    [[gnu::always_inline]] static void setPresenceGains (TapeChain& first, TapeChain& second, float firstFactor, float secondFactor) noexcept
    {
        if (! (first.filled && second.filled))
        {
            first.setPresenceGain (firstFactor);
            second.setPresenceGain (secondFactor);
        }
        else if (firstFactor != first.presenceGain || secondFactor != second.presenceGain)
            retunePresencePair (first, second, firstFactor, secondFactor);
    }

    /** The gain factor the presence peak was last retuned to, 0 if none since the
        last rebuild. */
    float getPresenceGain() const noexcept { return presenceGain; }

    // The six sections side by side in eight float lanes (two idle), each lane doing
    // what the framework's filter section did sample by sample.
    typedef float Quad __attribute__ ((vector_size (16)));
    static constexpr int kQuads = 2;

    /** The sections' filter state. A caller that runs many samples keeps a copy in
        locals (saveState, then restoreState), so the recurrences stay in registers. */
    struct State
    {
        Quad state1[kQuads] {}, state2[kQuads] {};
    };

    State saveState() const noexcept { return state; }
    void restoreState (const State& s) noexcept { state = s; }

    /** One sample through the chain with the given state; an empty chain returns x. */
    [[gnu::always_inline]] float processSample (float x, State& s) const noexcept
    {
        if (! filled)
            return x;

        const Quad in = { x, x, x, x };
        Quad deviation[kQuads];

        for (int q = 0; q < kQuads; ++q)
        {
            auto out = coefficient[0][q] * in + s.state1[q];
            // The framework's snap to zero of every section's output.
            out = portable::snappedToZero (out);
            s.state1[q] = coefficient[1][q] * in - coefficient[3][q] * out + s.state2[q];
            s.state2[q] = coefficient[2][q] * in - coefficient[4][q] * out;
            deviation[q] = out - in;
        }

        auto r = x;

        for (int i = 0; i < kNumSections; ++i)
            r = r + deviation[i / 4][i % 4];

        return r;
    }

    /** One sample through the chain; an empty chain returns x. */
    float processSample (float x) noexcept { return processSample (x, state); }

    /** The coefficients a section is running with now. */
    FilterDesign::SectionCoefficients getSectionCoefficients (int index) const noexcept;

private:
    void retunePresence (float gainFactor) noexcept;

    // Inline, so that no call in the per-sample loop pushes the filter states out of registers.
    [[gnu::always_inline]] static void retunePresencePair (TapeChain& first, TapeChain& second, float firstFactor, float secondFactor) noexcept
    {
        using Pair = portable::DoubleLanes<2>;
        first.presenceGain = firstFactor;
        second.presenceGain = secondFactor;

        portable::FloatLanes<2> c[5];
        FilterDesign::normalise (FilterDesign::peakTerms (Pair { first.presenceShape.alpha, second.presenceShape.alpha },
                                                          Pair { first.presenceShape.c2, second.presenceShape.c2 },
                                                          FilterDesign::rootsOfGains (firstFactor, secondFactor)),
                                 c);

        for (int k = 0; k < 5; ++k)
        {
            first.setCoefficient (kPresenceSection, k, c[k][0]);
            second.setCoefficient (kPresenceSection, k, c[k][1]);
        }
    }

    void setSection (int index, const FilterDesign::SectionCoefficients& coefficients) noexcept;
    void setCoefficient (int section, int k, float value) noexcept { coefficient[k][section / 4][section % 4] = value; }

    Quad coefficient[5][kQuads] {}; // c0..c4 of the normalised form (SectionCoefficients)
    State state;
    std::array<FilterDesign::SectionCoefficients, kNumSections> builtCoefficients;

    // The presence peak's rate-dependent terms for the retune, which only the gain changes.
    FilterDesign::PeakShape presenceShape;
    float presenceGain = 0.0f;
    bool filled = false;
};
