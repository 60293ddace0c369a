#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "core/KorvantaAudioProcessor.h"
#include "core/MeterRing.h"
#include "renderer/RenderOptions.h"

#include <functional>
#include <vector>

/** Levels of one render, for the summary lines. */
struct RenderSummary
{
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 numFrames = 0;
    float inputPeak = 0.0f, outputPeak = 0.0f; // linear
    double inputRms = 0.0, outputRms = 0.0; // linear, over all channels
    float minimumGain[MeterRecord::kNumBands] = { 1.0f, 1.0f, 1.0f }; // the most reduction per band, linear
    juce::String shortfall; // one line when the input holds less than its header promises, else empty
    bool clipsAtFullScale = false; // the output format holds integers (FLAC, AIFF)
    juce::int64 samplesOverFullScale = 0; // output samples beyond +-1, clipped there when clipsAtFullScale
    float level = 0.5f; // the Level parameter it ran with, normalised
};

/** Runs audio files through a KorvantaAudioProcessor exactly as a host does:
    settings through the parameter interface, then prepareToPlay, processBlock
    block by block, releaseResources. Every file it writes appears only when
    complete: it is written to a temporary file beside the target and renamed.
    renderFile and checkFile may run on several threads at once: each render makes
    its own processor, format readers and writers, and nothing in them needs the
    message thread. */
class Renderer
{
public:
    using Progress = std::function<void (double fraction)>;

    explicit Renderer (const RenderOptions& options);

    /** Applies the options' saved state or preset, then each --set, then each --solo,
        then --quality (when given, over the state's or preset's mode).
        Throws RenderError (file) when the state file cannot be read or is not ours. */
    static void applySettings (KorvantaAudioProcessor& processor, const RenderOptions& options);

    /** Throws the RenderError that renderFile would throw before rendering anything:
        an input it cannot read or will not render, an output it cannot create or
        whose format cannot hold the input's rate and channels. */
    void checkFile (const juce::File& input, const juce::File& output) const;

    /** Renders input into output (format by output's extension) and, when plot is
        not the default File, draws the meter records into that PNG.
        Throws RenderError (file) for unreadable input or unwritable output. */
    RenderSummary renderFile (const juce::File& input, const juce::File& output,
                              const juce::File& plot, const Progress& progress) const;

    /** Writes a buffer as a 32-bit float WAV file. Throws RenderError (file). */
    static void writeWavFile (const juce::AudioBuffer<float>& buffer, double sampleRate, const juce::File& target);

    /** Replaces target with what write puts into a fresh stream, or leaves it
        untouched. write returns false on failure. Throws RenderError (file). */
    static void writeFileAtomically (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write);

private:
    const RenderOptions& options;
};
