#include "model/SettingText.h"

#include "model/ParameterTable.h"
#include "model/TextRules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using namespace TextRules;

std::string textAt (int index, float normalised)
{
    return ParameterTable::textForStored (index, ParameterTable::toStored (index, normalised));
}

/** A number at the start of a text and what follows it, trimmed. */
struct Number
{
    double number = 0.0;
    std::string rest;
};

constexpr bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

/** A decimal number ("-12", "+0.5", ".5", "1e3") or an infinity ("INF", "-inf",
    "+Infinity") at the start of text; nothing for any other start. */
std::optional<Number> readNumber (std::string_view text)
{
    auto rest = trimmed (text);
    auto sign = 1.0;

    if (! rest.empty() && (rest.front() == '-' || rest.front() == '+'))
    {
        sign = rest.front() == '-' ? -1.0 : 1.0;
        rest.remove_prefix (1);
    }

    for (const std::string_view infinity : { "infinity", "inf" })
        if (startsWithIgnoringCase (rest, infinity))
            return Number { sign * std::numeric_limits<double>::infinity(), std::string (trimmed (rest.substr (infinity.size()))) };

    const auto digits = [&rest] (std::size_t from)
    {
        auto end = from;
        while (end < rest.size() && isDigit (rest[end]))
            ++end;
        return end;
    };

    auto end = digits (0);
    auto numDigits = end;

    if (end < rest.size() && rest[end] == '.')
    {
        const auto afterPoint = digits (end + 1);
        numDigits += afterPoint - end - 1;
        end = afterPoint;
    }

    if (numDigits == 0)
        return std::nullopt;

    if (end < rest.size() && (rest[end] == 'e' || rest[end] == 'E'))
    {
        auto exponent = end + 1;
        if (exponent < rest.size() && (rest[exponent] == '-' || rest[exponent] == '+'))
            ++exponent;
        if (const auto exponentEnd = digits (exponent); exponentEnd > exponent)
            end = exponentEnd;
    }

    const auto value = sign * ParameterTable::doubleAtStartOf (rest.substr (0, end));

    if (! std::isfinite (value))
        return std::nullopt;

    return Number { value, std::string (trimmed (rest.substr (end))) };
}

/** The unit of a parameter's texts ("Hz", "dB", "ms", ":1", "%"): what follows the number. */
std::string unitOf (int index)
{
    return readNumber (textAt (index, 0.5f)).value_or (Number {}).rest;
}

/** Whether a number in the parameter's units lies in the range its texts show, ends
    included, so that the range shown is accepted. */
bool isInShownRange (int index, double number)
{
    const auto low = readNumber (textAt (index, 0.0f)).value_or (Number {}).number;
    const auto high = readNumber (textAt (index, 1.0f)).value_or (Number {}).number;
    return number >= std::min (low, high) && number <= std::max (low, high);
}

/** For messages: what the parameter takes in its units, with an example in both spellings. */
std::string formsOf (int index)
{
    if (ParameterTable::kindOf (index) == ParameterTable::Kind::toggle)
        return SettingText::rangeOf (index);

    const auto example = textAt (index, ParameterTable::defaultValueOf (index));
    auto compact = example;
    compact.erase (std::remove (compact.begin(), compact.end(), ' '), compact.end());
    return SettingText::rangeOf (index) + " (like " + compact + " or \"" + example + "\")";
}
} // namespace

SettingText::Reading SettingText::parse (int index, std::string_view text)
{
    const std::string name = ParameterTable::nameOf (index);
    const std::string trimmedText (trimmed (text));
    const auto reading = readNumber (trimmedText);

    if (reading && reading->rest.empty())
    {
        if (reading->number < 0.0 || reading->number > 1.0)
        {
            auto message = "value of " + name + ": " + trimmedText + " is outside the normalised range 0 to 1; in its units " + name + " takes " + rangeOf (index);

            // Most likely a value in the knob's units without the unit (not just a little over 1).
            const auto wellOutside = reading->number < 0.0 || reading->number >= 2.0;
            if (ParameterTable::kindOf (index) != ParameterTable::Kind::toggle && wellOutside && isInShownRange (index, reading->number))
                message += " (for that many write " + trimmedText + unitOf (index) + ")";

            return { std::nullopt, message };
        }

        return { (float) reading->number, {} };
    }

    const auto isToggle = ParameterTable::kindOf (index) == ParameterTable::Kind::toggle;
    const auto inUnits = isToggle ? (equalsIgnoringCase (trimmedText, textAt (index, 0.0f)) || equalsIgnoringCase (trimmedText, textAt (index, 1.0f)))
                                  : reading.has_value() && equalsIgnoringCase (reading->rest, unitOf (index));
    const auto value = inUnits ? ParameterTable::normalisedForText (index, trimmedText) : std::nullopt;

    if (! value)
        return { std::nullopt, "value of " + name + ": \"" + trimmedText + "\" is not a setting it takes; give its text, " + formsOf (index) + ", or a normalised value from 0 to 1" };

    if (! isToggle && ! isInShownRange (index, reading->number))
        return { std::nullopt, "value of " + name + " must lie between " + textAt (index, 0.0f) + " and " + textAt (index, 1.0f) + ", got " + trimmedText };

    return { value, {} };
}

std::string SettingText::rangeOf (int index)
{
    const auto separator = ParameterTable::kindOf (index) == ParameterTable::Kind::toggle ? " or " : " to ";
    return textAt (index, 0.0f) + separator + textAt (index, 1.0f);
}
