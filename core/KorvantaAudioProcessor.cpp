#include "core/KorvantaAudioProcessor.h"

#include "core/SavedState.h"
#include "model/SettingsConversion.h"

#include <KorvantaIdentity.h>

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace ParameterTable;

KorvantaAudioProcessor::KorvantaAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    for (int i = 0; i < kNumParameters; ++i)
        storedValues[(size_t) i] = constructionValueOf (i);

    for (int i = 0; i < kNumParameters; ++i)
    {
        parameterObjects[(size_t) i] = new KorvantaParameter (*this, i);
        addParameter (parameterObjects[(size_t) i]);
    }

    takeSnapshot (true);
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
float KorvantaAudioProcessor::storedValueOf (int index) const noexcept
{
    return isValidIndex (index) ? storedValues[(size_t) index].load() : 0.0f;
}

void KorvantaAudioProcessor::store (int index, float value) noexcept
{
    // A NaN from a faulty host would stay in the filters for good: it changes nothing.
    // Values outside 0..1 are clamped; the conversions are only defined inside.
    if (isValidIndex (index) && std::isfinite (value))
    {
        storedValues[(size_t) index] = toStored (index, std::clamp (value, 0.0f, 1.0f));

        // The changes that need a recomputation are published (release) for the audio
        // thread's snapshot. Every setting of Tape rebuilds, also to the value it already has.
        switch (SettingsConversion::recomputedBy (index))
        {
            case SettingsConversion::Recompute::crossovers:
                crossoverVersion.fetch_add (1, std::memory_order_release);
                break;
            case SettingsConversion::Recompute::band:
                bandVersion[(size_t) bandOf (index)].fetch_add (1, std::memory_order_release);
                break;
            case SettingsConversion::Recompute::everyBand:
                for (auto& version : bandVersion)
                    version.fetch_add (1, std::memory_order_release);
                break;
            case SettingsConversion::Recompute::tape:
                tapeVersion.fetch_add (1, std::memory_order_release);
                break;
            case SettingsConversion::Recompute::nothing:
                break;
        }
    }

    lastChangedParameter = index;
}

BandSettings KorvantaAudioProcessor::getBandSettings (int band) const noexcept
{
    return SettingsConversion::bandSettings (band, [this] (int index)
                                             { return storedValueOf (index); });
}

//==============================================================================
const SignalPath::Settings& KorvantaAudioProcessor::takeSnapshot (bool everything) noexcept
{
    // A value behind a counter is read after the counter (acquire), and read and
    // converted only when the counter moved since the last snapshot.
    const auto moved = [everything] (const std::atomic<std::uint32_t>& counter, std::uint32_t& seen)
    {
        const auto now = counter.load (std::memory_order_acquire);
        const auto changed = everything || now != seen;
        seen = now;
        return changed;
    };

    const auto storedOf = [this] (int index)
    { return storedValueOf (index); };

    if (moved (crossoverVersion, snapshot.crossoverChanges))
        std::tie (snapshot.lowCrossoverHz, snapshot.highCrossoverHz) = SettingsConversion::crossoverFrequencies (storedOf);

    for (int b = 0; b < kNumBands; ++b)
        if (moved (bandVersion[(size_t) b], snapshot.bandChanges[b]))
            snapshot.bands[b] = SettingsConversion::bandSettings (b, storedOf);

    snapshot.tapeChanges = tapeVersion.load (std::memory_order_acquire);
    SettingsConversion::takeUncounted (snapshot, storedOf);

    for (int b = 0; b < kNumBands; ++b)
        snapshot.solo[b] = bandSolo[(size_t) b].load();

    snapshot.quality = quality.load();
    return snapshot;
}

void KorvantaAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // The filters are unstable far outside the range; there the audio passes untouched.
    passThrough = ! isSupportedSampleRate (sampleRate);
    signalPath.prepare (sampleRate, getTotalNumInputChannels());
    prepared = signalPath.getNumChannels() > 0;
    highQualityLatency = signalPath.getLatencySamples (Quality::high);
    reportLatency();
}

void KorvantaAudioProcessor::reportLatency()
{
    const std::lock_guard<std::mutex> turn (latencyReporting);
    // JUCE passes a change on to the host as its format expects (a restart request in
    // VST3, the latency port in LV2, ioChanged in VST2).
    setLatencySamples (quality.load() == Quality::high ? highQualityLatency.load() : 0);
}

void KorvantaAudioProcessor::releaseResources()
{
    prepared = false;
    signalPath.release();
}

void KorvantaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockOrBypass (buffer, false);
}

void KorvantaAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockOrBypass (buffer, true);
}

void KorvantaAudioProcessor::processBlockOrBypass (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept
{
    if (passThrough.load())
        return;

    // One snapshot of the settings; changes land at the next block. The host's own
    // bypass counts as the Bypass parameter.
    takeSnapshot();
    snapshot.bypass = snapshot.bypass || hostBypassed;

    // Bypassed, the vintage mode leaves the block untouched and the meters still; the high
    // mode fades to the input inside the signal path, so the signal path runs on.
    if (snapshot.bypass && ! signalPath.needsProcessingWhileBypassed (snapshot))
        return;

    signalPath.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), snapshot);
    meterRing.push (signalPath.getMeters());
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

void KorvantaAudioProcessor::setQuality (Quality newQuality)
{
    if (quality.exchange (newQuality) != newQuality)
    {
        reportLatency();
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    }
}

//==============================================================================
void KorvantaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    std::array<float, kNumParameters> values {};

    for (int i = 0; i < kNumParameters; ++i)
        values[(size_t) i] = parameter (i).getValue();

    destData = SavedState::write (values, getQuality());
}

void KorvantaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;

    const auto state = SavedState::read (data, (size_t) sizeInBytes);

    if (! state)
        return;

    for (int i = 0; i < kNumParameters; ++i)
        if (const auto value = state->values[(size_t) i])
            parameterObjects[i]->setValueNotifyingHost (*value);

    // The host is restoring this state: nothing to tell it but the delay that comes with it.
    quality = state->quality;
    reportLatency();
}
