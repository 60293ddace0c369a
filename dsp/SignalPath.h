#pragma once

#include "dsp/BandCompressor.h"
#include "dsp/ChannelState.h"
#include "dsp/CompressorBank.h"
#include "dsp/CrossoverFilterBank.h"
#include "dsp/InstructionSet.h"
#include "dsp/MeterRecord.h"
#include "dsp/Quality.h"
#include "dsp/Saturation.h"

#include <cstdint>

/** Everything between a block's input samples and its output samples, in place, for
    one or two channels: the band split, the compressor bank, saturation, the tape stage
    and Level, with the scratch memory they run in and the instruction set their lane
    kernels use. A block goes through in chunks of kChunkSize samples: band split (both
    channels at once), compressors, saturation, then the tape stage and Level.

    Threads: prepare() and release() run while no block does; process() runs on the
    audio thread and never allocates, locks or waits. The settings arrive with each
    block (one Settings snapshot, taken by the caller); where a setting that needs a
    recomputation has changed, process() recomputes it before the block, on the audio
    thread, so the DSP objects have a single owner. */
class SignalPath
{
public:
    static constexpr int kNumBands = MeterRecord::kNumBands;
    static constexpr int kMaxChannels = 2;
    static constexpr int kChunkSize = CompressorBank::kMaxChunk;
    /** The rates the filters are stable at. */
    static constexpr double kMinSampleRate = 8000.0, kMaxSampleRate = 768000.0;

    static bool isSupportedSampleRate (double sampleRate) noexcept { return sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate; }

    /** What a block runs with. The crossovers, the band settings and Tape take a
        recomputation (filter designs, compressor coefficients, fresh tape sections); each
        comes with a count of the times it was set, and the signal path recomputes where a
        count differs from the one it last took, also when the value itself is the same:
        setting a band again restarts its release slowdown, setting Tape again gives
        fresh tape sections. */
    struct Settings
    {
        float drive = 0.5f, shape = 0.25f; // 0..1
        float level = 1.0f; // linear output gain
        bool solo[kNumBands] {}; // none or all soloed: every band sounds
        bool tape = true;
        /** Bypass: the vintage mode leaves the block untouched (the caller may skip the
            call), the high mode crossfades to the input. */
        bool bypass = false;
        Quality quality = Quality::vintage;

        double lowCrossoverHz = 250.0, highCrossoverHz = 1500.0;
        BandSettings bands[kNumBands];
        std::uint32_t crossoverChanges = 0, bandChanges[kNumBands] {}, tapeChanges = 0;
    };

    /** Builds the filters and channel states for the rate and channels (at most two);
        at a rate outside the supported range, or with no channels, it prepares none and
        process() only clears. Every setting is taken anew at the next block. */
    void prepare (double sampleRate, int channels);
    /** Forgets the prepared channels. */
    void release() noexcept;
    /** The channels process() runs through the signal path. */
    int getNumChannels() const noexcept { return numChannels; }

    /** Runs a block in place: as many channels as are prepared, each channel pointer
        holding numSamples samples; channels beyond the prepared ones are cleared. */
    void process (float* const* channels, int numChannelPointers, int numSamples, const Settings& settings) noexcept;

    /** Whether a bypassed block still needs process(): the high mode fades to the input itself. */
    bool needsProcessingWhileBypassed (const Settings& settings) const noexcept { return settings.quality == Quality::high; }

    /** The last block's per-band meters (the start record when it ran no channel). */
    const MeterRecord& getMeters() const noexcept { return meters; }

    /** Pins the vector instruction set of the lane kernels (if this CPU runs it); call
        before prepare. Every set gives the same output. */
    void pinInstructionSet (InstructionSet set) noexcept;
    InstructionSet getInstructionSet() const noexcept { return instructionSet; }

private:
    void takeSettings (const Settings& settings) noexcept;

    /** What the chunks of a block run with. */
    struct BlockSettings
    {
        float level = 1.0f;
        SaturationLanes saturation;
        bool muted[kNumBands] {};
        bool tape = false;
    };
    void processChunk (float* const* samples, int channels, int numSamples, const BlockSettings& settings) noexcept;

    ChannelState channelStates[kMaxChannels];
    CrossoverFilterBank lowCrossover, highCrossover, bassAllpass;
    CompressorBank compressorBank;
    InstructionSet instructionSet = bestInstructionSet(); // set before prepare only
    int numChannels = 0;

    // The change counts last taken; none yet after prepare.
    bool settingsTaken = false;
    std::uint32_t takenCrossoverChanges = 0, takenBandChanges[kNumBands] {}, takenTapeChanges = 0;

    // The compressor bank's input frames; lanes a chunk does not use stay zero.
    CompressorBank::Frame bandFrames[kChunkSize] {};

    MeterRecord meters;
};
