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
        followTapeLevel (x);

        if (tapeChain.isFilled())
            tapeChain.setPresenceGain (presenceGainFactor());
    }

    /** trackTapeLevel for both channels of a stereo pair, whose presence peaks retune together. */
    [[gnu::always_inline]] static void trackTapeLevels (ChannelState& left, ChannelState& right, float leftInput, float rightInput) noexcept
    {
        left.followTapeLevel (leftInput);
        right.followTapeLevel (rightInput);

        if (left.tapeChain.isFilled() || right.tapeChain.isFilled())
            TapeChain::setPresenceGains (left.tapeChain, right.tapeChain, left.presenceGainFactor(), right.presenceGainFactor());
    }

    void followTapeLevel (float x) noexcept
    {
        const auto c = tapeLevelCoefficient;
        tapeLevel = (float) std::abs ((double) x) * c + (1.0f - c) * tapeLevel;
    }

    /** The presence peak's gain factor for the followed level: 1.11 while quiet, down to 1.06 when loud. */
    float presenceGainFactor() const noexcept
    {
        const auto g = std::min (1.0f, std::max (0.0f, 1.8f - 4.0f * tapeLevel));
        return g * 0.05f + 1.06f;
    }

    float processTape (float x) noexcept { return tapeChain.processSample (x); }
};
