#include "core/KorvantaAudioProcessor.h"

#include "core/KorvantaParameter.h"
#include "core/SavedState.h"
#include "dsp/PortableMaths.h"
#include "dsp/Saturation.h"
#include "editor/KorvantaAudioProcessorEditor.h"

#include <KorvantaIdentity.h>

#include <algorithm>
#include <cmath>

using namespace ParameterTable;

namespace
{
// The tape stage's fixed +1 dB, the single-precision 10^0.05.
const float kTapeGain = portable::powerOfTenf (0.05f);

// The single-precision time offsets, widened, that keep attack and release above zero.
constexpr double kAttackOffset = (double) 0.000001f;
constexpr double kReleaseOffset = (double) 0.001f;

// Far above any real signal (+400 dBFS), far enough below the float range that
// the crossover filters' states cannot overflow.
constexpr float kInputLimit = 1.0e20f;

float sanitise (float x) noexcept
{
    // A NaN or infinity from upstream would poison the followers and filters for good.
    return std::isfinite (x) ? std::clamp (x, -kInputLimit, kInputLimit) : 0.0f;
}

} // namespace

KorvantaAudioProcessor::KorvantaAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    for (int b = 0; b < kNumBands; ++b)
    {
        bandPre[(size_t) b] = constructionValueOf (bandParameterIndex (b, BandField::pre));
        bandAttack[(size_t) b] = constructionValueOf (bandParameterIndex (b, BandField::attack));
        bandRelease[(size_t) b] = constructionValueOf (bandParameterIndex (b, BandField::release));
        bandThreshold[(size_t) b] = constructionValueOf (bandParameterIndex (b, BandField::threshold));
        bandRatio[(size_t) b] = constructionValueOf (bandParameterIndex (b, BandField::ratio));
        bandPost[(size_t) b] = constructionValueOf (bandParameterIndex (b, BandField::post));
        bandSolo[(size_t) b] = false;
        bandVersion[(size_t) b] = 0;
    }

    for (int i = 0; i < kNumParameters; ++i)
    {
        auto* parameter = new KorvantaParameter (*this, i);
        parameterObjects.add (parameter);
        addParameter (parameter);
    }
}

KorvantaAudioProcessor::~KorvantaAudioProcessor() = default;

const juce::String KorvantaAudioProcessor::getName() const
{
    return korvanta::identity::name;
}

bool KorvantaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

const juce::String KorvantaAudioProcessor::getInputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

const juce::String KorvantaAudioProcessor::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

bool KorvantaAudioProcessor::isInputChannelStereoPair (int) const
{
    return true;
}
bool KorvantaAudioProcessor::isOutputChannelStereoPair (int) const
{
    return true;
}

juce::AudioProcessorEditor* KorvantaAudioProcessor::createEditor()
{
    return new KorvantaAudioProcessorEditor (*this);
}

juce::AudioProcessorParameter* KorvantaAudioProcessor::getBypassParameter() const
{
    // JUCE's LV2 wrapper writes the host bypass parameter from the "enabled" port on every
    // block, which would make the Bypass property a dead control. Without one, the wrapper
    // bypasses a disabled plug-in through processBlockBypassed, so each control works.
    if (wrapperType == wrapperType_LV2)
        return nullptr;

    return parameterObjects[bypassIndex];
}

//==============================================================================
const juce::String KorvantaAudioProcessor::getParameterName (int index)
{
    return nameOf (index);
}

float KorvantaAudioProcessor::storedValueOf (int index) const noexcept
{
    switch (index)
    {
        case highFrequencyIndex: return highFrequency;
        case lowFrequencyIndex: return lowFrequency;
        case driveIndex: return drive;
        case shapeIndex: return shape;
        case softKneeIndex: return softKnee ? 1.0f : 0.0f;
        case tapeIndex: return tapeOn ? 1.0f : 0.0f;
        case bypassIndex: return bypass ? 1.0f : 0.0f;
        case levelIndex: return levelGain;
        default: break;
    }

    const auto band = (size_t) bandOf (index);

    if (bandOf (index) < 0)
        return 0.0f;

    switch ((BandField) ((index - firstBandIndex) % kFieldsPerBand))
    {
        case BandField::pre: return bandPre[band];
        case BandField::attack: return bandAttack[band];
        case BandField::release: return bandRelease[band];
        case BandField::threshold: return bandThreshold[band];
        case BandField::ratio: return bandRatio[band];
        case BandField::post: return bandPost[band];
    }

    return 0.0f;
}

float KorvantaAudioProcessor::getParameter (int index)
{
    return toNormalised (index, storedValueOf (index));
}

const juce::String KorvantaAudioProcessor::getParameterText (int index)
{
    return textForStored (index, storedValueOf (index));
}

float KorvantaAudioProcessor::getParameterDefaultValue (int index)
{
    return defaultValueOf (index);
}

void KorvantaAudioProcessor::setParameter (int index, float value)
{
    // A NaN from a faulty host would stay in the filters for good: it changes nothing.
    // Values outside 0..1 are clamped; the conversions are only defined inside.
    if (isValidIndex (index) && std::isfinite (value))
    {
        const auto stored = toStored (index, std::clamp (value, 0.0f, 1.0f));
        const auto band = bandOf (index);

        switch (index)
        {
            case highFrequencyIndex: highFrequency = stored; break;
            case lowFrequencyIndex: lowFrequency = stored; break;
            case driveIndex: drive = stored; break;
            case shapeIndex: shape = stored; break;
            case softKneeIndex: softKnee = stored != 0.0f; break;
            case tapeIndex: tapeOn = stored != 0.0f; break;
            case bypassIndex: bypass = stored != 0.0f; break;
            case levelIndex: levelGain = stored; break;
            default:
                switch ((BandField) ((index - firstBandIndex) % kFieldsPerBand))
                {
                    case BandField::pre: bandPre[(size_t) band] = stored; break;
                    case BandField::attack: bandAttack[(size_t) band] = stored; break;
                    case BandField::release: bandRelease[(size_t) band] = stored; break;
                    case BandField::threshold: bandThreshold[(size_t) band] = stored; break;
                    case BandField::ratio: bandRatio[(size_t) band] = stored; break;
                    case BandField::post: bandPost[(size_t) band] = stored; break;
                }
        }

        if (index == highFrequencyIndex || index == lowFrequencyIndex)
            updateCrossoverFrequencies();
        else if (band >= 0)
            applyBandSettings (band);
        else if (index == softKneeIndex)
            for (int b = 0; b < kNumBands; ++b)
                applyBandSettings (b);
        else if (index == tapeIndex)
            rebuildTapeChains();
    }

    lastChangedParameter = index;
}

//==============================================================================
// Setter side of the hand-overs: publish, and let the audio thread recompute.
void KorvantaAudioProcessor::updateCrossoverFrequencies() noexcept
{
    crossoverVersion.fetch_add (1, std::memory_order_release);
}

void KorvantaAudioProcessor::applyBandSettings (int band) noexcept
{
    bandVersion[(size_t) band].fetch_add (1, std::memory_order_release);
}

void KorvantaAudioProcessor::rebuildTapeChains() noexcept
{
    // Every setting of Tape rebuilds, also to the value it already has.
    tapeVersion.fetch_add (1, std::memory_order_release);
}

std::pair<double, double> KorvantaAudioProcessor::crossoverFrequencies() const noexcept
{
    // Computed in single precision, handed to the filter banks widened.
    return { (double) lowCrossoverHz (lowFrequency), (double) highCrossoverHz (highFrequency) };
}

BandSettings KorvantaAudioProcessor::getBandSettings (int band) const noexcept
{
    const auto b = (size_t) band;
    BandSettings settings;
    settings.preGain = bandPre[b];
    settings.attackTime = (double) bandAttack[b].load() + kAttackOffset;
    settings.releaseTime = (double) bandRelease[b].load() + kReleaseOffset;
    settings.threshold = bandThreshold[b];
    settings.ratioSlope = bandRatio[b];
    settings.postGain = bandPost[b];
    settings.softKnee = softKnee;
    return settings;
}

//==============================================================================
// Audio-thread side (or prepareToPlay, which never overlaps a block).
void KorvantaAudioProcessor::adoptBandSettings (int band) noexcept
{
    adoptedBandVersion[(size_t) band] = bandVersion[(size_t) band].load (std::memory_order_acquire);
    const auto settings = getBandSettings (band);

    for (int c = 0; c < channelStates.size(); ++c)
        compressorBank.applySettings (c * kNumBands + band, settings);
}

void KorvantaAudioProcessor::adoptCrossoverFrequencies() noexcept
{
    adoptedCrossoverVersion = crossoverVersion.load (std::memory_order_acquire);
    const auto [low, high] = crossoverFrequencies();
    lowCrossover.setFrequency (low);
    highCrossover.setFrequency (high);
    bassAllpass.setFrequency (high);
}

void KorvantaAudioProcessor::adoptTapeRebuild() noexcept
{
    adoptedTapeVersion = tapeVersion.load (std::memory_order_acquire);
    const bool filled = tapeOn;

    for (auto* state : channelStates)
        state->tapeChain.rebuild (filled);
}

void KorvantaAudioProcessor::adoptPendingSettings() noexcept
{
    if (crossoverVersion.load (std::memory_order_relaxed) != adoptedCrossoverVersion)
        adoptCrossoverFrequencies();

    for (int b = 0; b < kNumBands; ++b)
        if (bandVersion[(size_t) b].load (std::memory_order_relaxed) != adoptedBandVersion[(size_t) b])
            adoptBandSettings (b);
}

//==============================================================================
bool KorvantaAudioProcessor::isSupportedSampleRate (double sampleRate) noexcept
{
    return sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate;
}

void KorvantaAudioProcessor::prepareToPlay (double sampleRate, int)
{
    const auto channels = std::min (getTotalNumInputChannels(), kMaxChannels);

    channelStates.clear();
    compressorBank = CompressorBank();
    compressorBank.setSampleRate (sampleRate);

    // The filters are unstable far outside the range; there the audio passes untouched.
    passThrough = ! isSupportedSampleRate (sampleRate);

    if (passThrough)
    {
        numChannels = 0;
        return;
    }

    for (int c = 0; c < channels; ++c)
    {
        auto* state = channelStates.add (new ChannelState());
        state->prepare (sampleRate);
    }

    for (int b = 0; b < kNumBands; ++b)
        adoptBandSettings (b);

    adoptedCrossoverVersion = crossoverVersion.load (std::memory_order_acquire);
    const auto [low, high] = crossoverFrequencies();
    lowCrossover.prepare (sampleRate, channels, low);
    highCrossover.prepare (sampleRate, channels, high);
    bassAllpass.prepare (sampleRate, channels, high);

    adoptTapeRebuild();

    numChannels = channels;
}

void KorvantaAudioProcessor::releaseResources()
{
    numChannels = 0;
    channelStates.clear();
}

void KorvantaAudioProcessor::splitBands (int channel, const float* input, float* bass, float* mid, float* treble, int numSamples) noexcept
{
    std::copy (input, input + numSamples, bass);
    std::copy (input, input + numSamples, mid);
    lowCrossover.processChannel (channel, bass, mid, numSamples);
    std::copy (bass, bass + numSamples, treble);
    bassAllpass.processChannel (channel, bass, treble, numSamples);
    juce::FloatVectorOperations::add (bass, treble, numSamples);
    std::copy (mid, mid + numSamples, treble);
    highCrossover.processChannel (channel, mid, treble, numSamples);
}

void KorvantaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (bypass.load() || passThrough.load())
        return;

    const juce::ScopedNoDenormals noDenormals;

    // One snapshot of the block's settings; changes land at the next block.
    BlockSettings settings;
    const auto driveNow = drive.load();
    settings.saturation.shape = shape.load();

    for (int b = 0; b < kNumBands; ++b)
    {
        const auto bandDrive = driveNow * kDriveWeights[b];
        const auto scale = saturationScale (bandDrive);

        for (int c = 0; c < kMaxChannels; ++c)
        {
            settings.saturation.drive[c * kNumBands + b] = bandDrive;
            settings.saturation.scale[c * kNumBands + b] = scale;
        }
    }

    if (bandSolo[0] || bandSolo[1] || bandSolo[2])
        for (int b = 0; b < kNumBands; ++b)
            settings.muted[b] = ! bandSolo[(size_t) b];

    settings.level = levelGain.load();

    MeterRecord record;
    const auto numSamples = buffer.getNumSamples();
    // A host may send fewer channels than it announced: process only those that exist.
    const auto channels = std::min ({ numChannels.load (std::memory_order_relaxed), buffer.getNumChannels(), channelStates.size() });

    if (channels > 0)
    {
        adoptPendingSettings();

        if (tapeVersion.load (std::memory_order_relaxed) != adoptedTapeVersion)
            adoptTapeRebuild();

        settings.tape = tapeOn.load();
        compressorBank.resetMeters();

        // The band split carries its state across chunks, so the signal does not depend on where they fall.
        for (int start = 0; start < numSamples; start += kChunkSize)
        {
            const auto length = std::min (kChunkSize, numSamples - start);
            float* samples[kMaxChannels] = {};

            for (int c = 0; c < channels; ++c)
                samples[c] = buffer.getWritePointer (c, start);

            processChunk (samples, channels, length, settings);
        }

        const auto& lanes = compressorBank.lanes();

        for (int b = 0; b < kNumBands; ++b)
        {
            double peakInput = 0.0, peakOutput = 0.0, gainMinimum = record.minimumGain[b];

            for (int c = 0; c < channels; ++c)
            {
                const auto lane = c * kNumBands + b;
                peakInput = std::max (peakInput, lanes.inputPeak[lane]);
                peakOutput = std::max (peakOutput, lanes.outputPeak[lane]);
                gainMinimum = std::min (gainMinimum, lanes.gainMinimum[lane]);
            }

            // The meter position rises with the follower value, so the largest value gives the largest position.
            record.inputLevel[b] = numSamples > 0 ? RmsFollower::meterPositionOf ((float) peakInput) : 0.0f;
            record.outputLevel[b] = numSamples > 0 ? RmsFollower::meterPositionOf ((float) peakOutput) : 0.0f;
            record.minimumGain[b] = (float) gainMinimum;
        }
    }

    meterRing.push (record);

    for (int c = channels; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);
}

void KorvantaAudioProcessor::processChunk (float* const* samples, int channels, int numSamples, const BlockSettings& settings) noexcept
{
    for (int c = 0; c < channels; ++c)
        // The host's sample is replaced by the output anyway, so it is cleaned in place.
        for (int i = 0; i < numSamples; ++i)
            samples[c][i] = sanitise (samples[c][i]);

    if (channels == kMaxChannels && channelStates.size() == kMaxChannels)
    {
        // Straight into the compressor bank's frames (lane = channel * 3 + band).
        float* bands[kMaxChannels * kNumBands];
        for (int lane = 0; lane < kMaxChannels * kNumBands; ++lane)
            bands[lane] = &bandFrames[0][lane];

        CrossoverFilterBank::splitStereo (lowCrossover, bassAllpass, highCrossover, samples, bands, CompressorBank::kLanes, numSamples);
    }
    else
        for (int c = 0; c < channels; ++c)
        {
            splitBands (c, samples[c], bassChunk[c], midChunk[c], trebleChunk[c], numSamples);
            const float* bands[kNumBands] = { bassChunk[c], midChunk[c], trebleChunk[c] };

            for (int b = 0; b < kNumBands; ++b)
                for (int i = 0; i < numSamples; ++i)
                    bandFrames[i][c * kNumBands + b] = bands[b][i];
        }

    for (int b = 0; b < kNumBands; ++b)
        if (settings.muted[b])
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    bandFrames[i][c * kNumBands + b] = 0.0f;

    compressorBank.process (bandFrames, compressedFrames, numSamples, instructionSet);
    saturateFrames (compressedFrames, saturatedChunk[0], saturatedChunk[1], numSamples, settings.saturation, instructionSet);

    // The tape stage keeps its filter states in locals for the chunk, and stereo runs
    // both channels sample by sample, so the two chains overlap. A sample goes through
    // the chain (when on) and then the output level.
    const auto output = [&] (const TapeChain& chain, float y, TapeChain::State& state)
    { return (settings.tape ? chain.processSample (y, state) * kTapeGain : y) * settings.level; };

    if (channels == kMaxChannels)
    {
        auto& left = *channelStates.getUnchecked (0);
        auto& right = *channelStates.getUnchecked (1);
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
        auto& channel = *channelStates.getUnchecked (c);
        auto state = channel.tapeChain.saveState();

        for (int i = 0; i < numSamples; ++i)
        {
            channel.trackTapeLevel (samples[c][i]);
            samples[c][i] = output (channel.tapeChain, saturatedChunk[c][i], state);
        }

        channel.tapeChain.restoreState (state);
    }
}

void KorvantaAudioProcessor::pinInstructionSet (InstructionSet set) noexcept
{
    if (isSupported (set))
        instructionSet = set;
}

//==============================================================================
void KorvantaAudioProcessor::setBandSolo (int band, bool on) noexcept
{
    if (band >= 0 && band < kNumBands)
        bandSolo[(size_t) band] = on;
}

bool KorvantaAudioProcessor::isBandSolo (int band) const noexcept
{
    return band >= 0 && band < kNumBands && bandSolo[(size_t) band];
}

void KorvantaAudioProcessor::fillDriveCurve (float* values, int band) const noexcept
{
    const auto weight = band == 0 ? kDriveWeights[0] : (band == 1 ? kDriveWeights[1] : kDriveWeights[2]);
    const auto d = weight * drive.load();
    const auto s = shape.load();
    // Unlike the audio path, the drawn curve scales the shape term with the tanh part.
    const auto scale = 0.6f / saturate (0.6f, d, s, 1.0f);

    for (int i = 0; i < kNumCurvePoints; ++i)
    {
        const auto x = ((float) i / 30.0f - 0.5f) * 2.0f;
        values[i] = saturate (x, d, s, 1.0f) * scale * 0.5f + 0.5f;
    }
}

bool KorvantaAudioProcessor::fillCompressionCurve (float* values, int band, float& in, float& out) const noexcept
{
    if (band < 0 || band >= kNumBands || numChannels.load() == 0)
        return false;

    // The curve comes from the settings the band's compressors adopt, not from the
    // live compressors, which belong to the audio thread.
    const auto settings = getBandSettings (band);

    for (int i = 0; i < kNumCurvePoints; ++i)
    {
        const auto x = ((float) i / 30.0f - 1.0f) * 50.0f;
        const auto d = BandCompressor::computeGainDb (settings, (double) x);
        values[i] = (float) ((d + x) / 50.0 + 1.0);
    }

    MeterRecord newest;
    meterRing.read (newest, MeterRing::kSize - 1);
    in = RmsFollower::meterPositionOf (newest.inputLevel[band]);
    out = RmsFollower::meterPositionOf (newest.outputLevel[band]);
    return true;
}

//==============================================================================
void KorvantaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    std::array<float, kNumParameters> values {};

    for (int i = 0; i < kNumParameters; ++i)
        values[(size_t) i] = getParameter (i);

    destData = SavedState::write (values);
}

void KorvantaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;

    const auto values = SavedState::read (data, (size_t) sizeInBytes);

    if (! values)
        return;

    for (int i = 0; i < kNumParameters; ++i)
        if (const auto value = (*values)[(size_t) i])
            parameterObjects[i]->setValueNotifyingHost (*value);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KorvantaAudioProcessor();
}
