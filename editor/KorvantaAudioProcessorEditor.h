#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class KorvantaAudioProcessor;
class KorvantaUI;

/** The editor shell: a fixed 1214 x 334 window content that holds the main panel.
    The panel covers it completely and does all the work. */
class KorvantaAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit KorvantaAudioProcessorEditor (KorvantaAudioProcessor& processor);
    ~KorvantaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<KorvantaUI> panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvantaAudioProcessorEditor)
};
