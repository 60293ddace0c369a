// korvanta-render: renders audio files through the Korvanta processor offline,
// and renders the built-in demo.
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "KorvantaIdentity.h"
#include "core/UserPresetStore.h"
#include "dsp/PortableMaths.h"
#include "model/QualityName.h"
#include "renderer/BatchRunner.h"
#include "renderer/DemoSignal.h"
#include "renderer/InterruptCleanup.h"
#include "renderer/RenderOptions.h"
#include "renderer/Renderer.h"
#include "model/SettingText.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <unistd.h>
#include <vector>

// Ties the job limit to the guard slots: a batch can have kMaxJobs renders going at once, plus a
// plot and a state file. Since a Guard beyond the last slot guards nothing, raising kMaxJobs past
// kMaxFiles - 2 must fail to compile rather than leave files unguarded.
static_assert (RenderOptions::kMaxJobs + 2 <= InterruptCleanup::kMaxFiles, "every render of a batch guards its file, and a plot and a state file may be written too");

namespace
{
/** A one-line bar on stderr, only when stderr is a terminal. */
class ProgressBar
{
public:
    // Piped or redirected stderr gets no bar at all, so log files never fill with carriage returns
    // and escape codes.
    explicit ProgressBar (bool enabled)
        : active (enabled && isatty (STDERR_FILENO) != 0)
    {
    }

    ~ProgressBar() { clear(); }

    // Redraws only when the whole percent or the label changes, so being called once per block
    // costs almost nothing. For example, 0.456 gives 45 %, and 45 * 30 / 100 = 13 '#' then 17
    // spaces; "\r\033[K" goes back to the line start and erases the old bar first.
    void update (double fraction, const juce::String& label)
    {
        if (! active)
            return;

        // jlimit keeps a fraction outside 0..1 from drawing a negative or overlong bar; the cast
        // truncates, so 0.999 still shows 99 %.
        const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
        if (percent == lastPercent && label == lastLabel)
            return;

        lastPercent = percent;
        lastLabel = label;
        constexpr int width = 30;
        const auto filled = percent * width / 100;
        std::cerr << "\r\033[K[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), ' ') << "] "
                  << percent << "% " << label << std::flush;
    }

    /** Takes the bar off its line, so that other output starts on a clean one; the next update draws it again. */
    void clear()
    {
        // lastPercent below zero means nothing has been drawn since the last clear, so no escape
        // codes are written then; resetting it makes the next update draw even if the percent is
        // unchanged.
        if (active && lastPercent >= 0)
            std::cerr << "\r\033[K" << std::flush;

        lastPercent = -1;
    }

private:
    bool active;
    int lastPercent = -1;
    juce::String lastLabel;
};

// The negated test also sends NaN and negative gains to "-inf"; anything positive is shown with
// one decimal.
juce::String decibels (double gain)
{
    if (! (gain > 0.0))
        return "-inf";
    return juce::String (portable::decibels (gain), 1);
}

// A file under the working directory is shown relative to it, e.g. "out/a.wav"; one that would
// need ".." to reach is shown by its full path instead.
juce::String relativePath (const juce::File& file)
{
    const auto relative = file.getRelativePathFrom (juce::File::getCurrentWorkingDirectory());
    return relative.startsWith ("..") ? file.getFullPathName() : relative;
}

// One tab-separated row per host parameter, in index order; default and value are the normalised
// numbers, to six decimals.
void listParameters (KorvantaAudioProcessor& processor)
{
    std::cout << "index\tname\tdefault\tvalue\ttext\trange\n";

    for (int i = 0; i < processor.getParameters().size(); ++i)
        std::cout << i << '\t' << processor.parameter (i).name << '\t'
                  << juce::String (processor.parameter (i).getDefaultValue(), 6) << '\t'
                  << juce::String (processor.parameter (i).getValue(), 6) << '\t'
                  << processor.parameter (i).getCurrentValueAsText() << '\t'
                  << SettingText::rangeOf (i) << '\n';

    // Not a host parameter, so not a row of the table.
    std::cout << "quality: " << QualityName::of (processor.getQuality()) << '\n';
}

// Factory presets first, then the user's folder and its presets.
void listPresets()
{
    std::cout << "Factory presets:\n";
    for (const auto& preset : FactoryPresets::all())
        std::cout << "  " << preset.name << "\t" << preset.description << '\n';

    const UserPresetStore store;
    const auto listing = store.list();
    std::cout << "User presets (" << store.getFolder().getFullPathName() << "):";

    if (listing.presets.empty())
        std::cout << " none";

    std::cout << '\n';
    for (const auto& preset : listing.presets)
        std::cout << "  " << preset.name << '\n';

    // stdout is flushed before the warnings go to stderr, so on a shared terminal the problems
    // appear after the listing.
    std::cout << std::flush;
    for (const auto& problem : listing.problems)
        std::cerr << "korvanta-render: warning: " << problem << '\n';
}

void savePreset (const RenderOptions& options, KorvantaAudioProcessor& settings)
{
    // Gathers each parameter's normalised value in table order, so the preset holds every value,
    // not only those given with --set.
    FactoryPresets::Values values {};
    for (int i = 0; i < ParameterTable::kNumParameters; ++i)
        values[(size_t) i] = settings.parameter (i).getValue();

    const UserPresetStore store;
    const auto result = store.save (options.savePresetName, values, settings.getQuality(),
                                    options.overwritePreset ? UserPresetStore::Overwrite::yes : UserPresetStore::Overwrite::no);

    // An existing name without --overwrite, or any other failure, becomes a file error (exit
    // status 1) and stops the run before any rendering.
    if (result.status == UserPresetStore::SaveStatus::exists)
        throw RenderError { RenderError::file, result.message + " (--overwrite replaces it)" };

    if (result.status == UserPresetStore::SaveStatus::failed)
        throw RenderError { RenderError::file, result.message };

    if (! options.quiet)
        std::cout << result.message << '\n';
}

// The bar is labelled with the input's file name and lives on this stack frame; its destructor
// clears the line once renderFile returns or throws.
RenderSummary renderOne (const Renderer& renderer, const RenderOptions& options, const juce::File& input,
                         const juce::File& output, const juce::File& plot)
{
    ProgressBar bar (! options.quiet);
    return renderer.renderFile (input, output, plot, [&bar, name = input.getFileName()] (double fraction)
                                { bar.update (fraction, name); });
}

/** Integer formats end at full scale: says how much of the output went beyond, and how to avoid it. */
void warnAboutClipping (const juce::File& output, const RenderSummary& summary)
{
    // Only formats that clip at full scale, and only when at least one sample actually went over.
    if (! summary.clipsAtFullScale || summary.samplesOverFullScale == 0)
        return;

    const auto overDecibels = portable::decibels (summary.outputPeak);
    const auto total = (double) summary.numFrames * summary.numChannels;
    const auto level = ParameterTable::levelIndex;
    // summary.level is Level's normalised value; toStored and gainToDecibels turn it into the dB
    // the render used. For example, at 0 dB with a peak 1.234 dB over full scale: floor(-123.4 -
    // 1) / 100 = -1.25 dB is suggested.
    const auto levelDecibels = (double) ParameterTable::gainToDecibels (ParameterTable::toStored (level, summary.level));
    // The Level that brings the peak under full scale, in Level's 0.01 dB steps with one to spare.
    const auto suggested = std::floor ((levelDecibels - overDecibels) * 100.0 - 1.0) / 100.0;
    const auto lowestLevel = ParameterTable::toStored (level, 0.0f);
    // If the suggestion lies below what Level can reach at its lowest normalised value, the
    // message advises lowering the input instead.
    const auto reachable = suggested >= (double) ParameterTable::gainToDecibels (lowestLevel);
    // Only non-negative values get an explicit "+", e.g. "+0.50dB"; negative ones carry their own
    // sign from juce::String.
    const auto levelText = (suggested >= 0.0 ? "+" : "") + juce::String (suggested, 2) + "dB";

    // The share is given to three decimals: 1200 of 960000 samples prints 0.125 %.
    std::cerr << "korvanta-render: warning: " << relativePath (output) << ": " << summary.samplesOverFullScale << " of "
              << (juce::int64) total << " samples (" << juce::String (100.0 * (double) summary.samplesOverFullScale / total, 3)
              << " %) were clipped at full scale, by up to " << juce::String (overDecibels, 2) << " dB; ";

    if (reachable)
        std::cerr << "lower Level to " << levelText << " (--set Level=" << levelText << ") or write a float .wav, which keeps them\n";
    else
        std::cerr << "even the lowest Level, " << ParameterTable::decibelText (lowestLevel)
                  << ", is not enough: lower the input or write a float .wav, which keeps them\n";
}

/** Said even when quiet: the output is shorter than the input promised. */
void warnAboutShortfall (const RenderSummary& summary)
{
    // Printed even with --quiet, so a short output is never silent.
    if (summary.shortfall.isNotEmpty())
        std::cerr << "korvanta-render: " << summary.shortfall << '\n';
}

juce::String resultLine (const juce::File& input, const juce::File& output, const RenderSummary& summary)
{
    // The duration is frames over sample rate, e.g. 441000 frames at 44100 Hz gives "10.00 s"; a
    // shortfall changes the wording after the seconds.
    return relativePath (input) + " -> " + relativePath (output) + ": " + juce::String ((double) summary.numFrames / summary.sampleRate, 2) + (summary.shortfall.isNotEmpty() ? " s (the file ends early), peak " : " s, peak ") + decibels (summary.inputPeak) + " -> " + decibels (summary.outputPeak) + " dBFS, RMS " + decibels (summary.inputRms) + " -> " + decibels (summary.outputRms) + " dBFS";
}

/** The most gain reduction of each band over the whole render. */
juce::String reductionLine (const RenderSummary& summary)
{
    // A band that never reduces shows 0.0, not -0.0.
    const auto reduction = [&] (int band)
    { return juce::String (std::max (0.0, -portable::decibels (summary.minimumGain[band])), 1); };

    // The bands are indexed 0 bass, 1 mid, 2 treble; a minimum gain of 0.5 is -6.02 dB and so
    // shows as a 6.0 dB reduction.
    return "most gain reduction: bass " + reduction (0) + " dB, mid " + reduction (1) + " dB, treble " + reduction (2) + " dB";
}

struct BatchFile
{
    juce::File input, output;
};

/** What became of one file of a batch; written by its worker before it reports the item finished. */
struct Outcome
{
    // Filled only when the render returned, so a failed file has an error and no summary.
    std::optional<RenderSummary> summary;
    std::optional<RenderError> error;
};

/** Runs f, turning whatever it throws into the error to report for that file. */
template <typename Function>
std::optional<RenderError> failureOf (Function&& f)
{
    // Catches everything, so no exception ever leaves a worker thread. Only RenderError keeps its
    // own exit code; the rest count as file errors. bad_alloc is caught before std::exception,
    // which it derives from, so it gets its own message.
    try
    {
        f();
        return std::nullopt;
    }
    catch (const RenderError& error)
    {
        return error;
    }
    catch (const std::bad_alloc&)
    {
        return RenderError { RenderError::file, "out of memory" };
    }
    catch (const std::exception& error)
    {
        return RenderError { RenderError::file, error.what() };
    }
    catch (...)
    {
        return RenderError { RenderError::file, "unknown failure" };
    }
}

// Returns 0 when nothing failed; otherwise the largest code, so per the usage text one usage error
// (2) outranks file errors (1).
int worstExitCode (const std::vector<Outcome>& outcomes)
{
    int code = 0;
    for (const auto& outcome : outcomes)
        if (outcome.error)
            code = std::max (code, outcome.error->exitCode);
    return code;
}

/** Every input of a batch opened and every output's place and format checked, on the
    batch's threads, before anything is written. Returns the exit code when one fails. */
std::optional<int> checkBatch (const RenderOptions& options, const Renderer& renderer, const std::vector<BatchFile>& files)
{
    // Indexed by item, so each worker writes only its own entry and the outcomes need no lock; the
    // empty callback means the checks draw no progress.
    std::vector<Outcome> outcomes (files.size());
    BatchRunner checks ((int) files.size(), options.jobs);
    checks.run ([&] (int item, const BatchRunner::Progress&)
                {
                    outcomes[(size_t) item].error = failureOf ([&]
                                                               { renderer.checkFile (files[(size_t) item].input, files[(size_t) item].output); });
                    return ! outcomes[(size_t) item].error.has_value(); },
                false, [] {});

    // Walks the outcomes after run has returned, so failures are printed in input order, not in
    // the order the threads hit them.
    int failures = 0;
    for (const auto& outcome : outcomes)
        if (outcome.error)
        {
            std::cerr << "korvanta-render: " << outcome.error->message << '\n';
            ++failures;
        }

    if (failures == 0)
        return std::nullopt;

    std::cerr << "korvanta-render: nothing rendered: " << failures << " of " << files.size()
              << " inputs cannot be rendered (--keep-going renders the others)" << std::endl;
    return worstExitCode (outcomes);
}

/** Renders a batch's files on up to options.jobs threads, each through its own processor,
    with one progress bar for the whole batch; prints each file's line in input order. */
int renderBatch (const RenderOptions& options, const Renderer& renderer, const std::vector<BatchFile>& files)
{
    // Without --keep-going, one unreadable input or bad output place stops the run before any file
    // is written; with it, failures show up during rendering instead.
    if (! options.keepGoing)
        if (const auto failed = checkBatch (options, renderer, files))
            return *failed;

    std::vector<Outcome> outcomes (files.size());
    BatchRunner batch ((int) files.size(), options.jobs);
    ProgressBar bar (! options.quiet);
    // Lines are printed in input order: a file that finishes early waits until every earlier one
    // has finished.
    size_t nextToReport = 0;
    int numFailed = 0;

    // Passed to run as its progress callback. Suppose items 0 and 2 have finished but 1 has not:
    // this prints 0 and stops at 1. When 1 finishes, the next call prints 1 and then 2. Failed
    // items are only counted here, not printed.
    const auto report = [&]
    {
        for (; nextToReport < files.size() && batch.hasFinished ((int) nextToReport); ++nextToReport)
        {
            const auto& file = files[nextToReport];
            const auto& outcome = outcomes[nextToReport];

            if (outcome.error)
            {
                ++numFailed;
                continue; // listed at the end
            }

            // The bar is cleared before each result line so the line does not land after the bar's
            // text; the update below draws the bar again.
            bar.clear();
            if (! options.quiet)
                std::cout << resultLine (file.input, file.output, *outcome.summary) << std::endl;
            warnAboutShortfall (*outcome.summary);
            warnAboutClipping (file.output, *outcome.summary);
        }

        // For example "3/10 files, 1 failed".
        auto label = juce::String (nextToReport) + "/" + juce::String (files.size()) + " files";
        if (numFailed > 0)
            label << ", " << numFailed << " failed";
        bar.update (batch.overallProgress(), label);
    };

    // Each render gets this item's progress object and an empty plot file, so a batch never draws
    // plots. Returning false marks the item failed; the second argument is ! keepGoing, which per
    // the message below leaves later items unstarted after a failure.
    batch.run ([&] (int item, const BatchRunner::Progress& progress)
               {
                   auto& outcome = outcomes[(size_t) item];
                   const auto& file = files[(size_t) item];
                   outcome.error = failureOf ([&]
                                              { outcome.summary = renderer.renderFile (file.input, file.output, {}, progress); });
                   return ! outcome.error.has_value(); },
               ! options.keepGoing, report);
    // Clears the bar so the summary below starts on a clean line.
    bar.clear();

    if (numFailed == 0)
        return 0;

    // numNotStarted counts items BatchRunner never began; those are neither rendered nor failed.
    int numRendered = 0, numNotStarted = 0;
    for (size_t i = 0; i < files.size(); ++i)
    {
        numRendered += outcomes[i].summary.has_value() ? 1 : 0;
        numNotStarted += batch.hasStarted ((int) i) ? 0 : 1;
    }

    std::cerr << "korvanta-render: " << numRendered << " of " << files.size() << " files rendered; " << numFailed << " failed";
    if (numNotStarted > 0)
        std::cerr << ", " << numNotStarted << " not started after the failure (--keep-going renders the rest)";
    std::cerr << ":\n";

    // The failure messages follow the summary in input order.
    for (const auto& outcome : outcomes)
        if (outcome.error)
            std::cerr << "  " << outcome.error->message << '\n';

    std::cerr << std::flush;
    return worstExitCode (outcomes);
}

// Writes the dry demo signal, renders it to the wet file with its plot, and reports the numbers,
// all in the given folder.
int runDemo (const RenderOptions& options)
{
    const auto& dir = options.demoDir;

    // An existing folder is used as it is; one that cannot be created is a file error.
    if (! dir.isDirectory() && ! dir.createDirectory())
        throw RenderError { RenderError::file, "cannot create folder " + relativePath (dir) };

    const auto dry = dir.getChildFile ("demo-dry.wav");
    const auto wet = dir.getChildFile ("demo-korvanta.wav");
    const auto plot = dir.getChildFile ("demo-korvanta.png");

    Renderer::writeWavFile (DemoSignal::generate(), DemoSignal::kSampleRate, dry);

    // Music sits well below the default -6 dB thresholds, so the demo lowers them
    // and raises the ratios until every band works; any --set still comes after.
    // A preset sets every value itself, and the demo then plays it as it is.
    auto demoOptions = options;
    const auto& demoSettings = DemoSignal::settings();
    if (! options.presetValues)
        demoOptions.settings.insert (demoOptions.settings.begin(), demoSettings.begin(), demoSettings.end());

    // The renderer gets the demo's settings, while renderOne only reads quiet from the caller's
    // options.
    const Renderer renderer (demoOptions);
    const auto summary = renderOne (renderer, options, dry, wet, plot);

    if (! options.quiet)
    {
        // Any channel count other than two is reported as mono.
        std::cout << "Korvanta demo: " << juce::String ((double) summary.numFrames / summary.sampleRate, 1) << " s, "
                  << summary.sampleRate << " Hz, " << (summary.numChannels == 2 ? "stereo" : "mono") << '\n'
                  << "  input:  peak " << decibels (summary.inputPeak) << " dBFS, RMS " << decibels (summary.inputRms) << " dBFS\n"
                  << "  output: peak " << decibels (summary.outputPeak) << " dBFS, RMS " << decibels (summary.outputRms) << " dBFS\n"
                  << "  " << reductionLine (summary) << '\n'
                  << "  wrote " << relativePath (dry) << ", " << relativePath (wet) << ", " << relativePath (plot) << '\n';
    }

    return 0;
}

// Runs the actions in a fixed order: help and version first, then preset, listings, saving, and
// rendering last.
int run (const juce::StringArray& args)
{
    auto options = parseRenderOptions (args);

    if (options.help)
    {
        std::cout << renderUsage() << '\n';
        return 0;
    }

    if (options.version)
    {
        std::cout << "korvanta-render " << korvanta::identity::versionString << '\n';
        return 0;
    }

    // Resolved after help and version, so those still work with a bad --preset, and before
    // anything is listed or written, so an unknown preset fails with no output.
    resolvePreset (options);

    if (options.listPresets)
        listPresets();

    // --demo returns here: the settings-only actions below never run with it.
    if (options.demoDir != juce::File())
        return runDemo (options);

    // The settings alone, for --list-params and --save-state; each render makes its own processor.
    KorvantaAudioProcessor settings;
    // applySettings puts this processor in the state the options describe; the list, preset and
    // state-file actions below all read it.
    Renderer::applySettings (settings, options);

    if (options.listParams)
        listParameters (settings);

    if (options.savePresetName.isNotEmpty())
        savePreset (options, settings);

    if (options.saveStateFile != juce::File())
    {
        juce::MemoryBlock state;
        settings.getStateInformation (state);
        Renderer::writeFileAtomically (options.saveStateFile,
                                       [&] (juce::OutputStream& stream)
                                       { return stream.write (state.getData(), state.getSize()); });
    }

    // A run with only settings actions ends here with status 0.
    if (! options.rendersFiles())
        return 0;

    // The folder is made before any render, so a missing --out-dir is created rather than being an
    // error.
    if (options.outDir != juce::File() && ! options.outDir.isDirectory() && ! options.outDir.createDirectory())
        throw RenderError { RenderError::file, "cannot create folder " + relativePath (options.outDir) };

    const Renderer renderer (options);

    // Only several inputs form a batch; a single input with --out-dir takes the path below, so it
    // can still draw a plot.
    if (options.outDir != juce::File() && options.inputs.size() > 1)
    {
        std::vector<BatchFile> files;
        for (const auto& input : options.inputs)
            files.push_back ({ input, outputInDirectory (options.outDir, input) });

        return renderBatch (options, renderer, files);
    }

    // One file: rendered on this thread, with its plot if asked for.
    const auto& input = options.inputs.getFirst();
    // With --out-dir the output is named after the input inside it; otherwise it is the OUTPUT
    // given.
    const auto output = options.outDir != juce::File() ? outputInDirectory (options.outDir, input) : options.output;
    const auto summary = renderOne (renderer, options, input, output, options.plotFile);

    if (! options.quiet)
        std::cout << resultLine (input, output, summary) << '\n'
                  << "  " << reductionLine (summary) << '\n';

    warnAboutShortfall (summary);
    warnAboutClipping (output, summary);

    if (! options.quiet && options.plotFile != juce::File())
        std::cout << "plot: " << relativePath (options.plotFile) << '\n';

    return 0;
}
} // namespace

// Every exception ends as one "korvanta-render:" line and an exit status; bad_alloc is caught
// before std::exception, its base, so it gets its own message.
int main (int argc, char* argv[])
{
    // Fonts and the image renderer for the plot need JUCE running; no window is opened.
    const juce::ScopedJuceInitialiser_GUI juce;
    // Installed before any argument is read, so every file written later is covered.
    InterruptCleanup::install();

    try
    {
        juce::StringArray args;
        for (int i = 1; i < argc; ++i)
        {
            // A file name is taken as UTF-8; other bytes would turn into another name.
            if (! juce::CharPointer_UTF8::isValidString (argv[i], std::numeric_limits<int>::max()))
                throw RenderError { RenderError::usage, "argument " + juce::String (i) + " is not valid UTF-8; file names and texts are read as UTF-8" };

            // Only arguments that passed the UTF-8 check are converted.
            args.add (juce::String::fromUTF8 (argv[i]));
        }

        return run (args);
    }
    catch (const RenderError& error)
    {
        std::cerr << "korvanta-render: " << error.message << std::endl;
        // The error's own code: usage or file.
        return error.exitCode;
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "korvanta-render: out of memory" << std::endl;
        return RenderError::file;
    }
    catch (const std::exception& error)
    {
        std::cerr << "korvanta-render: " << error.what() << std::endl;
        return RenderError::file;
    }
    catch (...)
    {
        std::cerr << "korvanta-render: unknown failure" << std::endl;
        return RenderError::file;
    }
}
