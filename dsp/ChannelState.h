#pragma once

#include "dsp/TapeChain.h"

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
    void trackTapeLevel (float x) noexcept;

    float processTape (float x) noexcept { return tapeChain.processSample (x); }
};
