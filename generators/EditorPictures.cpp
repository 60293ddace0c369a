// korvanta-editor-pictures: draws the current build's editor into the README's pictures,
// with JUCE's software renderer and no display:
//   <folder>/editor.png      the whole editor at 100 %
//   <folder>/editor-200.png  the band section and the screen at 200 %, in the 2x pictures
// scripts/render-editor-pictures.sh runs it into docs/.
#include "core/KorvantaAudioProcessor.h"
#include "editor/KorvantaAudioProcessorEditor.h"
#include "editor/MainPanel.h"
#include "formats/PluginEntry.h"
#include "generators/PngFile.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: korvanta-editor-pictures <folder>" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    // The defaults with some drive, so the vent glows; no readout left on the screen.
    KorvantaPlugin processor;
    processor.getParameters()[ParameterTable::driveIndex]->setValue (0.5f);
    processor.setLastChangedParameter (-1);

    // At 100 %, whatever size the user of this machine has chosen for the editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* panel = dynamic_cast<MainPanel*> (editor->getChildComponent (0));
    panel->refreshControls();

    const auto whole = panel->createComponentSnapshot (panel->getLocalBounds());
    const auto crop = panel->createComponentSnapshot ({ 4, 40, 546, 258 }, true, 2.0f);

    const auto ok = writePng (whole, folder.getChildFile ("editor.png")) && writePng (crop, folder.getChildFile ("editor-200.png"));
    return ok ? 0 : 1;
}
