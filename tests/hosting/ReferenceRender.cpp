// Runs the processor in-process, as the plug-in binaries run it, over the shared
// test signal and writes the output as raw floats, channel after channel. The
// hosting tests compare the hosted binaries against these files.
//
// Usage: KorvantaReferenceRender <output file> <channels> [index=value ...]
//        KorvantaReferenceRender --cases <folder>
//        KorvantaReferenceRender --boundary <folder>
//        KorvantaReferenceRender --editor <file>
//        KorvantaReferenceRender --presets <file>
// The second form writes every settings case and the automation case in stereo,
// as <folder>/<case>-2.raw and <folder>/Automated-2.raw. The next renders a stereo signal
// that takes the signal path through the smallest normal floats and the subnormal ones
// (see boundarySignal) with each boundary case, as <folder>/<case>-boundary.raw. The next draws the editor
// at the editor settings: width, height, the number of knobs and each knob's x, y,
// width and height (32-bit integers), then the ARGB pixels row by row. The fourth
// writes each factory preset's name and 26 normalised values as a line (see writePresets).

#include "model/FactoryPresets.h"
#include "core/KorvantaAudioProcessor.h"
#include "core/SavedState.h"
#include "tests/hosting/TestSignal.h"

#include "editor/MainPanel.h"
#include "editor/ImageKnob.h"
#include "formats/PluginEntry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
using namespace korvanta::hosting;

void apply (KorvantaAudioProcessor& processor, const Settings& settings)
{
    for (const auto& [index, value] : settings)
        processor.parameter (index).setValue (value);
}

/** The input processed; `later` is applied before block `atBlock` (none if negative). */
std::vector<float> render (std::vector<float> samples, int numChannels, const Settings& settings, int atBlock = -1, const Settings& later = {})
{
    const auto numSamples = (int) samples.size() / numChannels;
    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    KorvantaAudioProcessor processor;
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);

    if (! processor.setBusesLayout (buses))
        return {};

    processor.prepareToPlay (kSampleRate, kBlockSize);
    apply (processor, settings);

    juce::AudioBuffer<float> block (numChannels, kBlockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += kBlockSize)
    {
        if (start / kBlockSize == atBlock)
            apply (processor, later);

        for (int c = 0; c < numChannels; ++c)
            block.copyFrom (c, 0, samples.data() + c * numSamples + start, kBlockSize);

        processor.processBlock (block, midi);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::copy (samples.data() + c * numSamples + start, block.getReadPointer (c), kBlockSize);
    }

    processor.releaseResources();
    return samples;
}

std::vector<float> render (int numChannels, const Settings& settings, int atBlock = -1, const Settings& later = {})
{
    return render (makeTestSignal (numChannels, kNumSamples), numChannels, settings, atBlock, later);
}

/** Three seconds of stereo that take every stage through the smallest normal floats and
    the subnormal ones, made of integers, powers of two and correctly rounded operations,
    so every machine feeds the very same bits: a triangle that halves every 160
    samples until it reaches zero, a loud burst followed by silence in which the
    detectors and filters decay, then tiny values around the smallest normal float
    (FLT_MIN, the largest and smallest subnormals, odd multiples in between), then
    silence again. Machines that flush subnormals differently, or snap filter states to
    zero differently, give different samples here. */
std::vector<float> boundarySignal()
{
    constexpr int kLength = 563 * kBlockSize, kDecayEnd = 24000, kBurstEnd = 28800, kTinyStart = 48000, kTinyEnd = 96000;
    std::vector<float> samples (2 * (size_t) kLength);

    for (int c = 0; c < 2; ++c)
    {
        const int period = c == 0 ? 200 : 146;

        for (int i = 0; i < kLength; ++i)
        {
            const int phase = i % period, triangle = phase < period / 2 ? 4 * phase - period : 3 * period - 4 * phase;
            float value = 0.0f;

            if (i < kDecayEnd)
                value = std::ldexp ((float) triangle / (float) period, -(i / 160));
            else if (i < kBurstEnd)
                value = (i / 50) % 2 == 0 ? 0.9f : -0.9f;
            else if (i >= kTinyStart && i < kTinyEnd)
            {
                const int k = i - kTinyStart;
                const float sign = (k / 3 + c) % 2 == 0 ? 1.0f : -1.0f;
                switch (k % 6)
                {
                    case 0: value = std::numeric_limits<float>::min(); break; // 2^-126
                    case 1: value = std::ldexp ((float) ((1 << 23) - 1), -149); break; // the largest subnormal
                    case 2: value = std::ldexp (1.0f, -149); break; // the smallest
                    case 3: value = std::ldexp ((float) ((1 << 24) - 1 - 2 * (k % 4096)), -150 + k % 40); break;
                    case 4: value = std::ldexp ((float) ((1 << 23) + 1), -149); break; // just above FLT_MIN
                    default: value = std::ldexp ((float) (2 * (k % 65536) + 1), -149 + k % 24); break;
                }
                value *= sign;
            }

            samples[(size_t) (c * kLength + i)] = value;
        }
    }

    return samples;
}

/** The settings the boundary signal is rendered with: the defaults, the driven case of the
    hosting comparisons, every band squashed hard and fast with the tape on, a very low
    Level, which scales everything the bands give into the smallest floats, and neither
    Shape nor tape, whose offsets and tails would otherwise swamp the tiny values. */
const std::vector<SettingsCase>& boundaryCases()
{
    static const std::vector<SettingsCase> cases {
        { "Defaults", {} },
        { "Driven", settingsCases()[1].settings },
        { "Squashed", { { 2, 1.0f }, { 3, 0.0f }, { 4, 0.0f }, { 5, 0.0f }, { 6, 1.0f }, { 8, 1.0f }, { 9, 0.0f }, { 10, 0.0f }, { 11, 0.0f }, { 12, 1.0f }, { 14, 1.0f }, { 15, 0.0f }, { 16, 0.0f }, { 17, 0.0f }, { 18, 1.0f }, { 20, 1.0f }, { 21, 1.0f }, { 23, 1.0f }, { 25, 1.0f } } },
        { "Quiet", { { 20, 0.7f }, { 21, 0.4f }, { 23, 1.0f }, { 25, 0.01f } } },
        // Without Shape's offset and the tape, the tiny input reaches the output as it is.
        { "Clean", { { 20, 0.0f }, { 21, 0.0f }, { 23, 0.0f }, { 25, 1.0f } } },
    };
    return cases;
}

bool write (const juce::File& file, const std::vector<float>& samples)
{
    return ! samples.empty() && file.replaceWithData (samples.data(), samples.size() * sizeof (float));
}

/** The editor's picture at the editor settings, and where its knobs are. */
bool writeEditor (const juce::File& file)
{
    KorvantaPlugin plugin;
    KorvantaAudioProcessor& processor = plugin;
    apply (processor, editorSettings());
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    // The panel follows the processor on a timer; one tick, as in a host.
    juce::Array<juce::Rectangle<int>> knobs;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& component)
    {
        for (auto* child : component.getChildren())
        {
            if (auto* panel = dynamic_cast<MainPanel*> (child))
                panel->refreshControls();
            if (dynamic_cast<ImageKnob*> (child) != nullptr)
                knobs.add (editor->getLocalArea (&component, child->getBounds()));
            visit (*child);
        }
    };
    visit (*editor);
    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds());

    juce::MemoryOutputStream out;
    for (const int value : { picture.getWidth(), picture.getHeight(), knobs.size() })
        out.writeInt (value);
    for (const auto& knob : knobs)
        for (const int value : { knob.getX(), knob.getY(), knob.getWidth(), knob.getHeight() })
            out.writeInt (value);

    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            out.writeInt ((int) pixels.getPixelColour (x, y).getARGB());

    return ! knobs.isEmpty() && file.replaceWithData (out.getData(), out.getDataSize());
}

/** Each factory preset as a line: its name, its values as the table holds them, and its
    values as the processor holds them once it has loaded the preset's saved state (which
    keeps each value to within 1e-6), all separated by tabs, each value in full precision. */
bool writePresets (const juce::File& file)
{
    juce::String text;
    for (const auto& preset : FactoryPresets::all())
    {
        KorvantaAudioProcessor processor;
        const auto state = SavedState::write (preset.values);
        processor.setStateInformation (state.getData(), (int) state.getSize());

        text << preset.name << '\t';
        for (const auto value : preset.values)
            text << juce::String::formatted ("%.9g ", (double) value);
        text << '\t';
        for (int i = 0; i < ParameterTable::kNumParameters; ++i)
            text << juce::String::formatted ("%.9g ", (double) processor.parameter (i).getValue());
        text << '\n';
    }
    return file.replaceWithText (text, false, false, "\n");
}

Settings parseSettings (int argc, char** argv, int first)
{
    Settings settings;

    for (int i = first; i < argc; ++i)
    {
        const auto argument = juce::String (argv[i]);
        settings.emplace_back (argument.upToFirstOccurrenceOf ("=", false, false).getIntValue(),
                               argument.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
    }

    return settings;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <output file> <channels> [index=value ...]\n       %s --cases <folder>\n       %s --boundary <folder>\n       %s --editor <file>\n       %s --presets <file>\n", argv[0], argv[0], argv[0], argv[0], argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;

    if (juce::String (argv[1]) == "--cases")
    {
        const juce::File folder { juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]) };

        if (! folder.createDirectory())
            return 1;

        for (const auto& settingsCase : settingsCases())
            if (! write (folder.getChildFile (juce::String (settingsCase.name) + "-2.raw"), render (2, settingsCase.settings)))
                return 1;

        const auto& automation = automationCase();
        return write (folder.getChildFile ("Automated-2.raw"), render (2, {}, automation.atBlock, automation.later)) ? 0 : 1;
    }

    if (juce::String (argv[1]) == "--boundary")
    {
        const juce::File folder { juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]) };

        if (! folder.createDirectory())
            return 1;

        for (const auto& boundaryCase : boundaryCases())
            if (! write (folder.getChildFile (juce::String (boundaryCase.name) + "-boundary.raw"), render (boundarySignal(), 2, boundaryCase.settings)))
                return 1;

        return 0;
    }

    if (juce::String (argv[1]) == "--editor")
        return writeEditor (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])) ? 0 : 1;

    if (juce::String (argv[1]) == "--presets")
        return writePresets (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])) ? 0 : 1;

    const juce::File output { juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]) };
    return write (output, render (std::atoi (argv[2]), parseSettings (argc, argv, 3))) ? 0 : 1;
}
