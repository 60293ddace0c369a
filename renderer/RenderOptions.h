#pragma once

#include <juce_core/juce_core.h>

#include "dsp/Quality.h"
#include "model/FactoryPresets.h"

#include <optional>
#include <utility>
#include <vector>

/** A failure the renderer reports as one line on stderr; exitCode 2 for bad usage, 1 for files. */
struct RenderError
{
    static constexpr int usage = 2;
    static constexpr int file = 1;

    int exitCode;
    juce::String message;
};

/** Everything the command line asks for, checked for form but not yet against the file system. */
struct RenderOptions
{
    static constexpr int kDefaultBlockSize = 512;
    static constexpr int kMaxBlockSize = 65536;
    // A host runs the plug-in on silence before playback; this much silence in front
    // settles the detectors the same way, so a render matches a host's bounce.
    static constexpr double kDefaultWarmUpSeconds = 1.0;
    static constexpr double kMaxWarmUpSeconds = 600.0;
    static constexpr int kMaxJobs = 64;

    /** The number of cores, at most kMaxJobs. */
    static int defaultJobs();

    juce::String presetName; // --preset: a factory or user preset, applied before any --set
    std::optional<FactoryPresets::Values> presetValues; // the preset's values, once resolvePreset has found it
    Quality presetQuality = Quality::vintage; // the preset's quality mode, with its values
    // --quality: the mode, over whatever --state or --preset says; unset, theirs (vintage without them)
    std::optional<Quality> quality;
    juce::String savePresetName; // --save-preset: a user preset written from the settings
    bool overwritePreset = false, listPresets = false;
    std::vector<std::pair<int, float>> settings; // parameter index, normalised value, in command-line order
    std::vector<int> soloBands; // 0 bass, 1 mid, 2 treble
    int blockSize = kDefaultBlockSize;
    double warmUpSeconds = kDefaultWarmUpSeconds; // silence run through before each file, output discarded
    juce::File stateFile, saveStateFile, plotFile, outDir, demoDir;
    int jobs = defaultJobs(); // files of a batch rendered at once, each by its own processor
    bool listParams = false, quiet = false, help = false, version = false;
    bool keepGoing = false; // a batch renders what it can and lists the failures at the end
    juce::Array<juce::File> inputs;
    juce::File output; // the single OUTPUT; unset with --out-dir or --demo

    bool rendersFiles() const { return ! inputs.isEmpty(); }
};

/** Parses the arguments after the program name. Throws RenderError (usage) for
    an unknown option, a missing or malformed value, an unknown parameter name,
    or a set of positional arguments that does not fit the options. */
RenderOptions parseRenderOptions (const juce::StringArray& args);

/** Finds options.presetName among the factory presets, then the user's, in any case, and
    stores its values in options.presetValues. Throws RenderError: usage for an unknown
    name, file for a user preset file that cannot be read. */
void resolvePreset (RenderOptions& options);

/** The file a render of input writes into dir: the same file name, or the same
    base name with ".wav" when the input's extension is not one we write. */
juce::File outputInDirectory (const juce::File& dir, const juce::File& input);

/** True for the extensions we write: .wav, .flac, .aiff, .aif (any case). */
bool isWritableAudioExtension (const juce::File& file);

juce::String renderUsage();
