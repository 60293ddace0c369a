#pragma once

#include "dsp/TapeChain.h"

#include <algorithm>
#include <cmath>

/** The tape stage of one audio channel: the tape chain and its input level follower. */
struct ChannelState
{
    TapeChain tapeChain;
    float tapeLevel = 0.0f;
    float tapeLevelCoefficient = 0.1f;
    double sampleRate = 44100.0;

    /** Sets the 5 ms tape level coefficient and prepares the tape chain. */
    void prepare (double rate);

    /** Follows the channel's raw input level and retunes the presence peak from it. */
    void trackTapeLevel (float x) noexcept
    {
        const auto c = tapeLevelCoefficient;
        tapeLevel = (float) std::abs ((double) x) * c + (1.0f - c) * tapeLevel;

        if (tapeChain.isFilled())
        {
            const auto g = std::min (1.0f, std::max (0.0f, 1.8f - 4.0f * tapeLevel));
            tapeChain.setPresenceGain (g * 0.05f + 1.06f);
        }
    }

    float processTape (float x) noexcept { return tapeChain.processSample (x); }

    /** One sample of the tape stage: follows the raw input's level, then runs the
        stage's input through the chain (when on) with a state the caller holds. */
    [[gnu::always_inline]] float processTape (float rawInput, float x, bool on, TapeChain::State& state) noexcept
    {
        trackTapeLevel (rawInput);
        return on ? tapeChain.processSample (x, state) : x;
    }
};
