#pragma once

#include <algorithm>

// A frozen copy of the signal path as it was before the lane kernels: the oracle
// that the processor is compared against. Do not optimise.
namespace oracle
{
/** The highest frequency, as a share of the sample rate, that the filter sections are
    designed at. A pre-warped section at or above half the rate is unstable, which the
    top of the crossover range and the tape stage's upper sections reach at low host
    rates; 0.49 leaves every frequency untouched at 44.1 kHz and above. */
inline constexpr double kHighestSectionFrequencyRatio = 0.49;

inline double keepBelowNyquist (double frequency, double sampleRate) noexcept
{
    return std::min (frequency, sampleRate * kHighestSectionFrequencyRatio);
}
} // namespace oracle
