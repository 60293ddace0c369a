#include "core/ParameterTable.h"

#include "dsp/PortableMaths.h"

#include <cmath>

namespace ParameterTable
{
namespace
{
    /** The parameter curves' cube root: the float power with the float nearest 1/3,
        as they have always computed it, in the project's own maths so that every
        platform reads the same positions and texts. That float is 1/3 + kExcess, so
        x^(1/3 + kExcess) = cbrt (x) * x^kExcess, each factor good to about an ulp of
        a double, and the float rounded from their product is the correctly rounded one. */
    float cubeRoot (float x) noexcept
    {
        constexpr double kExcess = (double) 0.33333334f - 1.0 / 3.0;
        if (! (x > 0.0f))
            return 0.0f;

        return (float) (portable::cbrt (x) * portable::exp (kExcess * portable::log (x)));
    }

    struct Entry
    {
        const char* name;
        Kind kind;
        float defaultValue;
        float constructionValue;
    };

    constexpr Entry kTable[kNumParameters] = {
        { "HighFrequency", Kind::highFrequency, 0.25f, 0.25f },
        { "LowFrequency", Kind::lowFrequency, 0.75f, 0.75f },
        { "BassPre", Kind::gain, 0.5f, 0.5f },
        { "BassAttack", Kind::attack, 0.3f, 0.0027f },
        { "BassRelease", Kind::release, 0.391487f, 0.3f },
        { "BassThreshold", Kind::threshold, 0.849485f, 0.5f },
        { "BassRatio", Kind::ratio, 0.5f, 0.5f },
        { "BassPost", Kind::gain, 0.5f, 0.5f },
        { "MidPre", Kind::gain, 0.5f, 0.5f },
        { "MidAttack", Kind::attack, 0.3f, 0.0027f },
        { "MidRelease", Kind::release, 0.391487f, 0.3f },
        { "MidThreshold", Kind::threshold, 0.849485f, 0.5f },
        { "MidRatio", Kind::ratio, 0.5f, 0.5f },
        { "MidPost", Kind::gain, 0.5f, 0.5f },
        { "TreblePre", Kind::gain, 0.5f, 0.5f },
        { "TrebleAttack", Kind::attack, 0.3f, 0.0027f },
        { "TrebleRelease", Kind::release, 0.391487f, 0.3f },
        { "TrebleThreshold", Kind::threshold, 0.849485f, 0.5f },
        { "TrebleRatio", Kind::ratio, 0.5f, 0.5f },
        { "TreblePost", Kind::gain, 0.5f, 0.5f },
        { "Drive", Kind::percent, 0.5f, 0.5f },
        { "Shape", Kind::percent, 0.25f, 0.25f },
        { "SoftKnee", Kind::toggle, 1.0f, 1.0f },
        { "Tape", Kind::toggle, 1.0f, 1.0f },
        { "Bypass", Kind::toggle, 0.0f, 0.0f },
        { "Level", Kind::level, 0.5f, 1.0f },
    };

    // 10^(x * 0.05) for x above -100 dB, else 0.
    float decibelsToGain (float x) noexcept
    {
        return x > -100.0f ? portable::powerOfTenf (x * 0.05f) : 0.0f;
    }

    float clampUnit (float p) noexcept
    {
        return std::min (1.0f, std::max (0.0f, p));
    }

    // What the time texts add before printing, so that zero does not read as nothing.
    constexpr float kAttackTextOffset = 0.00001f; // seconds, shown with three decimals in ms
    constexpr float kReleaseTextOffset = 0.001f; // seconds, truncated to whole ms

    /** The smallest position at or above p whose text's number (from numberOf) reaches wanted.
        The texts that truncate name the start of their step, which float rounding of the
        exact inverse can leave a few ulps short of; a few steps up find it. */
    template <typename NumberOf>
    float raiseToText (float p, float wanted, NumberOf numberOf) noexcept
    {
        constexpr int kMaxSteps = 64;

        for (int step = 0; step < kMaxSteps && p >= 0.0f && p < 1.0f && numberOf (p) < wanted; ++step)
            p = std::nextafter (p, 2.0f);

        return p;
    }
} // namespace

Kind kindOf (int index) noexcept
{
    return isValidIndex (index) ? kTable[index].kind : Kind::none;
}

const char* nameOf (int index) noexcept
{
    return isValidIndex (index) ? kTable[index].name : "";
}

int indexOf (juce::StringRef name) noexcept
{
    for (int i = 0; i < kNumParameters; ++i)
        if (name == juce::StringRef (kTable[i].name))
            return i;

    return -1;
}

float defaultValueOf (int index) noexcept
{
    return isValidIndex (index) ? kTable[index].defaultValue : 0.0f;
}

float constructionValueOf (int index) noexcept
{
    return isValidIndex (index) ? kTable[index].constructionValue : 0.0f;
}

float gainToDecibels (float gain) noexcept
{
    return gain > 0.0f ? std::max (-100.0f, portable::log10f (gain) * 20.0f) : -100.0f;
}

float highCrossoverHz (float highFrequency) noexcept
{
    return portable::powerOfTenf ((highFrequency * 0.5f + 0.5f) * 3.0f + 1.3f);
}

float lowCrossoverHz (float lowFrequency) noexcept
{
    return portable::powerOfTenf (lowFrequency * 0.5f * 3.0f + 1.3f);
}

float toStored (int index, float p) noexcept
{
    switch (kindOf (index))
    {
        case Kind::attack: return p * p * p * 0.1f;
        case Kind::release: return p * p * p * 5.0f;
        case Kind::threshold: return decibelsToGain (p * 40.0f - 40.0f);
        case Kind::level: return decibelsToGain ((p - 0.5f) * 30.0f);
        case Kind::toggle: return p >= 0.5f ? 1.0f : 0.0f;
        case Kind::none: return 0.0f;
        case Kind::highFrequency:
        case Kind::lowFrequency:
        case Kind::gain:
        case Kind::ratio:
        case Kind::percent: return p;
    }

    return p;
}

float toNormalised (int index, float stored) noexcept
{
    switch (kindOf (index))
    {
        case Kind::attack: return cubeRoot (stored * 10.0f);
        case Kind::release: return cubeRoot (stored / 5.0f);
        case Kind::threshold: return std::max (gainToDecibels (stored) + 40.0f, 0.0f) / 40.0f;
        case Kind::level: return gainToDecibels (stored) / 30.0f + 0.5f;
        case Kind::toggle: return stored != 0.0f ? 1.0f : 0.0f;
        case Kind::none: return 0.0f;
        case Kind::highFrequency:
        case Kind::lowFrequency:
        case Kind::gain:
        case Kind::ratio:
        case Kind::percent: return stored;
    }

    return stored;
}

juce::String fixedDecimals (double value, int decimals)
{
    jassert (decimals > 0 && decimals < 7);

    if (! (value > -1.0e20 && value < 1.0e20))
        return juce::String (value);

    double scale = 1.0; // 10^decimals, exact
    for (int place = 0; place < decimals; ++place)
        scale *= 10.0;

    auto digits = (juce::int64) (scale * std::abs (value) + 0.5);
    juce::String text;

    for (int place = 0; place <= decimals || digits > 0; ++place)
    {
        if (place == decimals)
            text = "." + text;

        text = juce::String ((int) (digits % 10)) + text;
        digits /= 10;
    }

    return value < 0.0 ? "-" + text : text;
}

juce::String decibelText (float gain)
{
    const auto db = gainToDecibels (gain);

    if (db <= -100.0f)
        return "-INF dB";

    return (db >= 0.0f ? "+" : "") + fixedDecimals (db, 2) + " dB";
}

juce::String textForStored (int index, float stored)
{
    switch (kindOf (index))
    {
        case Kind::highFrequency:
            return juce::String ((int) std::floor (highCrossoverHz (stored) + 0.5f)) + " Hz";
        case Kind::lowFrequency:
            return juce::String ((int) std::floor (lowCrossoverHz (stored) + 0.5f)) + " Hz";
        case Kind::gain:
            return decibelText (2.0f * stored);
        case Kind::attack:
            // Seconds to milliseconds; the 0.01 ms keeps a zero attack from reading as nothing.
            return fixedDecimals ((stored + kAttackTextOffset) * 1000.0f, 3) + " ms";
        case Kind::release:
            return juce::String ((int) ((stored + kReleaseTextOffset) * 1000.0f)) + " ms";
        case Kind::threshold:
        case Kind::level:
            return decibelText (stored);
        case Kind::ratio:
            if (stored >= 0.9999f)
                return "+Inf:1";
            return fixedDecimals (1.0f / (1.0f - stored), 2) + ":1";
        case Kind::toggle:
            return stored != 0.0f ? "ON" : "OFF";
        case Kind::percent:
        case Kind::none:
            break;
    }

    return juce::String ((int) (toNormalised (index, stored) * 100.0f)) + " %";
}

std::optional<float> normalisedForText (int index, const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto kind = kindOf (index);

    if (kind == Kind::none || trimmed.isEmpty())
        return std::nullopt;

    if (kind == Kind::toggle)
    {
        if (trimmed.equalsIgnoreCase ("ON"))
            return 1.0f;
        if (trimmed.equalsIgnoreCase ("OFF"))
            return 0.0f;
    }

    if (trimmed.startsWithIgnoreCase ("-INF"))
        return kind == Kind::gain || kind == Kind::threshold || kind == Kind::level ? std::optional<float> (0.0f) : std::nullopt;

    if (trimmed.startsWithIgnoreCase ("+INF") || trimmed.startsWithIgnoreCase ("INF"))
        return kind == Kind::ratio ? std::optional<float> (1.0f) : std::nullopt;

    if (! trimmed.containsAnyOf ("0123456789"))
        return std::nullopt;

    auto number = trimmed.getFloatValue();
    float p = 0.0f;

    // The text "-0.00 dB" shows a level just under 0 dB, which "+0.00 dB" does not: read it
    // as the middle of the levels it shows (a typed "-0 dB" stays 0 dB).
    const auto isDecibels = kind == Kind::gain || kind == Kind::threshold || kind == Kind::level;
    if (isDecibels && trimmed.startsWith ("-0.00") && ! juce::CharacterFunctions::isDigit (trimmed[5]))
        number = -0.0025f;

    switch (kind)
    {
        case Kind::highFrequency: p = (portable::log10f (std::max (number, 1.0f)) - 2.8f) / 1.5f; break;
        case Kind::lowFrequency: p = (portable::log10f (std::max (number, 1.0f)) - 1.3f) / 1.5f; break;
        case Kind::gain: p = decibelsToGain (number) / 2.0f; break;
        // The exact inverses of the texts, so that every text reads back as a value with that text.
        case Kind::attack: p = toNormalised (index, number / 1000.0f - kAttackTextOffset); break;
        case Kind::release:
            p = raiseToText (toNormalised (index, number / 1000.0f - kReleaseTextOffset), std::floor (number), [index] (float q)
                             { return (float) (int) ((toStored (index, q) + kReleaseTextOffset) * 1000.0f); });
            break;
        case Kind::threshold: p = toNormalised (index, decibelsToGain (number)); break;
        case Kind::level: p = toNormalised (index, decibelsToGain (number)); break;
        case Kind::ratio: p = number >= 1.0f ? 1.0f - 1.0f / number : 0.0f; break;
        case Kind::percent:
            p = raiseToText (number / 100.0f, std::floor (number), [] (float q)
                             { return (float) (int) (q * 100.0f); });
            break;
        case Kind::toggle: p = number >= 0.5f ? 1.0f : 0.0f; break;
        case Kind::none: return std::nullopt;
    }

    return clampUnit (p);
}
} // namespace ParameterTable
