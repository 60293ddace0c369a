#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/KorvantaParameter.h"
#include "core/MeterRing.h"
#include "model/ParameterTable.h"
#include "dsp/SignalPath.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

/** The plug-in's processor, the host's side of it: 26 parameters, bypass, the meter
    ring the editor draws, and the saved state; it knows no editor. The sound is made
    by the signal path (dsp/SignalPath), one call per block.

    Threads: parameters are set from any host thread (and the editor's message
    thread), the audio callback runs on the host's audio thread, the editor reads
    on the message thread. Every parameter field is atomic. Changes that need DSP
    recomputation (crossovers, band settings, the tape chains) also bump a change
    counter; the audio thread takes one snapshot of the settings per block, reading
    and converting such values only where their counter moved, and the signal path
    recomputes from it on the audio thread, so nothing locks or waits. */
class KorvantaAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int kNumBands = ParameterTable::kNumBands;
    /** The rates the signal path is stable at; outside them audio passes through untouched. */
    static constexpr double kMinSampleRate = SignalPath::kMinSampleRate, kMaxSampleRate = SignalPath::kMaxSampleRate;

    static bool isSupportedSampleRate (double sampleRate) noexcept { return SignalPath::isSupportedSampleRate (sampleRate); }

    KorvantaAudioProcessor();
    ~KorvantaAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int estimatedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;
    bool silenceInProducesSilenceOut() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    // The processor alone has no editor; the plug-in (formats/PluginEntry.h) adds it.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    //==============================================================================
    /** The parameter hosts see at that index (0 to 25, ParameterTable::Index). */
    KorvantaParameter& parameter (int index) const noexcept
    {
        jassert (ParameterTable::isValidIndex (index));
        return *parameterObjects[(size_t) index];
    }

    juce::AudioProcessorParameter* getBypassParameter() const override;

    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // For the editor (message thread).
    void setBandSolo (int band, bool on) noexcept;
    bool isBandSolo (int band) const noexcept;

    int getLastChangedParameter() const noexcept { return lastChangedParameter.load(); }
    void setLastChangedParameter (int index) noexcept { lastChangedParameter.store (index); }

    int getNumNewMeterRecords (bool consume) noexcept { return meterRing.getNumNew (consume); }
    void getMeterRecord (MeterRecord& destination, int position) const noexcept { meterRing.read (destination, position); }

    /** False before prepareToPlay, after releaseResources and at rates outside the
        supported range: then no channel runs through the signal path, and the screen
        has no compressor to draw. */
    bool isPrepared() const noexcept { return prepared.load(); }

    /** Pins the vector instruction set of the lane kernels (if this CPU runs it), for
        benchmarks and tests; call before prepareToPlay. Every set gives the same output. */
    void pinInstructionSet (InstructionSet set) noexcept { signalPath.pinInstructionSet (set); }
    InstructionSet getInstructionSet() const noexcept { return signalPath.getInstructionSet(); }

    /** The settings a band's compressors run with, built from the parameter fields. */
    BandSettings getBandSettings (int band) const noexcept;

    //==============================================================================
    // The quality mode: a setting of this instance, not a host parameter. It is saved in
    // the state (only when high) and in user presets; a restored state without it is vintage.

    /** Any thread but the audio thread; the next block runs in the new mode. A change
        tells the host that the instance's state changed, so the project is saved with it. */
    void setQuality (Quality newQuality);
    Quality getQuality() const noexcept { return quality.load(); }

private:
    /** A block: processBlock, or processBlockBypassed when the host bypasses the plug-in itself. */
    void processBlockOrBypass (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept;

    friend class KorvantaParameter; // the parameters read and write their values here

    float storedValueOf (int index) const noexcept;
    /** Any thread: stores a normalised value, clamped to 0..1 (NaN changes nothing), and
        counts the change for the recomputation it needs. */
    void store (int index, float normalisedValue) noexcept;
    /** Audio thread (and the constructor): the settings snapshot a block runs with. */
    const SignalPath::Settings& takeSnapshot (bool everything = false) noexcept;

    // Written by any thread in store; read by the audio thread and the editor.
    std::array<std::atomic<float>, ParameterTable::kNumParameters> storedValues {}; // by parameter index
    std::atomic<int> lastChangedParameter { -1 };
    std::array<std::atomic<bool>, kNumBands> bandSolo {}; // written by the editor
    std::atomic<Quality> quality { Quality::vintage }; // written by the editor, a state restore or a tool; read by the audio thread
    std::atomic<int> highQualityLatency { 0 }; // the high mode's delay at the prepared rate
    /** Tells the host the delay of the mode in use (none in the vintage mode). Never on the
        audio thread: from prepareToPlay, a mode change or a state restore, which hosts and
        editors may call from different threads at once, so the calls take turns. */
    void reportLatency();
    std::mutex latencyReporting;
    static_assert (std::atomic<Quality>::is_always_lock_free);

    // Hand-over counters: bumped by the setter (release), read by the audio thread's snapshot (acquire).
    std::atomic<std::uint32_t> crossoverVersion { 0 }, tapeVersion { 0 };
    std::array<std::atomic<std::uint32_t>, kNumBands> bandVersion {};
    SignalPath::Settings snapshot; // the last one: audio thread (and the constructor)

    // Built in prepareToPlay, then owned by the audio thread.
    SignalPath signalPath;
    std::atomic<bool> prepared { false }; // written in prepareToPlay / releaseResources
    std::atomic<bool> passThrough { false }; // written in prepareToPlay: the rate is unsupported

    MeterRing meterRing;

    std::array<KorvantaParameter*, ParameterTable::kNumParameters> parameterObjects {}; // owned by the AudioProcessor

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvantaAudioProcessor)
};
