/*
 * Describes each parameter by name, kind and two starting values, and converts between three forms
 * of it: the normalised position from 0 to 1, the stored value (seconds, linear gain, on or off,
 * or the position itself), and the text shown on a knob. toStored and toNormalised invert each
 * other kind by kind. textForStored writes a stored value as text, and normalisedForText reads a
 * text back to a position, using readNumber for the leading number and raiseToText where a text
 * truncates. The maths goes through the portable routines, and compile-time checks tie the index
 * constants to the table rows.
 */
#include "model/ParameterTable.h"

#include "dsp/PortableMaths.h"
#include "model/TextRules.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>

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
        // kExcess is the small gap between the float 0.33333334f and the true third; zero,
        // negative inputs and NaN all give 0.
        constexpr double kExcess = (double) 0.33333334f - 1.0 / 3.0;
        if (! (x > 0.0f))
            return 0.0f;

        return (float) (portable::cbrt (x) * portable::exp (kExcess * portable::log (x)));
    }

    // defaultValue is a position, while constructionValue is in stored units: Level's 1.0 is unity
    // gain, which toNormalised turns into its default of 0.5, and Attack's 0.0027 s turns into
    // 0.3.
    struct Entry
    {
        const char* name;
        Kind kind;
        float defaultValue;
        float constructionValue;
    };

    // There is one row per parameter, in index order; the checks below fail the build when a name,
    // a kind or an index constant falls out of step with the table.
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

    // Compile-time string equality: it stops at the first difference or at the end of a, then
    // compares the two characters found there.
    constexpr bool sameText (const char* a, const char* b)
    {
        for (; *a != 0 && *a == *b; ++a, ++b)
        {
        }
        return *a == *b;
    }

    constexpr Kind kindOfField (BandField field)
    {
        switch (field)
        {
            case BandField::pre:
            case BandField::post: return Kind::gain;
            case BandField::attack: return Kind::attack;
            case BandField::release: return Kind::release;
            case BandField::threshold: return Kind::threshold;
            case BandField::ratio: return Kind::ratio;
        }
        // This is reached only by a value outside the six fields.
        return Kind::none;
    }

    // Each of the 3 x 6 band rows must carry the kind its field implies, e.g. every Attack row
    // must be Kind::attack.
    constexpr bool bandsFollowTheirFields()
    {
        for (int band = 0; band < kNumBands; ++band)
            for (int field = 0; field < kFieldsPerBand; ++field)
                if (kTable[bandParameterIndex (band, (BandField) field)].kind != kindOfField ((BandField) field))
                    return false;
        return true;
    }

    // The index enum and the table describe the same parameters.
    static_assert (sameText (kTable[highFrequencyIndex].name, "HighFrequency") && sameText (kTable[lowFrequencyIndex].name, "LowFrequency"));
    static_assert (sameText (kTable[firstBandIndex].name, "BassPre"));
    static_assert (bandParameterIndex (kNumBands, BandField::pre) == driveIndex && bandsFollowTheirFields());
    static_assert (sameText (kTable[driveIndex].name, "Drive") && sameText (kTable[shapeIndex].name, "Shape"));
    static_assert (sameText (kTable[softKneeIndex].name, "SoftKnee") && sameText (kTable[tapeIndex].name, "Tape"));
    static_assert (sameText (kTable[bypassIndex].name, "Bypass") && sameText (kTable[levelIndex].name, "Level"));
    static_assert (levelIndex == kNumParameters - 1);

    constexpr bool isDigit (char c) noexcept
    {
        return c >= '0' && c <= '9';
    }

    // The framework's number reader, rule for rule (see numberAtStartOf in the header).
    double readNumber (std::string_view text) noexcept
    {
        constexpr auto inf = std::numeric_limits<double>::infinity();
        constexpr int kMaxSignificantDigits = 18;
        constexpr int kMaxExponent = 100000; // far beyond any double, so the sum cannot overflow

        std::size_t at = 0;
        // Reading past the end yields a NUL, which no rule below accepts, so every scan stops
        // there.
        const auto next = [&]
        { return at < text.size() ? text[at] : '\0'; };

        while (TextRules::isSpace (next()))
            ++at;

        // What the conversion reads: a sign, the digits with their point, an exponent.
        char digits[32] {};
        // The buffer holds at most a sign, 18 digits, a point, and 'e' with a minus and three
        // characters, well inside 32 bytes; its zeroed rest also terminates it for strtod.
        std::size_t length = 0;
        const auto write = [&] (char c)
        { digits[length++] = c; };

        // Only a minus goes into the buffer. One sign of either kind is skipped, so "+5" reads 5
        // and "--5" reads 0.
        const auto isNegative = next() == '-';
        if (isNegative)
            write ('-');
        if (next() == '-' || next() == '+')
            ++at;

        const auto rest = text.substr (std::min (at, text.size()));
        // nan and inf are matched after the sign in any letter case, so "-Inf dB" gives minus
        // infinity.
        if (TextRules::startsWithIgnoringCase (rest, "nan"))
            return std::numeric_limits<double>::quiet_NaN();
        if (TextRules::startsWithIgnoringCase (rest, "inf"))
            return isNegative ? -inf : inf;

        int significantDigits = 0, extraExponent = 0;
        bool pointFound = false, leadingZeros = false;

        for (;; ++at)
        {
            const auto c = next();

            if (isDigit (c))
            {
                // Past 18 significant digits the rest are dropped, and each dropped digit before
                // the point raises the exponent by one to keep the size: a 20-digit whole number
                // keeps 18 digits with an exponent of 2.
                if (significantDigits >= kMaxSignificantDigits)
                {
                    if (! pointFound)
                        ++extraExponent;
                    continue;
                }

                // Zeros before the first significant digit of the whole part are skipped but
                // remembered, so "0" still counts as a number; zeros after the point are written
                // and counted.
                if (! pointFound && significantDigits == 0 && c == '0')
                {
                    leadingZeros = true;
                    continue;
                }

                write (c);
                ++significantDigits;
            }
            else if (! pointFound && c == '.')
            {
                write ('.');
                pointFound = true;
            }
            else
            {
                break;
            }
        }

        // Nothing was read, as in "." or "abc", so the result is zero.
        if (! leadingZeros && significantDigits == 0)
            return 0.0;

        int exponent = extraExponent;
        if (next() == 'e' || next() == 'E')
        {
            const auto afterE = at + 1;
            const auto negativeExponent = afterE < text.size() && text[afterE] == '-';
            // One sign after the e is skipped, and the exponent digits saturate at kMaxExponent.
            at = afterE + (afterE < text.size() && (text[afterE] == '-' || text[afterE] == '+') ? 1 : 0);

            int written = 0;
            for (; isDigit (next()); ++at)
                written = std::min (written * 10 + (next() - '0'), kMaxExponent);

            exponent += negativeExponent ? -written : written;

            // Exponents below -308 or above 309 give a signed zero or infinity at once, before the
            // digits are converted.
            if (exponent < std::numeric_limits<double>::min_exponent10 - 1)
                return isNegative ? -0.0 : 0.0;
            if (exponent > std::numeric_limits<double>::max_exponent10 + 1)
                return isNegative ? -inf : inf;
        }

        // The exponent 12 is written as "e012" and -5 as "e-005".
        if (exponent != 0)
        {
            // The framework writes the exponent as three digit places; a larger one (a whole
            // part of over a thousand digits) leaves a character the conversion stops at.
            write ('e');
            if (exponent < 0)
                write ('-');
            auto magnitude = std::abs (exponent);
            for (int divisor = 100; divisor > 1; divisor /= 10)
            {
                const auto place = magnitude / divisor;
                write ((char) ('0' + place));
                magnitude -= place * divisor;
            }
            write ((char) ('0' + magnitude));
        }

        double value = 0.0;
#ifdef __EMSCRIPTEN__
        // Its C++ library (3.1.6) has no floating-point from_chars; its locale is always C,
        // and strtod rounds as from_chars does.
        char* end = nullptr;
        errno = 0;
        value = std::strtod (digits, &end);
        // If nothing was consumed, the argument is invalid. ERANGE counts as out of range only for
        // a zero or infinite result, so a tiny non-zero result is kept.
        const auto error = end == digits ? std::errc::invalid_argument
                                         : (errno == ERANGE && (value == 0.0 || std::isinf (value)) ? std::errc::result_out_of_range : std::errc());
#else
        const auto error = std::from_chars (digits, digits + length, value).ec;
#endif

        if (error == std::errc::result_out_of_range) // at most 18 digits: only an exponent goes that far
            return exponent > 0 ? (isNegative ? -inf : inf) : (isNegative ? -0.0 : 0.0);
        if (error != std::errc())
            return 0.0; // nothing to convert ("-", "."): no number, as the C library's reader says

        return value;
    }

    /** The smallest position at or above p whose text's number (from numberOf) reaches wanted.
        The texts that truncate name the start of their step, which float rounding of the
        exact inverse can leave a few ulps short of; a few steps up find it. */
    template <typename NumberOf>
    float raiseToText (float p, float wanted, NumberOf numberOf) noexcept
    {
        // Takes at most 64 upward steps of one ulp each, stopping at 1 or once the text reaches
        // wanted; a p already at or past 1, or below 0, is returned unchanged.
        constexpr int kMaxSteps = 64;

        for (int step = 0; step < kMaxSteps && p >= 0.0f && p < 1.0f && numberOf (p) < wanted; ++step)
            p = std::nextafter (p, 2.0f);

        return p;
    }
} // namespace

Kind kindOf (int index) noexcept
{
    // An index outside the table gives Kind::none here, and an empty name or a value of zero in
    // the accessors below.
    return isValidIndex (index) ? kTable[index].kind : Kind::none;
}

const char* nameOf (int index) noexcept
{
    return isValidIndex (index) ? kTable[index].name : "";
}

int indexOf (std::string_view name) noexcept
{
    // Matches the table's names exactly, with case; returns -1 when none matches.
    for (int i = 0; i < kNumParameters; ++i)
        if (name == kTable[i].name)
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

float decibelsToGain (float x) noexcept
{
    // -100 dB and below is silence, a gain of 0; gainToDecibels gives -100 for any gain of 0 or
    // less, so the two conversions meet there.
    return x > -100.0f ? portable::powerOfTenf (x * 0.05f) : 0.0f;
}

float gainToDecibels (float gain) noexcept
{
    return gain > 0.0f ? std::max (-100.0f, portable::log10f (gain) * 20.0f) : -100.0f;
}

float highCrossoverHz (float highFrequency) noexcept
{
    // Runs from 10^2.8, about 631 Hz, at 0 up to 10^4.3, about 19953 Hz, at 1; the default of 0.25
    // gives 10^3.175, about 1496 Hz.
    return portable::powerOfTenf ((highFrequency * 0.5f + 0.5f) * 3.0f + 1.3f);
}

float lowCrossoverHz (float lowFrequency) noexcept
{
    // Runs from 10^1.3, about 20 Hz, at 0 to 10^2.8, about 631 Hz, at 1, where the high
    // crossover's range begins; the default of 0.75 gives about 266 Hz.
    return portable::powerOfTenf (lowFrequency * 0.5f * 3.0f + 1.3f);
}

float toStored (int index, float p) noexcept
{
    switch (kindOf (index))
    {
        // Attack runs from 0 to 100 ms on a cube curve (0.3 gives 2.7 ms), release from 0 to 5 s,
        // threshold from -40 to 0 dB, and level from -15 to +15 dB with 0 dB at 0.5; toggles
        // switch at 0.5.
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
        // A threshold below -40 dB clamps to 0. Level is not clamped, so a gain over +15 dB maps
        // above 1. Any non-zero toggle reads as on.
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

std::string fixedDecimals (double value, int decimals)
{
    // Allows between one and six decimals.
    assert (decimals > 0 && decimals < 7);

    // Non-finite values and magnitudes of 1e20 or more are left to the stream; all others round
    // half away from zero in 64-bit integers.
    if (! (value > -1.0e20 && value < 1.0e20))
    {
        // As a stream prints a double in the C locale ("inf", "nan", "1e+20").
        std::ostringstream stream;
        stream.imbue (std::locale::classic());
        stream << value;
        return stream.str();
    }

    double scale = 1.0; // 10^decimals, exact
    for (int place = 0; place < decimals; ++place)
        scale *= 10.0;

    auto digits = (std::int64_t) (scale * std::abs (value) + 0.5);
    std::string text;

    // Builds the digits right to left and always writes at least one digit before the point: 2.7
    // with 3 decimals becomes 2700 and gives "2.700", and 0.5 with 2 decimals gives "0.50".
    for (int place = 0; place <= decimals || digits > 0; ++place)
    {
        if (place == decimals)
            text.insert (text.begin(), '.');

        text.insert (text.begin(), (char) ('0' + (int) (digits % 10)));
        digits /= 10;
    }

    // A negative value that rounds to nothing keeps its sign, e.g. -0.001 with 2 decimals gives
    // "-0.00"; -0.0 is not below zero and gives "0.00".
    return value < 0.0 ? "-" + text : text;
}

std::string decibelText (float gain)
{
    const auto db = gainToDecibels (gain);

    if (db <= -100.0f)
        return "-INF dB";

    // A "+" is written for 0 dB and up, so a level a hair below 0 dB reads "-0.00 dB".
    return (db >= 0.0f ? "+" : "") + fixedDecimals (db, 2) + " dB";
}

std::string textForStored (int index, float stored)
{
    switch (kindOf (index))
    {
        case Kind::highFrequency:
            // Crossovers read as whole hertz, rounded to the nearest.
            return std::to_string ((int) std::floor (highCrossoverHz (stored) + 0.5f)) + " Hz";
        case Kind::lowFrequency:
            return std::to_string ((int) std::floor (lowCrossoverHz (stored) + 0.5f)) + " Hz";
        case Kind::gain:
            // A gain position covers gains from 0 to 2, so 0.5 reads "+0.00 dB", 1 reads about
            // "+6.02 dB" and 0 reads "-INF dB".
            return decibelText (2.0f * stored);
        case Kind::attack:
            // Seconds to milliseconds; the 0.01 ms keeps a zero attack from reading as nothing.
            return fixedDecimals ((stored + kAttackTextOffset) * 1000.0f, 3) + " ms";
        case Kind::release:
            // Release texts truncate to whole milliseconds, so normalisedForText has to step up to
            // reach them.
            return std::to_string ((int) ((stored + kReleaseTextOffset) * 1000.0f)) + " ms";
        case Kind::threshold:
        case Kind::level:
            return decibelText (stored);
        case Kind::ratio:
            // A position p gives a ratio of 1 / (1 - p), so 0.5 reads "2.00:1" and 0.75 reads
            // "4.00:1"; from 0.9999 up the ratio is shown as infinite.
            if (stored >= 0.9999f)
                return "+Inf:1";
            return fixedDecimals (1.0f / (1.0f - stored), 2) + ":1";
        case Kind::toggle:
            return stored != 0.0f ? "ON" : "OFF";
        case Kind::percent:
        case Kind::none:
            break;
    }

    // Percent, and a kind of none, show the position times 100, truncated: 0.5 gives "50 %", and
    // none always gives "0 %".
    return std::to_string ((int) (toNormalised (index, stored) * 100.0f)) + " %";
}

float numberAtStartOf (std::string_view text) noexcept
{
    // Reads the same way as doubleAtStartOf, then rounds to float.
    return (float) readNumber (text);
}

double doubleAtStartOf (std::string_view text) noexcept
{
    return readNumber (text);
}

std::optional<float> normalisedForText (int index, std::string_view text)
{
    using namespace TextRules;

    const auto trimmedText = trimmed (text);
    const auto kind = kindOf (index);

    // A kind of none, or a text of nothing but white space, gives no value.
    if (kind == Kind::none || trimmedText.empty())
        return std::nullopt;

    // Toggles take ON or OFF in any case; any other text falls through to be read as a number,
    // with on from 0.5 up.
    if (kind == Kind::toggle)
    {
        if (equalsIgnoringCase (trimmedText, "ON"))
            return 1.0f;
        if (equalsIgnoringCase (trimmedText, "OFF"))
            return 0.0f;
    }

    const auto isDecibels = kind == Kind::gain || kind == Kind::threshold || kind == Kind::level;

    // -INF gives position 0, the bottom of the range, for the decibel kinds, and no value for
    // every other kind.
    if (startsWithIgnoringCase (trimmedText, "-INF"))
        return isDecibels ? std::optional<float> (0.0f) : std::nullopt;

    // Only a ratio accepts infinity, as position 1, which displays as "+Inf:1".
    if (startsWithIgnoringCase (trimmedText, "+INF") || startsWithIgnoringCase (trimmedText, "INF"))
        return kind == Kind::ratio ? std::optional<float> (1.0f) : std::nullopt;

    // A text with no digit at all, such as "dB" or "nan", gives no value rather than zero.
    if (trimmedText.find_first_of ("0123456789") == std::string_view::npos)
        return std::nullopt;

    auto number = numberAtStartOf (trimmedText);
    float p = 0.0f;

    // The text "-0.00 dB" shows a level just under 0 dB, which "+0.00 dB" does not: read it
    // as the middle of the levels it shows (a typed "-0 dB" stays 0 dB).
    if (isDecibels && trimmedText.substr (0, 5) == "-0.00" && ! (trimmedText.size() > 5 && isDigit (trimmedText[5])))
        number = -0.0025f;

    switch (kind)
    {
        // Inverts log10 (Hz) = 1.5 p + 2.8, so "1496 Hz" gives about 0.25. Numbers under 1 are
        // taken as 1 so the logarithm stays defined, and the clamp at the end catches any position
        // outside 0 to 1.
        case Kind::highFrequency: p = (portable::log10f (std::max (number, 1.0f)) - 2.8f) / 1.5f; break;
        case Kind::lowFrequency: p = (portable::log10f (std::max (number, 1.0f)) - 1.3f) / 1.5f; break;
        // "+0.00 dB" is a gain of 1, which is position 0.5.
        case Kind::gain: p = decibelsToGain (number) / 2.0f; break;
        // The exact inverses of the texts, so that every text reads back as a value with that text.
        case Kind::attack: p = toNormalised (index, number / 1000.0f - kAttackTextOffset); break;
        case Kind::release:
            // The exact inverse is only a first guess; raiseToText then moves it up until the
            // truncated text reaches the whole milliseconds asked for, e.g. "250 ms".
            p = raiseToText (toNormalised (index, number / 1000.0f - kReleaseTextOffset), std::floor (number), [index] (float q)
                             { return (float) (int) ((toStored (index, q) + kReleaseTextOffset) * 1000.0f); });
            break;
        case Kind::threshold: p = toNormalised (index, decibelsToGain (number)); break;
        case Kind::level: p = toNormalised (index, decibelsToGain (number)); break;
        // "4.00:1" gives 0.75, and any ratio under 1, including 0, gives 0.
        case Kind::ratio: p = number >= 1.0f ? 1.0f - 1.0f / number : 0.0f; break;
        case Kind::percent:
            // Raises the guess the same way as release, against the truncated percent, so "20 %"
            // lands on the lowest position that shows 20.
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
