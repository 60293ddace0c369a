#pragma once

#include <optional>
#include <string>
#include <string_view>

/** The 26 host parameters: names, defaults, the conversions between the normalised
    value p (0..1) that hosts see and the stored value the DSP uses (seconds, linear
    gains, switches as 0 or 1), and the texts they show. All arithmetic in single
    precision, in the order the formulas are written. Pure functions, plain C++; texts
    are UTF-8. */
namespace ParameterTable
{
inline constexpr int kNumParameters = 26;
inline constexpr int kNumBands = 3;

enum Index
{
    highFrequencyIndex = 0,
    lowFrequencyIndex = 1,
    firstBandIndex = 2, // bass Pre; each band has six: Pre, Attack, Release, Threshold, Ratio, Post
    driveIndex = 20,
    shapeIndex = 21,
    softKneeIndex = 22,
    tapeIndex = 23,
    bypassIndex = 24,
    levelIndex = 25
};

enum class BandField
{
    pre = 0,
    attack,
    release,
    threshold,
    ratio,
    post
};
inline constexpr int kFieldsPerBand = 6;

enum class Kind
{
    highFrequency,
    lowFrequency,
    gain, // Pre and Post: stored as p, used as 2p
    attack, // seconds, 0.1 p^3
    release, // seconds, 5 p^3
    threshold, // linear, -40..0 dB
    ratio, // p; ratio = 1 / (1 - p)
    percent, // Drive, Shape
    toggle, // SoftKnee, Tape, Bypass
    level, // linear, -15..+15 dB
    none // outside the table
};

constexpr bool isValidIndex (int index) noexcept
{
    return index >= 0 && index < kNumParameters;
}

/** The parameter index of one band's field; band 0 bass, 1 mid, 2 treble. */
constexpr int bandParameterIndex (int band, BandField field) noexcept
{
    return firstBandIndex + band * kFieldsPerBand + (int) field;
}

/** Which band a parameter belongs to, or -1. */
constexpr int bandOf (int index) noexcept
{
    return index >= firstBandIndex && index < driveIndex ? (index - firstBandIndex) / kFieldsPerBand : -1;
}

Kind kindOf (int index) noexcept;

/** The host-visible name, also the attribute name in the saved state; empty outside the table. */
const char* nameOf (int index) noexcept;

/** Index of a parameter name, or -1. */
int indexOf (std::string_view name) noexcept;
inline int indexOf (const char* name) noexcept
{
    return indexOf (std::string_view (name));
}

/** The default normalised value; 0 outside the table. */
float defaultValueOf (int index) noexcept;

/** The stored value at construction (not always the exact conversion of the default). */
float constructionValueOf (int index) noexcept;

float toStored (int index, float normalised) noexcept;
float toNormalised (int index, float stored) noexcept;

/** Display text with units for a stored value; "0 %" outside the table. */
std::string textForStored (int index, float stored);

/** Reads a display text (with or without its units) back as a normalised value, clamped
    to 0..1, with the trimming, letter case and number reading the texts hosts hand over
    have always gone through. Every text the parameter shows reads back as a value that
    shows the same text: the time texts' added offsets come off again, and a text that
    truncates (release, percent) names the start of its step. */
std::optional<float> normalisedForText (int index, std::string_view text);

/** The number at the start of a typed text as the plug-in framework has always read it:
    white space, a sign, "nan" or "inf", then at most 18 significant digits (further
    digits of a whole part scale it by ten each), a point, more digits and an exponent,
    correctly rounded; 0 where no number starts. */
float numberAtStartOf (std::string_view text) noexcept;
/** The same number in double precision, as the framework's double reading gives it. */
double doubleAtStartOf (std::string_view text) noexcept;

/** Crossover frequencies in Hz from the normalised HighFrequency and LowFrequency values. */
float highCrossoverHz (float highFrequency) noexcept;
float lowCrossoverHz (float lowFrequency) noexcept;

/** 20 log10 (x), never below -100; -100 for x <= 0. */
float gainToDecibels (float gain) noexcept;

/** 10^(x / 20) for x above -100 dB, else 0. */
float decibelsToGain (float decibels) noexcept;

// What the time texts add before printing, so that zero does not read as nothing.
inline constexpr float kAttackTextOffset = 0.00001f; // seconds, shown with three decimals in ms
inline constexpr float kReleaseTextOffset = 0.001f; // seconds, truncated to whole ms

/** "-INF dB" at or below -100 dB, else a sign, two decimals and " dB". */
std::string decibelText (float gain);

/** Fixed decimals, rounding half away from zero: (int64) (10^decimals * |x| + 0.5). */
std::string fixedDecimals (double value, int decimals);
} // namespace ParameterTable
