#include "renderer/SettingText.h"

#include "model/ParameterTable.h"
#include "renderer/RenderOptions.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace
{
juce::String textAt (int index, float normalised)
{
    return ParameterTable::textForStored (index, ParameterTable::toStored (index, normalised));
}

/** A number at the start of a text and what follows it, trimmed. */
struct Reading
{
    double number = 0.0;
    juce::String rest;
};

/** A decimal number ("-12", "+0.5", ".5", "1e3") or an infinity ("INF", "-inf",
    "+Infinity") at the start of text; nothing for any other start. */
std::optional<Reading> readNumber (const juce::String& text)
{
    auto rest = text.trimStart();
    auto sign = 1.0;

    if (rest.startsWithChar ('-') || rest.startsWithChar ('+'))
    {
        sign = rest.startsWithChar ('-') ? -1.0 : 1.0;
        rest = rest.substring (1);
    }

    for (const auto* infinity : { "infinity", "inf" })
        if (rest.startsWithIgnoreCase (infinity))
            return Reading { sign * std::numeric_limits<double>::infinity(), rest.substring ((int) std::strlen (infinity)).trim() };

    const auto digits = [&rest] (int from)
    {
        auto end = from;
        while (end < rest.length() && juce::CharacterFunctions::isDigit (rest[end]))
            ++end;
        return end;
    };

    auto end = digits (0);
    auto numDigits = end;

    if (end < rest.length() && rest[end] == '.')
    {
        const auto afterPoint = digits (end + 1);
        numDigits += afterPoint - end - 1;
        end = afterPoint;
    }

    if (numDigits == 0)
        return std::nullopt;

    if (end < rest.length() && (rest[end] == 'e' || rest[end] == 'E'))
    {
        auto exponent = end + 1;
        if (exponent < rest.length() && (rest[exponent] == '-' || rest[exponent] == '+'))
            ++exponent;
        if (const auto exponentEnd = digits (exponent); exponentEnd > exponent)
            end = exponentEnd;
    }

    const auto value = sign * rest.substring (0, end).getDoubleValue();

    if (! std::isfinite (value))
        return std::nullopt;

    return Reading { value, rest.substring (end).trim() };
}

/** The unit of a parameter's texts ("Hz", "dB", "ms", ":1", "%"): what follows the number. */
juce::String unitOf (int index)
{
    return readNumber (textAt (index, 0.5f)).value_or (Reading {}).rest;
}

/** Whether a number in the parameter's units lies in the range its texts show, ends
    included, so that what --list-params prints is accepted. */
bool isInShownRange (int index, double number)
{
    const auto low = readNumber (textAt (index, 0.0f)).value_or (Reading {}).number;
    const auto high = readNumber (textAt (index, 1.0f)).value_or (Reading {}).number;
    return number >= std::min (low, high) && number <= std::max (low, high);
}

RenderError usageError (const juce::String& message)
{
    return { RenderError::usage, message };
}

/** For messages: what the parameter takes in its units, with an example in both spellings. */
juce::String formsOf (int index)
{
    if (ParameterTable::kindOf (index) == ParameterTable::Kind::toggle)
        return SettingText::rangeOf (index);

    const auto example = textAt (index, ParameterTable::defaultValueOf (index));
    return SettingText::rangeOf (index) + " (like " + example.removeCharacters (" ") + " or \"" + example + "\")";
}
} // namespace

float SettingText::parse (int index, const juce::String& text)
{
    const auto name = juce::String (ParameterTable::nameOf (index));
    const auto trimmed = text.trim();
    const auto reading = readNumber (trimmed);

    if (reading && reading->rest.isEmpty())
    {
        if (reading->number < 0.0 || reading->number > 1.0)
        {
            auto message = "value of " + name + ": " + trimmed + " is outside the normalised range 0 to 1; in its units " + name + " takes " + rangeOf (index);

            // Most likely a value in the knob's units without the unit (not just a little over 1).
            const auto wellOutside = reading->number < 0.0 || reading->number >= 2.0;
            if (ParameterTable::kindOf (index) != ParameterTable::Kind::toggle && wellOutside && isInShownRange (index, reading->number))
                message << " (for that many write " << trimmed << unitOf (index) << ")";

            throw usageError (message);
        }

        return (float) reading->number;
    }

    const auto isToggle = ParameterTable::kindOf (index) == ParameterTable::Kind::toggle;
    const auto inUnits = isToggle ? (trimmed.equalsIgnoreCase (textAt (index, 0.0f)) || trimmed.equalsIgnoreCase (textAt (index, 1.0f)))
                                  : reading.has_value() && reading->rest.equalsIgnoreCase (unitOf (index));
    const auto value = inUnits ? ParameterTable::normalisedForText (index, trimmed.toStdString()) : std::nullopt;

    if (! value)
        throw usageError ("value of " + name + ": \"" + trimmed + "\" is not a setting it takes; give its text, " + formsOf (index) + ", or a normalised value from 0 to 1");

    if (! isToggle && ! isInShownRange (index, reading->number))
        throw usageError ("value of " + name + " must lie between " + textAt (index, 0.0f) + " and " + textAt (index, 1.0f) + ", got " + trimmed);

    return *value;
}

juce::String SettingText::rangeOf (int index)
{
    const auto separator = ParameterTable::kindOf (index) == ParameterTable::Kind::toggle ? " or " : " to ";
    return textAt (index, 0.0f) + separator + textAt (index, 1.0f);
}
