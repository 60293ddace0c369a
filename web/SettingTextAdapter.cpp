/*
 * Turns a typed setting text into a normalised 0..1 value, or into an error message. parse first
 * tries a bare number, which is taken as normalised and accepted only inside 0..1. Otherwise the
 * text must carry the parameter's display unit (for toggles, one of its two end texts).
 * normalisedForText then maps it back per kind, and the number must lie between the texts shown at
 * positions 0 and 1. Units, ranges and examples in messages all come from formatting positions
 * through toStored and textForStored, so they follow the model's own display texts.
 */
#include "web/SettingTextAdapter.h"

#include "dsp/PortableMaths.h"
#include "model/ParameterTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

using namespace ParameterTable;

namespace
{
bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}
char lower (char c)
{
    return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c;
}

std::string trim (const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace (text[begin]))
        ++begin;
    while (end > begin && isSpace (text[end - 1]))
        --end;
    return text.substr (begin, end - begin);
}

bool equalsIgnoringCase (const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y)
                                               { return lower (x) == lower (y); });
}

bool startsWithIgnoringCase (const std::string& text, const std::string& start)
{
    return text.size() >= start.size() && equalsIgnoringCase (text.substr (0, start.size()), start);
}

/** The length of the decimal number at the start of text (sign, digits, point, exponent), 0 if none. */
std::size_t numberLength (const std::string& text)
{
    // Sign, then integer digits, then an optional point and fraction; at least one digit is
    // needed. An exponent counts only if it has digits. Example "-1.5e3dB": sign to 1, digit to 2,
    // point and digit to 4, "e3" to 6, so the length is 6. "2e" gives 1 and "." gives 0.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit (text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && isDigit (text[i]); ++i)
            ++digits;
    if (digits == 0)
        return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        auto exponent = i + 1;
        if (exponent < text.size() && (text[exponent] == '-' || text[exponent] == '+'))
            ++exponent;
        auto end = exponent;
        while (end < text.size() && isDigit (text[end]))
            ++end;
        if (end > exponent)
            i = end;
    }
    return i;
}

/** The number at the start of a text, after spaces; 0 where there is none. */
double leadingValue (const std::string& text)
{
    // Any trailing unit is ignored; a text with no leading number reads as 0.
    const auto trimmed = trim (text);
    const auto length = numberLength (trimmed);
    return length > 0 ? std::strtod (trimmed.substr (0, length).c_str(), nullptr) : 0.0;
}

std::string textAt (int index, float normalised)
{
    // The display text at a normalised position, by way of the stored value.
    return textForStored (index, toStored (index, normalised));
}

template <typename NumberOf>
float raiseToText (float p, float wanted, NumberOf numberOf) noexcept
{
    // The display truncates to whole units, so the position computed from a number can show one
    // less. This steps p up one float at a time until the shown number reaches wanted. It stops
    // after 64 steps or once p leaves [0, 1).
    constexpr int kMaxSteps = 64;

    for (int step = 0; step < kMaxSteps && p >= 0.0f && p < 1.0f && numberOf (p) < wanted; ++step)
        p = std::nextafter (p, 2.0f);

    return p;
}

/** A display text read back as a normalised value, as the framework's side reads it. */
std::optional<float> normalisedForText (int index, const std::string& text)
{
    const auto trimmed = trim (text);
    const auto kind = kindOf (index);

    // The model has no text reading for this kind, or the text is blank.
    if (kind == Kind::none || trimmed.empty())
        return std::nullopt;

    if (kind == Kind::toggle)
    {
        // Other toggle texts fall through and are read as numbers below.
        if (equalsIgnoringCase (trimmed, "ON"))
            return 1.0f;
        if (equalsIgnoringCase (trimmed, "OFF"))
            return 0.0f;
    }

    // A minus-infinity decibel text is silence, the bottom position; other kinds reject it.
    if (startsWithIgnoringCase (trimmed, "-INF"))
        return kind == Kind::gain || kind == Kind::threshold || kind == Kind::level ? std::optional<float> (0.0f) : std::nullopt;

    // An infinite ratio is the top position.
    if (startsWithIgnoringCase (trimmed, "+INF") || startsWithIgnoringCase (trimmed, "INF"))
        return kind == Kind::ratio ? std::optional<float> (1.0f) : std::nullopt;

    // A text with no digit at all is rejected rather than read as 0.
    if (trimmed.find_first_of ("0123456789") == std::string::npos)
        return std::nullopt;

    auto number = (float) leadingValue (trimmed);
    float p = 0.0f;

    const auto isDecibels = kind == Kind::gain || kind == Kind::threshold || kind == Kind::level;
    // Exactly "-0.00" with no further digit (for example "-0.00 dB", but not "-0.005") is read as
    // -0.0025 dB rather than zero, so it lands below 0 dB.
    if (isDecibels && trimmed.compare (0, 5, "-0.00") == 0 && ! (trimmed.size() > 5 && isDigit (trimmed[5])))
        number = -0.0025f;

    switch (kind)
    {
        // Frequencies are logarithmic in position. For example, 1000 Hz gives (3 - 2.8) / 1.5 ≈
        // 0.133. Values under 1 Hz are raised to 1 so the logarithm stays finite.
        case Kind::highFrequency: p = (portable::log10f (std::max (number, 1.0f)) - 2.8f) / 1.5f; break;
        case Kind::lowFrequency: p = (portable::log10f (std::max (number, 1.0f)) - 1.3f) / 1.5f; break;
        case Kind::gain: p = decibelsToGain (number) / 2.0f; break;
        // Milliseconds to seconds, less the offset the displayed attack adds.
        case Kind::attack: p = toNormalised (index, number / 1000.0f - kAttackTextOffset); break;
        case Kind::release:
            // The displayed release is truncated to whole milliseconds, so the position is raised
            // until it shows at least floor(number).
            p = raiseToText (toNormalised (index, number / 1000.0f - kReleaseTextOffset), std::floor (number), [index] (float q)
                             { return (float) (int) ((toStored (index, q) + kReleaseTextOffset) * 1000.0f); });
            break;
        case Kind::threshold: p = toNormalised (index, decibelsToGain (number)); break;
        case Kind::level: p = toNormalised (index, decibelsToGain (number)); break;
        // Ratio r gives 1 - 1/r; for example, 4 gives 0.75, and anything below 1 gives 0.
        case Kind::ratio: p = number >= 1.0f ? 1.0f - 1.0f / number : 0.0f; break;
        case Kind::percent:
            // 50 gives 0.5, raised where truncating q * 100 would show 49.
            p = raiseToText (number / 100.0f, std::floor (number), [] (float q)
                             { return (float) (int) (q * 100.0f); });
            break;
        case Kind::toggle: p = number >= 0.5f ? 1.0f : 0.0f; break;
        case Kind::none: return std::nullopt;
    }

    // Numbers beyond the ends clamp to 0 or 1 here; parse rejects them separately against the
    // shown range.
    return std::min (1.0f, std::max (0.0f, p));
}

/** A number at the start of a text and what follows it, trimmed. */
struct NumberAndRest
{
    double number = 0.0;
    std::string rest;
};

std::optional<NumberAndRest> readNumber (const std::string& text)
{
    // Unlike numberLength, this also accepts a spelled infinity and returns the trimmed text after
    // the number as the unit.
    std::size_t start = 0;
    while (start < text.size() && isSpace (text[start]))
        ++start;
    auto rest = text.substr (start);
    auto sign = 1.0;

    if (! rest.empty() && (rest[0] == '-' || rest[0] == '+'))
    {
        sign = rest[0] == '-' ? -1.0 : 1.0;
        rest = rest.substr (1);
    }

    // "infinity" is tried before "inf" so the whole word is consumed; otherwise "inity" would be
    // left as the unit.
    for (const auto* infinity : { "infinity", "inf" })
        if (startsWithIgnoringCase (rest, infinity))
            return NumberAndRest { sign * std::numeric_limits<double>::infinity(), trim (rest.substr (std::strlen (infinity))) };

    // A second sign ("--3", "+-3") is rejected, since numberLength would accept one after the
    // first.
    if (rest.empty() || rest[0] == '-' || rest[0] == '+')
        return std::nullopt;

    const auto end = numberLength (rest);

    if (end == 0)
        return std::nullopt;

    const auto value = sign * std::strtod (rest.substr (0, end).c_str(), nullptr);

    // strtod overflows to infinity on texts like "1e999"; only a spelled infinity may give one.
    if (! std::isfinite (value))
        return std::nullopt;

    return NumberAndRest { value, trim (rest.substr (end)) };
}

std::string unitOf (int index)
{
    // The text after the number in the display at position 0.5; empty if that display has no
    // leading number.
    return readNumber (textAt (index, 0.5f)).value_or (NumberAndRest {}).rest;
}

bool isInShownRange (int index, double number)
{
    // A display may fall as position rises, hence min and max. An end whose text has no number
    // counts as 0.
    const auto low = readNumber (textAt (index, 0.0f)).value_or (NumberAndRest {}).number;
    const auto high = readNumber (textAt (index, 1.0f)).value_or (NumberAndRest {}).number;
    return number >= std::min (low, high) && number <= std::max (low, high);
}

std::string rangeOf (int index)
{
    const auto* separator = kindOf (index) == Kind::toggle ? " or " : " to ";
    return textAt (index, 0.0f) + separator + textAt (index, 1.0f);
}

std::string formsOf (int index)
{
    if (kindOf (index) == Kind::toggle)
        return rangeOf (index);

    // The default value's text, offered both with spaces removed and as shown.
    const auto example = textAt (index, defaultValueOf (index));
    auto compact = example;
    compact.erase (std::remove (compact.begin(), compact.end(), ' '), compact.end());
    return rangeOf (index) + " (like " + compact + " or \"" + example + "\")";
}
} // namespace

SettingTextAdapter::Reading SettingTextAdapter::parse (int index, const std::string& text)
{
    const std::string name = nameOf (index);
    const auto trimmed = trim (text);
    const auto reading = readNumber (trimmed);

    // A bare number with nothing after it is always taken as a normalised value.
    if (reading && reading->rest.empty())
    {
        if (reading->number < 0.0 || reading->number > 1.0)
        {
            auto message = "value of " + name + ": " + trimmed + " is outside the normalised range 0 to 1; in its units " + name + " takes " + rangeOf (index);
            // Between 1 and 2 the value is most likely a slightly-off normalised value, so no unit
            // hint is given. For example, 5 gets the hint if 5 lies within the shown range, while
            // 1.5 never does.
            const auto wellOutside = reading->number < 0.0 || reading->number >= 2.0;

            if (kindOf (index) != Kind::toggle && wellOutside && isInShownRange (index, reading->number))
                message += " (for that many write " + trimmed + unitOf (index) + ")";

            return { 0.0f, message };
        }

        return { (float) reading->number, {} };
    }

    const auto isToggle = kindOf (index) == Kind::toggle;
    // Toggles must match an end text exactly. Other kinds need a number followed by exactly the
    // unit shown at position 0.5 (case ignored).
    const auto inUnits = isToggle ? (equalsIgnoringCase (trimmed, textAt (index, 0.0f)) || equalsIgnoringCase (trimmed, textAt (index, 1.0f)))
                                  : reading.has_value() && equalsIgnoringCase (reading->rest, unitOf (index));
    const auto value = inUnits ? normalisedForText (index, trimmed) : std::nullopt;

    if (! value)
        return { 0.0f, "value of " + name + ": \"" + trimmed + "\" is not a setting it takes; give its text, " + formsOf (index) + ", or a normalised value from 0 to 1" };

    // reading is set here, because a non-toggle only gets a value when inUnits needed a reading.
    // The check is on the number in units against the shown ends.
    if (! isToggle && ! isInShownRange (index, reading->number))
        return { 0.0f, "value of " + name + " must lie between " + textAt (index, 0.0f) + " and " + textAt (index, 1.0f) + ", got " + trimmed };

    return { *value, {} };
}
