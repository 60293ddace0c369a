#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KorvantaAudioProcessor;

/** The editor shell: a fixed 1214 x 334 window content. */
class KorvantaAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit KorvantaAudioProcessorEditor (KorvantaAudioProcessor& processor);
    ~KorvantaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
};
