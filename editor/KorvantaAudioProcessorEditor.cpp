#include "editor/KorvantaAudioProcessorEditor.h"

#include "core/KorvantaAudioProcessor.h"

#include <KorvantaIdentity.h>

KorvantaAudioProcessorEditor::KorvantaAudioProcessorEditor (KorvantaAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
{
    setSize (korvanta::identity::editorWidth, korvanta::identity::editorHeight);
}

KorvantaAudioProcessorEditor::~KorvantaAudioProcessorEditor() = default;

void KorvantaAudioProcessorEditor::paint (juce::Graphics&)
{
}
