#include "dsp/SignalPath.h"

#include "dsp/DenormalGuard.h"
#include "dsp/PortableMaths.h"

#include <algorithm>
#include <cmath>

namespace
{
// The tape stage's fixed +1 dB, the single-precision 10^0.05.
const float kTapeGain = portable::powerOfTenf (0.05f);

// Far above any real signal (+400 dBFS), far enough below the float range that
// the crossover filters' states cannot overflow.
constexpr float kInputLimit = 1.0e20f;

float sanitise (float x) noexcept
{
    // A NaN or infinity from upstream would poison the followers and filters for good.
    return std::isfinite (x) ? std::clamp (x, -kInputLimit, kInputLimit) : 0.0f;
}
} // namespace

void SignalPath::prepare (double sampleRate, int channels)
{
    numChannels = 0;
    compressorBank = CompressorBank();
    compressorBank.setSampleRate (sampleRate);

    if (! isSupportedSampleRate (sampleRate) || channels <= 0)
        return;

    channels = std::min (channels, kMaxChannels);

    for (int c = 0; c < channels; ++c)
    {
        channelStates[c] = ChannelState();
        channelStates[c].prepare (sampleRate);
    }

    // The frequencies come with the first block's settings.
    lowCrossover.prepare (sampleRate, channels, CrossoverFilterBank::kMinimumFrequency);
    highCrossover.prepare (sampleRate, channels, CrossoverFilterBank::kMinimumFrequency);
    bassAllpass.prepare (sampleRate, channels, CrossoverFilterBank::kMinimumFrequency);

    settingsTaken = false;
    numChannels = channels;

    highQuality.prepare (sampleRate, channels);
    qualityFade.prepare (sampleRate, kQualityFadeSeconds);
    qualityTaken = false;
}

void SignalPath::release() noexcept
{
    numChannels = 0;
}

void SignalPath::pinInstructionSet (InstructionSet set) noexcept
{
    if (isSupported (set))
        instructionSet = set;
}

void SignalPath::takeSettings (const Settings& settings) noexcept
{
    if (! settingsTaken || settings.crossoverChanges != takenCrossoverChanges)
    {
        lowCrossover.setFrequency (settings.lowCrossoverHz);
        highCrossover.setFrequency (settings.highCrossoverHz);
        bassAllpass.setFrequency (settings.highCrossoverHz);
        takenCrossoverChanges = settings.crossoverChanges;
    }

    for (int b = 0; b < kNumBands; ++b)
        if (! settingsTaken || settings.bandChanges[b] != takenBandChanges[b])
        {
            for (int c = 0; c < numChannels; ++c)
                compressorBank.applySettings (c * kNumBands + b, settings.bands[b]);

            takenBandChanges[b] = settings.bandChanges[b];
        }

    if (! settingsTaken || settings.tapeChanges != takenTapeChanges)
    {
        for (int c = 0; c < numChannels; ++c)
            channelStates[c].tapeChain.rebuild (settings.tape);

        takenTapeChanges = settings.tapeChanges;
    }

    settingsTaken = true;
}

void SignalPath::process (float* const* channels, int numChannelPointers, int numSamples, const Settings& settings) noexcept
{
    // The first block after prepare starts in its mode; later changes crossfade.
    if (! qualityTaken)
    {
        qualityFade.jumpTo (settings.quality == Quality::high);
        highQuality.reset();
        qualityTaken = true;
    }
    else if ((settings.quality == Quality::high) != (qualityFade.getPosition() == 1.0) || qualityFade.isMoving())
        startQualityChange (settings.quality);

    // While the modes crossfade, in pieces; the rest of the block in the mode it is in.
    int start = 0;

    for (; start < numSamples && qualityFade.isMoving(); start += kChunkSize)
        processCrossfading (channels, numChannelPointers, start, std::min (kChunkSize, numSamples - start), settings);

    if (start >= numSamples)
        return;

    float* rest[kMaxChannels] = {};

    for (int c = 0; c < std::min (numChannelPointers, kMaxChannels); ++c)
        rest[c] = channels[c] + start;

    const auto length = numSamples - start;

    if (qualityFade.getPosition() == 1.0)
    {
        highQuality.process (rest, std::min (numChannelPointers, kMaxChannels), length, settings);
        meters = highQuality.getMeters();
    }
    else if (settings.bypass)
        return; // left as it is
    else
        processVintage (rest, std::min (numChannelPointers, kMaxChannels), length, settings);

    for (int c = kMaxChannels; c < numChannelPointers; ++c)
        std::fill (channels[c] + start, channels[c] + numSamples, 0.0f);
}

void SignalPath::startQualityChange (Quality quality) noexcept
{
    const auto high = quality == Quality::high;

    // Into the high mode from the vintage one: fresh filters, the compressors carried over.
    if (high && qualityFade.getPosition() == 0.0)
    {
        highQuality.reset();
        const auto& lanes = compressorBank.lanes();

        for (int lane = 0; lane < CompressorBank::kMaxUsedLanes; ++lane)
            highQuality.continueCompressor (lane, { lanes.inputValue[lane], lanes.gainValue[lane], lanes.outputValue[lane],
                                                    lanes.gainDb[lane], lanes.releaseSlowdown[lane], lanes.compressing[lane] != 0 });
    }

    // Back to the vintage mode from the high one: empty filters, every setting taken
    // anew, the compressors carried over.
    if (! high && qualityFade.getPosition() == 1.0)
    {
        lowCrossover.reset();
        highCrossover.reset();
        bassAllpass.reset();
        settingsTaken = false;

        for (int lane = 0; lane < CompressorBank::kMaxUsedLanes; ++lane)
        {
            const auto s = highQuality.compressorState (lane);
            compressorBank.continueLane (lane, s.inputValue, s.gainValue, s.outputValue, s.gainDb, s.releaseSlowdown, s.compressing);
        }
    }

    qualityFade.setTarget (high);
}

void SignalPath::processCrossfading (float* const* channels, int numChannelPointers, int start, int length, const Settings& settings) noexcept
{
    // Both modes run on copies of the piece, then meet sample by sample.
    const auto used = std::min (numChannels, numChannelPointers);
    float vintageChunk[kMaxChannels][kChunkSize], highChunk[kMaxChannels][kChunkSize];
    float* vintage[kMaxChannels] = { vintageChunk[0], vintageChunk[1] };
    float* high[kMaxChannels] = { highChunk[0], highChunk[1] };

    for (int c = 0; c < used; ++c)
    {
        std::copy (channels[c] + start, channels[c] + start + length, vintage[c]);
        std::copy (channels[c] + start, channels[c] + start + length, high[c]);
    }

    if (! settings.bypass)
        processVintage (vintage, used, length, settings);

    highQuality.process (high, used, length, settings);

    for (int i = 0; i < length; ++i)
    {
        const auto position = (float) qualityFade.next();

        for (int c = 0; c < used; ++c)
            channels[c][start + i] = vintage[c][i] + position * (high[c][i] - vintage[c][i]);
    }

    if (settings.quality == Quality::high)
        meters = highQuality.getMeters();

    for (int c = used; c < numChannelPointers; ++c)
        std::fill (channels[c] + start, channels[c] + start + length, 0.0f);
}

void SignalPath::processVintage (float* const* channels, int numChannelPointers, int numSamples, const Settings& settings) noexcept
{
    const DenormalGuard denormalGuard;

    BlockSettings block;

    for (int b = 0; b < kNumBands; ++b)
    {
        const auto bandDrive = settings.drive * kDriveWeights[b];
        const auto scale = saturationScale (bandDrive);

        for (int c = 0; c < kMaxChannels; ++c)
        {
            block.saturation.drive[c * kNumBands + b] = bandDrive;
            block.saturation.scale[c * kNumBands + b] = scale;
        }
    }

    block.saturation.shape = settings.shape;

    if (settings.solo[0] || settings.solo[1] || settings.solo[2])
        for (int b = 0; b < kNumBands; ++b)
            block.muted[b] = ! settings.solo[b];

    block.level = settings.level;
    block.tape = settings.tape;

    meters = MeterRecord();
    // A host may send fewer channels than it announced: process only those that exist.
    const auto processed = std::min (numChannels, numChannelPointers);

    if (processed > 0)
    {
        takeSettings (settings);
        compressorBank.resetMeters();

        // The band split carries its state across chunks, so the signal does not depend on where they fall.
        for (int start = 0; start < numSamples; start += kChunkSize)
        {
            const auto length = std::min (kChunkSize, numSamples - start);
            float* samples[kMaxChannels] = {};

            for (int c = 0; c < processed; ++c)
                samples[c] = channels[c] + start;

            processChunk (samples, processed, length, block);
        }

        const auto& lanes = compressorBank.lanes();
        meters = meterRecordOfLanes (lanes.inputPeak, lanes.outputPeak, lanes.gainMinimum, processed, numSamples <= 0);
    }

    for (int c = processed; c < numChannelPointers; ++c)
        std::fill (channels[c], channels[c] + numSamples, 0.0f);
}

void SignalPath::processChunk (float* const* samples, int channels, int numSamples, const BlockSettings& settings) noexcept
{
    for (int c = 0; c < channels; ++c)
        // The host's sample is replaced by the output anyway, so it is cleaned in place.
        for (int i = 0; i < numSamples; ++i)
            samples[c][i] = sanitise (samples[c][i]);

    if (channels == kMaxChannels)
    {
        // Straight into the compressor bank's frames (lane = channel * 3 + band).
        float* bands[kMaxChannels * kNumBands];
        for (int lane = 0; lane < kMaxChannels * kNumBands; ++lane)
            bands[lane] = &bandFrames[0][lane];

        CrossoverFilterBank::splitStereo (lowCrossover, bassAllpass, highCrossover, samples, bands, CompressorBank::kLanes, numSamples);
    }
    else
    {
        float* bands[kNumBands] = { &bandFrames[0][0], &bandFrames[0][1], &bandFrames[0][2] };
        CrossoverFilterBank::splitMono (lowCrossover, bassAllpass, highCrossover, samples[0], bands, CompressorBank::kLanes, numSamples);
    }

    for (int b = 0; b < kNumBands; ++b)
        if (settings.muted[b])
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    bandFrames[i][c * kNumBands + b] = 0.0f;

    // A mono chunk runs only its own three lanes through the compressors and saturation.
    // Their outputs live on the stack: nothing in them outlives the chunk.
    float compressedFrames[CompressorBank::kOutputLength];
    float saturatedChunk[kMaxChannels][kChunkSize];
    compressorBank.process (bandFrames, compressedFrames, numSamples, channels, instructionSet);
    float* const saturated[kMaxChannels] = { saturatedChunk[0], saturatedChunk[1] };
    saturateFrames (compressedFrames, saturated, numSamples, channels, settings.saturation, instructionSet);

    // The tape stage keeps its filter states in locals for the chunk, and stereo runs
    // both channels sample by sample, so the two chains overlap. A sample goes through
    // the chain (when on) and then the output level.
    const auto output = [&] (const TapeChain& chain, float y, TapeChain::State& state)
    { return (settings.tape ? chain.processSample (y, state) * kTapeGain : y) * settings.level; };

    if (channels == kMaxChannels)
    {
        auto& left = channelStates[0];
        auto& right = channelStates[1];
        auto leftState = left.tapeChain.saveState(), rightState = right.tapeChain.saveState();

        for (int i = 0; i < numSamples; ++i)
        {
            ChannelState::trackTapeLevels (left, right, samples[0][i], samples[1][i]);
            samples[0][i] = output (left.tapeChain, saturatedChunk[0][i], leftState);
            samples[1][i] = output (right.tapeChain, saturatedChunk[1][i], rightState);
        }

        left.tapeChain.restoreState (leftState);
        right.tapeChain.restoreState (rightState);
        return;
    }

    for (int c = 0; c < channels; ++c)
    {
        auto& channel = channelStates[c];
        auto state = channel.tapeChain.saveState();

        for (int i = 0; i < numSamples; ++i)
        {
            channel.trackTapeLevel (samples[c][i]);
            samples[c][i] = output (channel.tapeChain, saturatedChunk[c][i], state);
        }

        channel.tapeChain.restoreState (state);
    }
}
