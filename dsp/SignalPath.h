#pragma once

#include "dsp/BandCompressor.h"
#include "dsp/ChannelState.h"
#include "dsp/CompressorBank.h"
#include "dsp/CrossoverFilterBank.h"
#include "dsp/InstructionSet.h"
#include "dsp/HighQualityPath.h"
#include "dsp/MeterRecord.h"
#include "dsp/PathSettings.h"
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

    using Settings = PathSettings;

    /** Builds the filters and channel states for the rate and channels (at most two);
        at a rate outside the supported range, or with no channels, it prepares none and
        process() only clears. Every setting is taken anew at the next block. */
    void prepare (double sampleRate, int channels);
    /** Forgets the prepared channels. */
    void release() noexcept;
    /** The channels process() runs through the signal path. */
    int getNumChannels() const noexcept { return numChannels; }

    /** Runs a block in place: as many channels as are prepared, each channel pointer
        holding numSamples samples; channels beyond the prepared ones are cleared. A
        change of quality crossfades from one mode to the other over kQualityFadeSeconds. */
    void process (float* const* channels, int numChannelPointers, int numSamples, const Settings& settings) noexcept;

    /** Whether a bypassed block must still come through process: in the high mode (its
        bypass crossfades) and while the modes crossfade. In the vintage mode a bypassed
        block is left as it is, and the caller may skip the call. */
    bool needsProcessingWhileBypassed (const Settings& settings) const noexcept
    {
        return settings.quality == Quality::high || qualityFade.getPosition() != 0.0;
    }

    static constexpr double kQualityFadeSeconds = 0.02;

    /** The delay a mode gives the audio at the prepared rate, in samples: none in the
        vintage mode, the oversampling filters' in the high one. */
    int getLatencySamples (Quality quality) const noexcept
    {
        return quality == Quality::high && numChannels > 0 ? highQuality.getLatencySamples() : 0;
    }

    /** The last block's per-band meters (the start record when it ran no channel). */
    const MeterRecord& getMeters() const noexcept { return meters; }

    /** Pins the vector instruction set of the lane kernels (if this CPU runs it); call
        before prepare. Every set gives the same output. */
    void pinInstructionSet (InstructionSet set) noexcept;
    InstructionSet getInstructionSet() const noexcept { return instructionSet; }

private:
    void processVintage (float* const* channels, int numChannelPointers, int numSamples, const Settings& settings) noexcept;
    void processCrossfading (float* const* channels, int numChannelPointers, int start, int length, const Settings& settings) noexcept;
    void startQualityChange (Quality quality) noexcept;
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

    // The high-quality mode, and the crossfade between the modes (0 vintage, 1 high).
    HighQualityPath highQuality;
    Crossfade qualityFade;
    bool qualityTaken = false; // none since prepare
};
