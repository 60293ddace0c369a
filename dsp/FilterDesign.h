#pragma once

#include "dsp/PortableMaths.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The second-order section designs the signal path uses, with exactly the arithmetic
    of juce::IIRCoefficients' factories but the project's own sine, cosine and
    tangent, so the coefficients are the same on every platform. */
namespace FilterDesign
{
inline constexpr double kButterworthQ = 0.70710678118654752440;

inline juce::IIRCoefficients lowPass (double sampleRate, double frequency, double q = kButterworthQ) noexcept
{
    const auto n = 1.0 / portable::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    const auto nSquared = n * n;
    const auto c1 = 1.0 / (1.0 + 1.0 / q * n + nSquared);
    return { c1, c1 * 2.0, c1, 1.0, c1 * 2.0 * (1.0 - nSquared), c1 * (1.0 - 1.0 / q * n + nSquared) };
}

inline juce::IIRCoefficients highPass (double sampleRate, double frequency, double q = kButterworthQ) noexcept
{
    const auto n = portable::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    const auto nSquared = n * n;
    const auto c1 = 1.0 / (1.0 + 1.0 / q * n + nSquared);
    return { c1, c1 * -2.0, c1, 1.0, c1 * 2.0 * (nSquared - 1.0), c1 * (1.0 - 1.0 / q * n + nSquared) };
}

/** The angular frequency of the shelf and peak designs, never below 2 Hz. */
inline double omegaOf (double sampleRate, double frequency) noexcept
{
    return (juce::MathConstants<double>::twoPi * juce::jmax (frequency, 2.0)) / sampleRate;
}

inline juce::IIRCoefficients highShelf (double sampleRate, double frequency, double q, float gainFactor) noexcept
{
    const auto a = juce::jmax (0.0f, std::sqrt (gainFactor));
    const auto aMinus1 = a - 1.0;
    const auto aPlus1 = a + 1.0;
    const auto omega = omegaOf (sampleRate, frequency);
    const auto coso = portable::cos (omega);
    const auto beta = portable::sin (omega) * std::sqrt (a) / q;
    const auto aMinus1TimesCoso = aMinus1 * coso;

    return { a * (aPlus1 + aMinus1TimesCoso + beta),
             a * -2.0 * (aMinus1 + aPlus1 * coso),
             a * (aPlus1 + aMinus1TimesCoso - beta),
             aPlus1 - aMinus1TimesCoso + beta,
             2.0 * (aMinus1 - aPlus1 * coso),
             aPlus1 - aMinus1TimesCoso - beta };
}

/** A peak's terms that depend on the rate, frequency and Q only: alpha and -2 cos (omega). */
struct PeakShape
{
    double alpha = 0.0, c2 = 0.0;
};

inline PeakShape peakShape (double sampleRate, double frequency, double q) noexcept
{
    const auto omega = omegaOf (sampleRate, frequency);
    return { 0.5 * portable::sin (omega) / q, -2.0 * portable::cos (omega) };
}

/** A section's six terms (b0, b1, b2, a0, a1, a2) before normalisation. */
using Terms = std::array<double, 6>;

/** What juce::IIRCoefficients keeps of a section's terms: each over a0, rounded to float. */
inline void normalise (const Terms& t, float (&coefficients)[5]) noexcept
{
    const auto a = 1.0 / t[3];
    coefficients[0] = (float) (t[0] * a);
    coefficients[1] = (float) (t[1] * a);
    coefficients[2] = (float) (t[2] * a);
    coefficients[3] = (float) (t[4] * a);
    coefficients[4] = (float) (t[5] * a);
}

inline Terms peakTerms (const PeakShape& shape, float gainFactor) noexcept
{
    const auto a = juce::jmax (0.0f, std::sqrt (gainFactor));
    const auto alphaTimesA = shape.alpha * a;
    const auto alphaOverA = shape.alpha / a;
    return { 1.0 + alphaTimesA, shape.c2, 1.0 - alphaTimesA, 1.0 + alphaOverA, shape.c2, 1.0 - alphaOverA };
}

inline juce::IIRCoefficients peak (const PeakShape& shape, float gainFactor) noexcept
{
    juce::IIRCoefficients result;
    normalise (peakTerms (shape, gainFactor), result.coefficients);
    return result;
}

inline juce::IIRCoefficients peak (double sampleRate, double frequency, double q, float gainFactor) noexcept
{
    return peak (peakShape (sampleRate, frequency, q), gainFactor);
}
} // namespace FilterDesign
