#include "core/ParameterTable.h"

#include "dsp/PortableMaths.h"

#include <algorithm>
#include <cmath>

namespace ParameterTable
{
namespace
{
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

    // Not std::clamp: NaN and -0 become +0 here.
    return std::min (1.0f, std::max (0.0f, p));
}
} // namespace ParameterTable
