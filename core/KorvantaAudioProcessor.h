#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/MeterRing.h"
#include "core/ParameterTable.h"
#include "dsp/ChannelState.h"
#include "dsp/CompressorBank.h"
#include "dsp/CrossoverFilterBank.h"
#include "dsp/Saturation.h"

#include <array>
#include <utility>
#include <atomic>

/** The plug-in: 26 parameters, the three-band signal path run in place on the
    host's audio thread, the meter ring the editor draws, and the saved state.

    Threads: parameters are set from any host thread (and the editor's message
    thread), the audio callback runs on the host's audio thread, the editor reads
    on the message thread. Every parameter field is atomic. Changes that need DSP
    recomputation (crossovers, band settings, the tape chains) are published as
    version counters and adopted by the audio thread itself at its next block, so
    the DSP objects have a single owner and nothing locks or waits. A block runs in
    chunks through short lane kernels: band split (both channels at once), the
    compressor bank, saturation, then the tape stage and Level per channel. */
class KorvantaAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int kNumBands = ParameterTable::kNumBands;
    static constexpr int kNumCurvePoints = 30;
    /** The rates the signal path is stable at; outside them audio passes through untouched. */
    static constexpr double kMinSampleRate = 8000.0, kMaxSampleRate = 768000.0;

    static bool isSupportedSampleRate (double sampleRate) noexcept;

    KorvantaAudioProcessor();
    ~KorvantaAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int estimatedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;
    bool silenceInProducesSilenceOut() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    //==============================================================================
    // The index interface. The parameter objects that hosts see delegate to these.
    int getNumParameters() override { return ParameterTable::kNumParameters; }
    const juce::String getParameterName (int index) override;
    float getParameter (int index) override;
    const juce::String getParameterText (int index) override;
    float getParameterDefaultValue (int index) override;
    void setParameter (int index, float value) override;
    using juce::AudioProcessor::getParameterName;
    using juce::AudioProcessor::getParameterText;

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

    /** 30 points of a band's saturation curve mapped to 0..1, 0.5 standing for 0. */
    void fillDriveCurve (float* values, int band) const noexcept;

    /** 30 points of a band's compression curve (output level over -50..0 dB mapped to
        0..1) and the newest input and output meter positions. Returns false, writing
        nothing, before any channel has been prepared or for a band outside 0..2. */
    bool fillCompressionCurve (float* values, int band, float& in, float& out) const noexcept;

    /** Pins the vector instruction set of the lane kernels (if this CPU runs it), for
        benchmarks and tests; call before prepareToPlay. Every set gives the same output. */
    void pinInstructionSet (InstructionSet set) noexcept;
    InstructionSet getInstructionSet() const noexcept { return instructionSet; }

    /** The settings a band's compressors run with, built from the parameter fields. */
    BandSettings getBandSettings (int band) const noexcept;

private:
    float storedValueOf (int index) const noexcept;
    /** The lower and upper crossover frequencies in Hz from the current settings. */
    std::pair<double, double> crossoverFrequencies() const noexcept;
    void updateCrossoverFrequencies() noexcept;
    void applyBandSettings (int band) noexcept;
    void rebuildTapeChains() noexcept;

    // Audio-thread side of the hand-overs above.
    void adoptPendingSettings() noexcept;
    void adoptBandSettings (int band) noexcept;
    void adoptCrossoverFrequencies() noexcept;
    void adoptTapeRebuild() noexcept;
    /** One channel's input into its three bands (CrossoverFilterBank::splitStereo does a stereo chunk's). */
    void splitBands (int channel, const float* input, float* bass, float* mid, float* treble, int numSamples) noexcept;

    /** What a block runs with, read once at its start. */
    struct BlockSettings
    {
        float level = 1.0f;
        SaturationLanes saturation;
        bool muted[kNumBands] {};
        bool tape = false;
    };
    void processChunk (float* const* samples, int channels, int numSamples, const BlockSettings& settings) noexcept;

    // Written by any thread in setParameter; read by the audio thread and the editor.
    std::atomic<int> lastChangedParameter { -1 };
    std::atomic<bool> bypass { false };
    std::atomic<float> levelGain { 1.0f };
    std::array<std::atomic<bool>, kNumBands> bandSolo {}; // written by the editor
    std::array<std::atomic<float>, kNumBands> bandPre, bandAttack, bandRelease, bandThreshold, bandRatio, bandPost;
    std::atomic<bool> softKnee { true };
    std::atomic<float> highFrequency { 0.25f }, lowFrequency { 0.75f };
    std::atomic<bool> tapeOn { true };
    std::atomic<float> drive { 0.5f }, shape { 0.25f };

    // Hand-over counters: bumped by the setter (release), adopted by the audio thread (acquire).
    std::atomic<std::uint32_t> crossoverVersion { 0 }, tapeVersion { 0 };
    std::array<std::atomic<std::uint32_t>, kNumBands> bandVersion {};
    std::uint32_t adoptedCrossoverVersion = 0, adoptedTapeVersion = 0; // audio thread
    std::array<std::uint32_t, kNumBands> adoptedBandVersion {}; // audio thread

    // DSP state: built in prepareToPlay, then owned by the audio thread.
    static constexpr int kMaxChannels = 2;
    static constexpr int kChunkSize = CompressorBank::kMaxChunk;
    juce::OwnedArray<ChannelState> channelStates;
    CrossoverFilterBank lowCrossover, highCrossover, bassAllpass;
    CompressorBank compressorBank;
    InstructionSet instructionSet = bestInstructionSet(); // written before prepareToPlay only
    float bassChunk[kMaxChannels][kChunkSize] {}, midChunk[kMaxChannels][kChunkSize] {}, trebleChunk[kMaxChannels][kChunkSize] {};
    CompressorBank::Frame bandFrames[kChunkSize] {};
    float compressedFrames[CompressorBank::kStreamLength] {};
    float saturatedChunk[kMaxChannels][kChunkSize] {};
    std::atomic<int> numChannels { 0 }; // written in prepareToPlay / releaseResources
    std::atomic<bool> passThrough { false }; // written in prepareToPlay: the rate is unsupported

    MeterRing meterRing;

    juce::Array<juce::AudioProcessorParameter*> parameterObjects;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvantaAudioProcessor)
};
