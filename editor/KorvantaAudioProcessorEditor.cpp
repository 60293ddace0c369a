#include "editor/KorvantaAudioProcessorEditor.h"

#include "core/KorvantaAudioProcessor.h"
#include "editor/KorvantaUI.h"

#include <KorvantaIdentity.h>

KorvantaAudioProcessorEditor::KorvantaAudioProcessorEditor (KorvantaAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
{
    setSize (korvanta::identity::editorWidth, korvanta::identity::editorHeight);

    panel = std::make_unique<KorvantaUI> (p);
    // Becoming visible starts the panel's refresh.
    panel->setVisible (true);
    addChildComponent (panel.get(), 0);
}

KorvantaAudioProcessorEditor::~KorvantaAudioProcessorEditor()
{
    panel.reset();
}

void KorvantaAudioProcessorEditor::paint (juce::Graphics&)
{
    // Nothing: the panel covers the whole editor.
}
