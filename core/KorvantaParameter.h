#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KorvantaAudioProcessor;

/** The host's view of one of the processor's 26 parameters. It holds no value of
    its own: reads and writes go through the processor's index interface, so host
    automation, the editor and the saved state all pass through the one setParameter
    that converts, recomputes and records the last change. Its ID is the parameter
    name, which hosts store in their projects. */
class KorvantaParameter final : public juce::AudioProcessorParameterWithID
{
public:
    KorvantaParameter (KorvantaAudioProcessor& owner, int parameterIndex);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    /** The processor's text of its field, which a position read back through the
        curve can miss: the constructed 0.3 s release reads "301 ms", its position 300. */
    juce::String getCurrentValueAsText() const override;
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override { return true; }

private:
    KorvantaAudioProcessor& processor;
    const int index;
};
