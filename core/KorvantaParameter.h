#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KorvantaAudioProcessor;

/** The host's view of one of the processor's 26 parameters: its name, which is also
    its ID (hosts store it in their projects), default, texts and the reading of typed
    texts, all from the parameter table (model/ParameterTable.h). The value itself is
    the processor's, stored atomically as the signal path uses it, so host automation,
    the editor and the saved state all pass through the one store that converts,
    counts the changes to recompute and records the last change. */
class KorvantaParameter final : public juce::AudioProcessorParameterWithID
{
public:
    KorvantaParameter (KorvantaAudioProcessor& owner, int parameterIndex);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    /** The text of the stored value, which a position read back through the curve can
        miss: the constructed 0.3 s release reads "301 ms", its position 300. */
    juce::String getCurrentValueAsText() const override;
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override { return true; }

private:
    KorvantaAudioProcessor& processor;
    const int index;
};
