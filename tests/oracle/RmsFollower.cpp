#include "tests/oracle/RmsFollower.h"

// A frozen copy of the signal path as it was before the lane kernels: the oracle
// that the processor is compared against. Do not optimise.
namespace oracle
{
RmsFollower::RmsFollower (double timeSeconds) noexcept
    : time (timeSeconds)
{
    updateCoefficient();
}

void RmsFollower::setSampleRate (double rate) noexcept
{
    sampleRate = rate;
    updateCoefficient();
}

void RmsFollower::setTime (double seconds) noexcept
{
    time = seconds;
    updateCoefficient();
}

void RmsFollower::updateCoefficient() noexcept
{
    coefficient = (1.0 - std::exp (-1.0 / (sampleRate * time))) * 0.5;
}

float RmsFollower::meterPositionOf (float level) noexcept
{
    return std::min (1.0f, std::max (0.0f, 0.4f * std::log10 (level) + 1.0f));
}
} // namespace oracle
