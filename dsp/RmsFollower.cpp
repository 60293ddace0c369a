/*
 * Recomputes the follower's coefficient whenever sample rate or time changes, and maps levels to a
 * 0..1 meter position.
 */
#include "dsp/RmsFollower.h"

#include <algorithm>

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
    coefficient = (1.0 - portable::exp (-1.0 / (sampleRate * time))) * 0.5;
}

float RmsFollower::meterPositionOf (float level) noexcept
{
    if (! (level > 0.0f))
        return 0.0f;

    // Example: level 0.1 reads 0.4 * -1 + 1 = 0.6; below about 0.00316 it clamps to 0.
    return std::min (1.0f, std::max (0.0f, 0.4f * portable::log10f (level) + 1.0f));
}
