/*
 * Presents one of the processor's parameters to the host without holding a value of its own. Each
 * query goes to the parameter table or to the processor's store by index. getValue turns the
 * stored value into a normalised position, and setValue hands the host's position straight to the
 * processor's store. The texts are built from stored values rather than from positions.
 */
#include "core/KorvantaParameter.h"

#include "core/KorvantaAudioProcessor.h"
#include "model/ParameterTable.h"

KorvantaParameter::KorvantaParameter (KorvantaAudioProcessor& owner, int indexInProcessor)
    : juce::AudioProcessorParameterWithID (juce::ParameterID { ParameterTable::nameOf (indexInProcessor), 1 },
                                           ParameterTable::nameOf (indexInProcessor)),
      processor (owner),
      index (indexInProcessor)
{
}

float KorvantaParameter::getValue() const
{
    return ParameterTable::toNormalised (index, processor.storedValueOf (index));
}

void KorvantaParameter::setValue (float newValue)
{
    processor.store (index, newValue);
}

float KorvantaParameter::getDefaultValue() const
{
    return ParameterTable::defaultValueOf (index);
}

juce::String KorvantaParameter::getText (float normalisedValue, int maximumLength) const
{
    const juce::String text = ParameterTable::textForStored (index, ParameterTable::toStored (index, normalisedValue));
    // A maximumLength of 0 or less returns the whole text. Any larger value cuts the text to that
    // many characters.
    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
}

juce::String KorvantaParameter::getCurrentValueAsText() const
{
    return ParameterTable::textForStored (index, processor.storedValueOf (index));
}

float KorvantaParameter::getValueForText (const juce::String& text) const
{
    // A text that cannot be read leaves the parameter at its current position instead of moving
    // it.
    return ParameterTable::normalisedForText (index, text.toStdString()).value_or (getValue());
}
