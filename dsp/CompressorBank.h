#pragma once

#include "dsp/BandCompressor.h"
#include "dsp/InstructionSet.h"

/** The band compressors of a mono or stereo signal (lane = channel * 3 + band) as one
    unit over eight double lanes, of which a stereo chunk uses six and a mono chunk
    three. A chunk runs in stages: the input followers sample by sample, the level and
    gain curve (logarithms and exponentials) over the used lanes as one dense stream, the attack and release
    smoothing sample by sample, the gain exponentials over the stream, then the gain
    and output followers and the output; the stages go through the chunk a few rows
    at a time, interleaved (see LaneKernels::compress). Each lane gives exactly what
    BandCompressor gives. Audio thread only; settings arrive between chunks. */
class CompressorBank
{
public:
    static constexpr int kLanes = 8;
    static constexpr int kBands = 3;
    /** The lanes a stereo chunk uses; a mono chunk uses the first kBands. */
    static constexpr int kMaxUsedLanes = 2 * kBands;
    /** The most samples a chunk holds; longer blocks go through in pieces. */
    static constexpr int kMaxChunk = 64;
    /** The used lanes of a full stereo chunk's frames, packed (lane = channel * 3 + band). */
    static constexpr int kStreamLength = kMaxChunk * kMaxUsedLanes;
    /** The output a chunk writes: its rows, then room for a row's last vector to reach past the end. */
    static constexpr int kOutputLength = kStreamLength + kLanes;

    using Frame = float[kLanes];

    /** Per-lane constants and state, in lanes; the kernels work on this directly. */
    struct Lanes
    {
        alignas (64) double preGain[kLanes], postGain[kLanes], ratioSlope[kLanes], kneeSharpness[kLanes], thresholdDb[kLanes];
        alignas (64) double attack[kLanes], release[kLanes], slowdownStep[kLanes], slowdownStepTenth[kLanes], slowdownLimit[kLanes];
        alignas (64) double inputCoefficient[kLanes], gainCoefficient[kLanes], outputCoefficient[kLanes];
        alignas (64) double inputValue[kLanes], gainValue[kLanes], outputValue[kLanes];
        alignas (64) double gainDb[kLanes], releaseSlowdown[kLanes], gain[kLanes];
        alignas (64) std::int64_t compressing[kLanes];

        // The largest input and output follower values and the smallest gain follower
        // value since the last resetMeters().
        alignas (64) double inputPeak[kLanes], outputPeak[kLanes], gainMinimum[kLanes];
    };

    CompressorBank() noexcept;

    /** Recomputes every lane's coefficients for the rate and resets the release slowdown. */
    void setSampleRate (double rate) noexcept;
    /** New settings for one lane, at the current rate. */
    void applySettings (int lane, const BandSettings& settings) noexcept;

    /** Compresses up to kMaxChunk frames of one or two channels' band signals into the
        output (kOutputLength floats), whose frames hold the channels * 3 used lanes each,
        packed; what follows the last frame is left undefined. Only the used
        lanes are computed; the others keep their state. */
    void process (const Frame* input, float* output, int numSamples, int channels, InstructionSet path) noexcept;

    /** Continues a lane from another mode's compressor: its followers, gain and smoothing. */
    void continueLane (int lane, double inputValue, double gainValue, double outputValue, double gainDb, double releaseSlowdown,
                       bool compressing) noexcept;

    /** Starts new meter peaks. */
    void resetMeters() noexcept;
    const Lanes& lanes() const noexcept { return state; }

private:
    void copyCoefficients (int lane, const BandCompressor& compressor) noexcept;

    BandCompressor compressors[kMaxUsedLanes]; // each used lane's settings and coefficients
    Lanes state;
};
