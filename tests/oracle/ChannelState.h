#pragma once

#include "tests/oracle/BandCompressor.h"
#include "tests/oracle/TapeChain.h"

// A frozen copy of the signal path as it was before the lane kernels: the oracle
// that the processor is compared against. Do not optimise.
namespace oracle
{
/** The DSP state of one audio channel: the three band compressors (bass, mid,
    treble), the tape chain and the tape stage's input level follower. */
struct ChannelState
{
    static constexpr int kNumBands = 3;

    BandCompressor compressors[kNumBands];
    TapeChain tapeChain;
    float tapeLevel = 0.0f;
    float tapeLevelCoefficient = 0.1f;
    double sampleRate = 44100.0;

    /** Sets the rate on the compressors and the 5 ms tape level coefficient. */
    void prepare (double rate);

    /** Follows the channel's raw input level and retunes the presence peak from it. */
    void trackTapeLevel (float x) noexcept;

    float processTape (float x) noexcept { return tapeChain.processSample (x); }
};
} // namespace oracle
