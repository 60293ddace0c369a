#pragma once

#include "dsp/PortableMaths.h"

#include <algorithm>
#include <array>
#include <cmath>

/** The second-order section designs the signal path uses, with exactly the arithmetic
    of the framework's coefficient factories that the sound was first made with, but
    the project's own sine, cosine and tangent, so the coefficients are the same on
    every platform. */
namespace FilterDesign
{
inline constexpr double kButterworthQ = 0.70710678118654752440;

/** A section's six terms (b0, b1, b2, a0, a1, a2) before normalisation, of one
    section (D = double) or of several side by side (a vector of doubles, one lane each). */
template <typename D>
using TermsOf = std::array<D, 6>;
using Terms = TermsOf<double>;

/** A section's coefficients as the filters run them: b0, b1, b2, a1, a2, each over a0, rounded to float. */
struct SectionCoefficients
{
    SectionCoefficients() = default;

    /** From the six terms b0, b1, b2, a0, a1, a2. */
    SectionCoefficients (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
    {
        const auto a = 1.0 / a0;
        coefficients[0] = (float) (b0 * a);
        coefficients[1] = (float) (b1 * a);
        coefficients[2] = (float) (b2 * a);
        coefficients[3] = (float) (a1 * a);
        coefficients[4] = (float) (a2 * a);
    }

    explicit SectionCoefficients (const Terms& t) noexcept
        : SectionCoefficients (t[0], t[1], t[2], t[3], t[4], t[5])
    {
    }

    float coefficients[5] {};
};

inline SectionCoefficients lowPass (double sampleRate, double frequency, double q = kButterworthQ) noexcept
{
    const auto n = 1.0 / portable::tan (portable::kPi * frequency / sampleRate);
    const auto nSquared = n * n;
    const auto c1 = 1.0 / (1.0 + 1.0 / q * n + nSquared);
    return { c1, c1 * 2.0, c1, 1.0, c1 * 2.0 * (1.0 - nSquared), c1 * (1.0 - 1.0 / q * n + nSquared) };
}

inline Terms highPassTerms (double sampleRate, double frequency, double q = kButterworthQ) noexcept
{
    const auto n = portable::tan (portable::kPi * frequency / sampleRate);
    const auto nSquared = n * n;
    const auto c1 = 1.0 / (1.0 + 1.0 / q * n + nSquared);
    return { c1, c1 * -2.0, c1, 1.0, c1 * 2.0 * (nSquared - 1.0), c1 * (1.0 - 1.0 / q * n + nSquared) };
}

inline SectionCoefficients highPass (double sampleRate, double frequency, double q = kButterworthQ) noexcept
{
    return SectionCoefficients (highPassTerms (sampleRate, frequency, q));
}

/** The angular frequency of the shelf and peak designs, never below 2 Hz. */
inline double omegaOf (double sampleRate, double frequency) noexcept
{
    return (portable::kTwoPi * std::max (frequency, 2.0)) / sampleRate;
}

/** The high shelf's terms for the square root of its gain factor, a float (as the sound
    was first made, its own root in single precision too) or a double. */
template <typename Root>
inline Terms highShelfTerms (double sampleRate, double frequency, double q, Root a) noexcept
{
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

inline SectionCoefficients highShelf (double sampleRate, double frequency, double q, float gainFactor) noexcept
{
    return SectionCoefficients (highShelfTerms (sampleRate, frequency, q, std::max (0.0f, std::sqrt (gainFactor))));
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

inline float narrow (double x) noexcept
{
    return (float) x;
}

inline portable::FloatLanes<2> narrow (portable::DoubleLanes<2> x) noexcept
{
    return __builtin_convertvector(x, portable::FloatLanes<2>);
}

/** What SectionCoefficients keeps of a section's terms: each over a0, rounded to float. */
template <typename D, typename F>
inline void normalise (const TermsOf<D>& t, F (&coefficients)[5]) noexcept
{
    const D a = 1.0 / t[3];
    coefficients[0] = narrow (t[0] * a);
    coefficients[1] = narrow (t[1] * a);
    coefficients[2] = narrow (t[2] * a);
    coefficients[3] = narrow (t[4] * a);
    coefficients[4] = narrow (t[5] * a);
}

/** A peak's terms for the square root of its gain factor (rootOfGain, already widened). */
template <typename D>
inline TermsOf<D> peakTerms (D alpha, D c2, D rootOfGain) noexcept
{
    const D alphaTimesA = alpha * rootOfGain;
    const D alphaOverA = alpha / rootOfGain;
    return { 1.0 + alphaTimesA, c2, 1.0 - alphaTimesA, 1.0 + alphaOverA, c2, 1.0 - alphaOverA };
}

/** std::max (0.0f, std::sqrt (gainFactor)) of two gain factors, widened, with one
    square root instruction (the max instruction gives 0 where std::max does: NaN, -0). */
inline portable::DoubleLanes<2> rootsOfGains (float first, float second) noexcept
{
#ifdef __SSE2__
    const auto roots = _mm_max_ps (_mm_sqrt_ps (_mm_setr_ps (first, second, 1.0f, 1.0f)), _mm_setzero_ps());
    return (portable::DoubleLanes<2>) _mm_cvtps_pd (roots);
#else
    return portable::DoubleLanes<2> { (double) std::max (0.0f, std::sqrt (first)), (double) std::max (0.0f, std::sqrt (second)) };
#endif
}

inline Terms peakTerms (const PeakShape& shape, float gainFactor) noexcept
{
    return peakTerms<double> (shape.alpha, shape.c2, std::max (0.0f, std::sqrt (gainFactor)));
}

inline SectionCoefficients peak (const PeakShape& shape, float gainFactor) noexcept
{
    SectionCoefficients result;
    normalise (peakTerms (shape, gainFactor), result.coefficients);
    return result;
}

inline SectionCoefficients peak (double sampleRate, double frequency, double q, float gainFactor) noexcept
{
    return peak (peakShape (sampleRate, frequency, q), gainFactor);
}
} // namespace FilterDesign
