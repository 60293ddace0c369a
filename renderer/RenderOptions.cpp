/*
 * Turns the command-line arguments into a RenderOptions and checks them. parseRenderOptions walks
 * the arguments once: each "--" option goes to a small parser that throws a usage error on bad
 * text, and everything else is gathered as positional file names. Once the loop ends, it checks
 * how the options combine and fixes the inputs and the output. resolvePreset is a separate step,
 * run after parsing, that fills in the values and quality of a factory or user preset.
 * outputInDirectory names each batch output after its input, and the parser and the batch renderer
 * both rely on it.
 */
#include "renderer/RenderOptions.h"

#include "model/ParameterTable.h"
#include "core/UserPresetStore.h"
#include "model/QualityName.h"
#include "model/SettingText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
// Returned, not thrown, so each caller writes "throw usageError (...)".
RenderError usageError (const juce::String& message)
{
    return { RenderError::usage, message };
}

// A relative name is resolved against the working directory now, at parse time. An empty one is
// rejected, since it would name the working directory itself.
juce::File pathArgument (const juce::String& option, const juce::String& text)
{
    if (text.isEmpty())
        throw usageError (option + " needs a file name");

    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

/** The whole text as a finite number, or an error naming what was given. */
double parseNumber (const juce::String& what, const juce::String& text)
{
    // Trimmed first, then strtod must consume the whole text: "12" passes, "12ms" stops at 'm' and
    // fails, and "" fails. "1e999" sets ERANGE, which is why errno is cleared before the call.
    // "inf" and "nan" parse but fail isfinite.
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    errno = 0;
    const auto value = std::strtod (utf8.c_str(), &end);

    if (utf8.empty() || end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite (value))
        throw usageError (what + ": \"" + text + "\" is not a number");

    return value;
}

// Splits at the first '=', so "Drive=70%" gives the name "Drive" and the text "70%"; the name is
// trimmed and looked up in the parameter table. SettingText reads the value in that parameter's
// units, and its problem text becomes the usage message.
std::pair<int, float> parseSetting (const juce::String& text)
{
    if (! text.containsChar ('='))
        throw usageError ("--set needs NAME=VALUE, got \"" + text + "\"");

    const auto name = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto index = ParameterTable::indexOf (name.toStdString());

    if (index < 0)
        throw usageError ("unknown parameter \"" + name + "\" (--list-params shows the names)");

    const auto reading = SettingText::parse (index, text.fromFirstOccurrenceOf ("=", false, false).toStdString());

    if (! reading.value)
        throw usageError (juce::String (reading.problem));

    return { index, *reading.value };
}

int parseBand (const juce::String& text)
{
    const juce::StringArray names { "bass", "mid", "treble" };
    // Case is ignored, so "Bass" matches; the index is 0, 1 or 2 in the order bass, mid, treble.
    const auto band = names.indexOf (text.trim(), true);

    if (band < 0)
        throw usageError ("--solo takes bass, mid or treble, got \"" + text + "\"");

    return band;
}

int parseBlockSize (const juce::String& text)
{
    // "512" passes; "512.5" fails the whole-number test; "0" fails the range. "1e3" passes as
    // 1000, since strtod reads exponents.
    const auto value = parseNumber ("block size", text);

    if (value != std::floor (value))
        throw usageError ("block size must be a whole number, got \"" + text + "\"");

    if (value < 1.0 || value > (double) RenderOptions::kMaxBlockSize)
        throw usageError ("block size must lie between 1 and " + juce::String (RenderOptions::kMaxBlockSize) + ", got " + text.trim());

    return (int) value;
}

int parseJobs (const juce::String& text)
{
    // The same whole-number and range tests as the block size, reported in one message.
    const auto value = parseNumber ("--jobs", text);

    if (value != std::floor (value) || value < 1.0 || value > (double) RenderOptions::kMaxJobs)
        throw usageError ("--jobs takes a whole number from 1 to " + juce::String (RenderOptions::kMaxJobs) + ", got \"" + text.trim() + "\"");

    return (int) value;
}

Quality parseQuality (const juce::String& text)
{
    // An unrecognised name gives an empty optional and falls through to the usage error.
    if (const auto quality = QualityName::read (text.trim().toStdString()))
        return *quality;

    throw usageError ("--quality takes vintage or high, got \"" + text + "\"");
}

double parseWarmUp (const juce::String& text)
{
    // Fractional seconds are allowed, and 0 turns the warm-up off.
    const auto value = parseNumber ("warm-up", text);

    if (value < 0.0 || value > RenderOptions::kMaxWarmUpSeconds)
        throw usageError ("warm-up must lie between 0 and " + juce::String (RenderOptions::kMaxWarmUpSeconds) + " seconds, got " + text.trim());

    return value;
}
} // namespace

// The core count kept within 1..kMaxJobs: 8 cores give 8, and a machine with more than kMaxJobs
// cores gets kMaxJobs.
int RenderOptions::defaultJobs()
{
    return juce::jlimit (1, kMaxJobs, juce::SystemStats::getNumCpus());
}

// Later single-value options overwrite earlier ones, while --set and --solo accumulate in the
// order given.
RenderOptions parseRenderOptions (const juce::StringArray& args)
{
    RenderOptions options;
    juce::StringArray positional;
    bool outDirGiven = false, demoGiven = false;

    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];

        // A lone "--" ends the options: everything after it is a file name, even if it starts with
        // "-". A lone "-" is also a file name, and any other single-dash word is rejected.
        if (! arg.startsWith ("--") || arg == "--")
        {
            if (arg == "--")
            {
                for (++i; i < args.size(); ++i)
                    positional.add (args[i]);
                break;
            }

            if (arg.startsWith ("-") && arg.length() > 1)
                throw usageError ("unknown option " + arg + " (--help lists the options)");

            positional.add (arg);
            continue;
        }

        // Both "--opt value" and "--opt=value".
        auto name = arg.upToFirstOccurrenceOf ("=", false, false);
        juce::String inlineValue;
        // Only the first '=' splits, so "--set=Drive=70%" gives the value "Drive=70%".
        const bool hasInlineValue = arg.containsChar ('=');
        if (hasInlineValue)
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);

        // Takes the next argument only when called, so only options that read a value ever consume
        // one; a missing value at the end is a usage error.
        auto value = [&]() -> juce::String
        {
            if (hasInlineValue)
                return inlineValue;
            if (i + 1 >= args.size())
                throw usageError (name + " needs a value");
            return args[++i];
        };

        // Called by every flag, so "--quiet=1" is rejected instead of being taken as true.
        auto noValue = [&]
        {
            if (hasInlineValue)
                throw usageError (name + " takes no value");
        };

        if (name == "--set")
            options.settings.push_back (parseSetting (value()));
        else if (name == "--preset")
        {
            options.presetName = value().trim();
            if (options.presetName.isEmpty())
                throw usageError ("--preset needs a name (--list-presets shows them)");
        }
        else if (name == "--save-preset")
        {
            options.savePresetName = value();
            // The name is checked at parse time, so a bad name fails before any settings or files
            // are touched.
            if (const auto problem = UserPresetStore::problemWithName (options.savePresetName); problem.isNotEmpty())
                throw usageError (problem);
        }
        else if (name == "--overwrite")
        {
            noValue();
            options.overwritePreset = true;
        }
        else if (name == "--list-presets")
        {
            noValue();
            options.listPresets = true;
        }
        else if (name == "--solo")
            options.soloBands.push_back (parseBand (value()));
        else if (name == "--quality")
            options.quality = parseQuality (value());
        else if (name == "--block")
            options.blockSize = parseBlockSize (value());
        else if (name == "--jobs")
            options.jobs = parseJobs (value());
        else if (name == "--keep-going")
        {
            noValue();
            options.keepGoing = true;
        }
        else if (name == "--warm-up")
            options.warmUpSeconds = parseWarmUp (value());
        else if (name == "--state")
            options.stateFile = pathArgument (name, value());
        else if (name == "--save-state")
            options.saveStateFile = pathArgument (name, value());
        else if (name == "--plot")
            options.plotFile = pathArgument (name, value());
        else if (name == "--out-dir")
        {
            options.outDir = pathArgument (name, value());
            outDirGiven = true;
        }
        else if (name == "--demo")
        {
            options.demoDir = pathArgument (name, value());
            demoGiven = true;
        }
        else if (name == "--list-params")
        {
            noValue();
            options.listParams = true;
        }
        else if (name == "--quiet")
        {
            noValue();
            options.quiet = true;
        }
        else if (name == "--help")
        {
            noValue();
            options.help = true;
        }
        else if (name == "--version")
        {
            noValue();
            options.version = true;
        }
        else
            throw usageError ("unknown option " + name + " (--help lists the options)");
    }

    // Help and version skip every check below. An unknown option or a bad value earlier in the
    // loop still throws.
    if (options.help || options.version)
        return options;

    // The two sources would overwrite each other entirely, so giving both is refused instead of
    // letting one win silently.
    if (options.presetName.isNotEmpty() && options.stateFile != juce::File())
        throw usageError ("--preset and --state both set every value: give one of them");

    if (options.overwritePreset && options.savePresetName.isEmpty())
        throw usageError ("--overwrite goes with --save-preset");

    auto toFile = [] (const juce::String& text)
    { return juce::File::getCurrentWorkingDirectory().getChildFile (text); };

    // An empty argument, e.g. "" from the shell, would resolve to the working directory itself.
    for (const auto& p : positional)
        if (p.isEmpty())
            throw usageError ("an empty file name was given");

    // The demo returns before any input is gathered, so options.inputs stays empty.
    if (demoGiven)
    {
        if (outDirGiven || ! positional.isEmpty())
            throw usageError ("--demo takes no input or output files");
        if (options.plotFile != juce::File())
            throw usageError ("--demo writes its own plot; leave out --plot");
        return options;
    }

    if (outDirGiven)
    {
        if (positional.isEmpty())
            throw usageError ("--out-dir needs at least one INPUT");

        // Each input is checked against its own output and against earlier inputs' outputs:
        // "a.wav" and "sub/a.wav" both map to DIR/a.wav, and so do "a.ogg" and "a.wav".
        for (const auto& p : positional)
        {
            const auto input = toFile (p);
            const auto output = outputInDirectory (options.outDir, input);

            // This happens when an input already lies in DIR with a writable extension.
            if (output == input)
                throw usageError ("OUTPUT would be the same file as INPUT: " + p + " (choose another --out-dir)");

            for (const auto& earlier : options.inputs)
                if (outputInDirectory (options.outDir, earlier) == output)
                    throw usageError ("two inputs would both write " + output.getFullPathName());

            options.inputs.add (input);
        }

        // A single input with --out-dir still accepts --plot.
        if (options.plotFile != juce::File() && options.inputs.size() > 1)
            throw usageError ("--plot draws one render; give a single INPUT with it");

        return options;
    }

    // With no files, the run is valid only when a listing or saving action was asked for.
    if (positional.isEmpty())
    {
        if (options.listParams || options.listPresets || options.saveStateFile != juce::File() || options.savePresetName.isNotEmpty())
            return options;
        throw usageError ("no INPUT and OUTPUT given (--help shows the usage)");
    }

    // Exactly two file names: one is taken as a missing OUTPUT, three or more as too many.
    if (positional.size() != 2)
        throw usageError (positional.size() == 1 ? juce::String ("no OUTPUT given after INPUT")
                                                 : "too many files: give INPUT OUTPUT, or --out-dir DIR INPUT...");

    options.inputs.add (toFile (positional[0]));
    options.output = toFile (positional[1]);

    // Checked here only for the two-file form; outputInDirectory always gives a batch output a
    // writable extension.
    if (! isWritableAudioExtension (options.output))
        throw usageError ("OUTPUT must end in .wav, .flac or .aiff: " + positional[1]);

    if (options.output == options.inputs.getFirst())
        throw usageError ("OUTPUT is the same file as INPUT: " + positional[1]);

    return options;
}

// Factory presets are looked up first, so a factory name shadows a user preset of the same name.
// Factory presets always use vintage quality, while a user preset brings the quality it was saved
// with.
void resolvePreset (RenderOptions& options)
{
    if (options.presetName.isEmpty())
        return;

    if (const auto* factory = FactoryPresets::find (options.presetName.toStdString()))
    {
        options.presetValues = factory->values;
        options.presetQuality = Quality::vintage;
        return;
    }

    const UserPresetStore store;
    juce::String error;

    if (const auto user = store.load (options.presetName, error))
    {
        options.presetValues = user->values;
        options.presetQuality = user->quality;
        return;
    }

    // A file that is there but does not read is a file problem; a name that matches nothing is usage.
    if (error.startsWith ("There is no preset"))
        throw usageError ("unknown preset \"" + options.presetName + "\" (--list-presets shows them)");

    // Any other load failure is a file error, so the exit status is 1.
    throw RenderError { RenderError::file, error };
}

bool isWritableAudioExtension (const juce::File& file)
{
    // "aif" is accepted alongside "aiff"; the comparison is JUCE's hasFileExtension with a
    // semicolon list.
    return file.hasFileExtension ("wav;flac;aiff;aif");
}

juce::File outputInDirectory (const juce::File& dir, const juce::File& input)
{
    // "song.flac" keeps its name, "DIR/song.flac"; "song.ogg" becomes "DIR/song.wav".
    if (isWritableAudioExtension (input))
        return dir.getChildFile (input.getFileName());

    return dir.getChildFile (input.getFileNameWithoutExtension() + ".wav");
}

juce::String renderUsage()
{
    // Built at each call, so the user preset folder and the default job count shown are this
    // machine's.
    return R"(Usage:
  korvanta-render [options] INPUT OUTPUT
  korvanta-render [options] --out-dir DIR INPUT...
  korvanta-render [options] --list-params | --save-state FILE | --save-preset NAME
  korvanta-render --list-presets
  korvanta-render --demo DIR

Renders audio files through the Korvanta processor in host-sized blocks.
INPUT may be WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo. OUTPUT's extension
picks the format: .wav (32-bit float), .flac (24-bit), .aiff (24-bit). With
--out-dir each result keeps its input's file name (Ogg inputs become .wav).

Options:
  --set NAME=VALUE   set a parameter (repeatable), in the units its knob shows
                     (BassThreshold=-12dB, Drive=70%, BassRatio=4:1,
                     BassAttack=10ms, Tape=off; a space before the unit and
                     any case are fine) or as a plain normalised number from
                     0 to 1 (Drive=0.7); --list-params shows each range
  --preset NAME      start from a factory or user preset (by name, any case);
                     any --set comes after it
  --list-presets     list the factory presets with what each does, then the
                     user's presets (in )" +
           UserPresetStore::defaultFolder().getFullPathName() + R"()
  --save-preset NAME save the settings as a user preset of that name
  --overwrite        with --save-preset: replace a user preset of that name
  --solo BAND        solo bass, mid or treble (repeatable)
  --quality MODE     vintage (the original sound, the default) or high (clean:
                     no aliasing, gliding settings); over the mode a --state
                     file or user preset was saved in
  --block N          block size in samples, 1 to 65536 (default 512)
  --warm-up SECONDS  run this much silence through first, as a host does before
                     playback, so the detectors start settled (default 1;
                     0 starts cold; up to 600)
  --state FILE       load a saved-state block first, then apply any --set
  --save-state FILE  write the saved-state block after the settings are applied
  --list-params      list index, name, default and value (normalised), display
                     text and range in the knob's units per parameter, then
                     the quality mode on a line of its own
  --plot FILE.png    draw band levels and gain reduction over the whole render
  --out-dir DIR      render several inputs into DIR; every input is checked
                     before any is rendered, and nothing is written if one fails
  --keep-going       with --out-dir: render every input that can be, then list
                     the failures (exit status 1)
  --jobs N           render up to N files of an --out-dir batch at once, each
                     by its own processor (default: the number of cores, here
                     )" +
           juce::String (RenderOptions::defaultJobs()) + R"(; up to )" + juce::String (RenderOptions::kMaxJobs) + R"(); the results do not depend on N
  --demo DIR         render the built-in demo into DIR
  --quiet            print nothing but errors and warnings
  --help, --version

FLAC and AIFF hold samples up to full scale only: a render that goes beyond is
clipped there, and a warning says how much, with the Level that avoids it.

Exit status: 0 on success, 2 for bad usage, 1 for file problems.)";
}
