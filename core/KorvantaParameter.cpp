#include "core/KorvantaParameter.h"

#include "core/KorvantaAudioProcessor.h"
#include "core/ParameterTable.h"

KorvantaParameter::KorvantaParameter (KorvantaAudioProcessor& owner, int indexInProcessor)
    : juce::AudioProcessorParameterWithID (juce::ParameterID { ParameterTable::nameOf (indexInProcessor), 1 },
                                           ParameterTable::nameOf (indexInProcessor)),
      processor (owner),
      index (indexInProcessor)
{
}

float KorvantaParameter::getValue() const
{
    return processor.getParameter (index);
}

void KorvantaParameter::setValue (float newValue)
{
    processor.setParameter (index, newValue);
}

float KorvantaParameter::getDefaultValue() const
{
    return ParameterTable::defaultValueOf (index);
}

juce::String KorvantaParameter::getText (float normalisedValue, int maximumLength) const
{
    const juce::String text = ParameterTable::textForStored (index, ParameterTable::toStored (index, normalisedValue));
    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
}

juce::String KorvantaParameter::getCurrentValueAsText() const
{
    return processor.getParameterText (index);
}

float KorvantaParameter::getValueForText (const juce::String& text) const
{
    return ParameterTable::normalisedForText (index, text).value_or (getValue());
}
