// Runs the processor in-process, as the plug-in binaries run it, over the shared
// test signal and writes the output as raw floats, channel after channel. The
// hosting tests compare the hosted binaries against these files.
//
// Usage: KorvantaReferenceRender <output file> <channels> [index=value ...]
//        KorvantaReferenceRender --cases <folder>
//        KorvantaReferenceRender --editor <file>
//        KorvantaReferenceRender --presets <file>
// The second form writes every settings case and the automation case in stereo,
// as <folder>/<case>-2.raw and <folder>/Automated-2.raw. The third draws the editor
// at the editor settings: width, height, the number of knobs and each knob's x, y,
// width and height (32-bit integers), then the ARGB pixels row by row. The fourth
// writes each factory preset's name and 26 normalised values as a line (see writePresets).

#include "core/FactoryPresets.h"
#include "core/KorvantaAudioProcessor.h"
#include "core/SavedState.h"
#include "tests/hosting/TestSignal.h"

#include "editor/KorvantaUI.h"
#include "editor/VKTSlider.h"

#include <cstdio>
#include <cstdlib>

namespace
{
using namespace korvanta::hosting;

void apply (KorvantaAudioProcessor& processor, const Settings& settings)
{
    for (const auto& [index, value] : settings)
        processor.setParameter (index, value);
}

/** The processed test signal; `later` is applied before block `atBlock` (none if negative). */
std::vector<float> render (int numChannels, const Settings& settings, int atBlock = -1, const Settings& later = {})
{
    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    KorvantaAudioProcessor processor;
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);

    if (! processor.setBusesLayout (buses))
        return {};

    processor.prepareToPlay (kSampleRate, kBlockSize);
    apply (processor, settings);

    auto samples = makeTestSignal (numChannels, kNumSamples);
    juce::AudioBuffer<float> block (numChannels, kBlockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < kNumSamples; start += kBlockSize)
    {
        if (start / kBlockSize == atBlock)
            apply (processor, later);

        for (int c = 0; c < numChannels; ++c)
            block.copyFrom (c, 0, samples.data() + c * kNumSamples + start, kBlockSize);

        processor.processBlock (block, midi);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::copy (samples.data() + c * kNumSamples + start, block.getReadPointer (c), kBlockSize);
    }

    processor.releaseResources();
    return samples;
}

bool write (const juce::File& file, const std::vector<float>& samples)
{
    return ! samples.empty() && file.replaceWithData (samples.data(), samples.size() * sizeof (float));
}

/** The editor's picture at the editor settings, and where its knobs are. */
bool writeEditor (const juce::File& file)
{
    KorvantaAudioProcessor processor;
    apply (processor, editorSettings());
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    // The panel follows the processor on a timer; one tick, as in a host.
    juce::Array<juce::Rectangle<int>> knobs;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& component)
    {
        for (auto* child : component.getChildren())
        {
            if (auto* panel = dynamic_cast<KorvantaUI*> (child))
                panel->refreshControls();
            if (dynamic_cast<VKTSlider*> (child) != nullptr)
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
            text << juce::String::formatted ("%.9g ", (double) processor.getParameter (i));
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
        std::fprintf (stderr, "usage: %s <output file> <channels> [index=value ...]\n       %s --cases <folder>\n       %s --editor <file>\n       %s --presets <file>\n", argv[0], argv[0], argv[0], argv[0]);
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

    if (juce::String (argv[1]) == "--editor")
        return writeEditor (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])) ? 0 : 1;

    if (juce::String (argv[1]) == "--presets")
        return writePresets (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])) ? 0 : 1;

    const juce::File output { juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]) };
    return write (output, render (std::atoi (argv[2]), parseSettings (argc, argv, 3))) ? 0 : 1;
}
