// korvanta-render: renders audio files through the Korvanta processor offline,
// and renders the built-in demo.
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "KorvantaIdentity.h"
#include "dsp/PortableMaths.h"
#include "tools/DemoSignal.h"
#include "tools/InterruptCleanup.h"
#include "tools/RenderOptions.h"
#include "tools/Renderer.h"

#include <cmath>
#include <iostream>
#include <new>
#include <unistd.h>

namespace
{
/** A one-line bar on stderr, only when stderr is a terminal. */
class ProgressBar
{
public:
    // Drawing is on only when asked and when stderr is a terminal, so redirected error output
    // never collects carriage returns and escape codes.
    ProgressBar (const juce::String& label, bool enabled)
        : name (label), active (enabled && isatty (STDERR_FILENO) != 0)
    {
    }

    ~ProgressBar()
    {
        // lastPercent stays -1 until update draws once, so a bar that never drew leaves the line
        // alone; otherwise the carriage return and erase-to-end-of-line sequence wipe the bar.
        if (active && lastPercent >= 0)
            std::cerr << "\r\033[K" << std::flush; // leave the terminal clean
    }

    void update (double fraction)
    {
        if (! active)
            return;

        // The fraction is truncated, then clamped to 0..100, so 0.999 shows 99 and 1.2 shows 100;
        // repeated calls within one whole percent return before writing anything.
        const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
        if (percent == lastPercent)
            return;

        lastPercent = percent;
        constexpr int width = 30;
        // With a width of 30, 50% fills 15 cells and pads 15 spaces; the leading carriage return
        // redraws over the previous bar.
        const auto filled = percent * width / 100;
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), ' ') << "] "
                  << percent << "% " << name << std::flush;
    }

private:
    juce::String name;
    bool active;
    int lastPercent = -1;
};

juce::String decibels (double gain)
{
    // The negated comparison sends NaN, zero and negative gains, which have no finite decibel
    // value, to -inf.
    if (! (gain > 0.0))
        return "-inf";
    return juce::String (portable::decibels (gain), 1);
}

juce::String relativePath (const juce::File& file)
{
    const auto relative = file.getRelativePathFrom (juce::File::getCurrentWorkingDirectory());
    // A file outside the working directory would come out as a ../ path, so it is shown in full
    // instead.
    return relative.startsWith ("..") ? file.getFullPathName() : relative;
}

void listParameters (KorvantaAudioProcessor& processor)
{
    for (int i = 0; i < processor.getNumParameters(); ++i)
        std::cout << i << '\t' << processor.getParameterName (i) << '\t'
                  << juce::String (processor.getParameterDefaultValue (i), 6) << '\t'
                  << juce::String (processor.getParameter (i), 6) << '\t'
                  << processor.getParameterText (i) << '\n';
}

RenderSummary renderOne (const Renderer& renderer, const RenderOptions& options, const juce::File& input,
                         const juce::File& output, const juce::File& plot)
{
    // One bar per file: it is destroyed when renderOne returns, so the bar is cleared before the
    // caller prints that file's summary.
    ProgressBar bar (input.getFileName(), ! options.quiet);
    return renderer.renderFile (input, output, plot, [&bar] (double fraction)
                                { bar.update (fraction); });
}

int runDemo (const RenderOptions& options)
{
    const auto& dir = options.demoDir;

    // An existing folder is used as it is; only a missing one that cannot be created stops the
    // demo.
    if (! dir.isDirectory() && ! dir.createDirectory())
        throw RenderError { RenderError::file, "cannot create folder " + relativePath (dir) };

    const auto dry = dir.getChildFile ("demo-dry.wav");
    const auto wet = dir.getChildFile ("demo-korvanta.wav");
    const auto plot = dir.getChildFile ("demo-korvanta.png");

    // The generated signal is written first, as it is the input file the render then reads.
    Renderer::writeWavFile (DemoSignal::generate(), DemoSignal::kSampleRate, dry);

    // Music sits well below the default -6 dB thresholds, so the demo lowers them
    // and raises the ratios until every band works; any --set still comes after.
    auto demoOptions = options;
    const auto& demoSettings = DemoSignal::settings();
    demoOptions.settings.insert (demoOptions.settings.begin(), demoSettings.begin(), demoSettings.end());

    const Renderer renderer (demoOptions);
    // The renderer gets demoOptions with the demo settings, while the bar's quiet flag is read
    // from options; the copy leaves quiet unchanged.
    const auto summary = renderOne (renderer, options, dry, wet, plot);

    if (! options.quiet)
    {
        // Length is frames over rate, e.g. 441000 frames at 44100 Hz prints 10.0 s; gain reduction
        // negates each band's smallest gain in decibels, so 0.5 prints 6.0 dB.
        std::cout << "Korvanta demo: " << juce::String ((double) summary.numFrames / summary.sampleRate, 1) << " s, "
                  << summary.sampleRate << " Hz, " << (summary.numChannels == 2 ? "stereo" : "mono") << '\n'
                  << "  input:  peak " << decibels (summary.inputPeak) << " dBFS, RMS " << decibels (summary.inputRms) << " dBFS\n"
                  << "  output: peak " << decibels (summary.outputPeak) << " dBFS, RMS " << decibels (summary.outputRms) << " dBFS\n"
                  << "  most gain reduction: bass " << juce::String (-portable::decibels (summary.minimumGain[0]), 1)
                  << " dB, mid " << juce::String (-portable::decibels (summary.minimumGain[1]), 1)
                  << " dB, treble " << juce::String (-portable::decibels (summary.minimumGain[2]), 1) << " dB\n"
                  << "  wrote " << relativePath (dry) << ", " << relativePath (wet) << ", " << relativePath (plot) << '\n';
    }

    return 0;
}

int run (const juce::StringArray& args)
{
    const auto options = parseRenderOptions (args);

    // Help and version are answered before any file is touched or any processor built.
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

    // A demo folder takes over the run: inputs, --list-params and --save-state are not handled on
    // that path.
    if (options.demoDir != juce::File())
        return runDemo (options);

    // The settings alone, for --list-params and --save-state; each render makes its own processor.
    KorvantaAudioProcessor settings;
    Renderer::applySettings (settings, options);

    if (options.listParams)
        listParameters (settings);

    if (options.saveStateFile != juce::File())
    {
        juce::MemoryBlock state;
        settings.getStateInformation (state);
        Renderer::writeFileAtomically (options.saveStateFile,
                                       [&] (juce::OutputStream& stream)
                                       { return stream.write (state.getData(), state.getSize()); });
    }

    // Listing parameters or saving state alone is a complete run; nothing further happens unless
    // rendersFiles says so.
    if (! options.rendersFiles())
        return 0;

    if (options.outDir != juce::File() && ! options.outDir.isDirectory() && ! options.outDir.createDirectory())
        throw RenderError { RenderError::file, "cannot create folder " + relativePath (options.outDir) };

    const Renderer renderer (options);

    for (const auto& input : options.inputs)
    {
        // With an output folder each input gets its own name from outputInDirectory; without one,
        // every input is written to options.output.
        const auto output = options.outDir != juce::File() ? outputInDirectory (options.outDir, input) : options.output;

        // Checked before renderOne, so no byte is written to a file that is also the input.
        if (output == input)
            throw RenderError { RenderError::usage, "OUTPUT is the same file as INPUT: " + relativePath (input) };

        const auto summary = renderOne (renderer, options, input, output, options.plotFile);

        // Said even when quiet: the output is shorter than the input promised.
        if (summary.shortfall.isNotEmpty())
            std::cerr << "korvanta-render: " << summary.shortfall << std::endl;

        if (! options.quiet)
            std::cout << relativePath (input) << " -> " << relativePath (output) << ": "
                      << juce::String ((double) summary.numFrames / summary.sampleRate, 2)
                      << (summary.shortfall.isNotEmpty() ? " s (the file ends early), peak " : " s, peak ")
                      << decibels (summary.inputPeak) << " -> " << decibels (summary.outputPeak) << " dBFS, RMS "
                      << decibels (summary.inputRms) << " -> " << decibels (summary.outputRms) << " dBFS\n";
    }

    // Every input was rendered with the same options.plotFile, so its path is printed once after
    // the loop.
    if (! options.quiet && options.plotFile != juce::File())
        std::cout << "plot: " << relativePath (options.plotFile) << '\n';

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Fonts and the image renderer for the plot need JUCE running; no window is opened.
    const juce::ScopedJuceInitialiser_GUI juce;
    // Handlers go in before any arguments are read or files written, so every Guard taken later is
    // covered.
    InterruptCleanup::install();

    juce::StringArray args;
    // Index 0, the program's own name, is skipped; arguments are decoded as UTF-8.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const RenderError& error)
    {
        std::cerr << "korvanta-render: " << error.message << std::endl;
        // A RenderError carries its own exit code, e.g. usage or file, which becomes the program's
        // status.
        return error.exitCode;
    }
    catch (const std::bad_alloc&)
    {
        // bad_alloc is caught ahead of std::exception, from which it derives, so it gets its own
        // message; both end with the file error's code.
        std::cerr << "korvanta-render: out of memory" << std::endl;
        return RenderError::file;
    }
    catch (const std::exception& error)
    {
        std::cerr << "korvanta-render: " << error.what() << std::endl;
        return RenderError::file;
    }
}
