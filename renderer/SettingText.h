#pragma once

#include <juce_core/juce_core.h>

/** The values --set takes, and the ranges --list-params shows, in the units of the
    knobs: built on the parameter's own display texts and their reading back. */
namespace SettingText
{
/** The normalised value that --set NAME=VALUE asks for. A plain number is the
    normalised value itself, from 0 to 1. Anything else is read as the parameter's
    display text ("-12 dB", "70 %", "4:1", "10 ms", "OFF"), with or without a space
    before the unit, the unit in any case. Throws RenderError (usage) for a value
    outside the range, with the range in the parameter's units, and for any other
    text, with the forms accepted. */
float parse (int index, const juce::String& text);

/** What the parameter's display reaches, from its texts at 0 and at 1:
    "631 Hz to 19953 Hz", "-INF dB to +6.02 dB", "OFF or ON". */
juce::String rangeOf (int index);
} // namespace SettingText
