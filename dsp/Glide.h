#pragma once

#include "dsp/PortableMaths.h"

#include <algorithm>
#include <cmath>

/** A setting that glides to its target on the sample clock instead of stepping: four
    one-pole stages in series, each with the same time constant. A host that automates
    once per block hands over a staircase; the four stages take its steps' edges off by
    about 50 dB at the block rate of 1024-sample blocks (47 Hz at 48 kHz; 15 ms stages), so no zipper
    noise is left, and the glide never overshoots. A glide that has come within a hair
    of its target lands on it and costs nothing until the target moves again. */
class Glide
{
public:
    static constexpr int kStages = 4;

    /** The time constant of each stage: the whole glide settles (to 1 %) in about
        ten of them. */
    void prepare (double sampleRate, double stageSeconds) noexcept
    {
        coefficient = 1.0 - portable::exp (-1.0 / (stageSeconds * sampleRate));
    }

    /** Lands on the value at once. */
    void jumpTo (double value) noexcept
    {
        for (auto& s : stage)
            s = value;

        target = value;
        moving = false;
    }

    void setTarget (double value) noexcept
    {
        if (value != target)
        {
            target = value;
            moving = true;
        }
    }

    bool isMoving() const noexcept { return moving; }
    double getValue() const noexcept { return stage[kStages - 1]; }
    double getTarget() const noexcept { return target; }

    /** One sample on: the new value. */
    [[gnu::always_inline]] double next() noexcept
    {
        if (! moving)
            return stage[kStages - 1];

        auto in = target;

        for (auto& s : stage)
        {
            s += coefficient * (in - s);
            in = s;
        }

        // Within a hair of the target in every stage: the rest of the way is below any
        // signal's resolution.
        const auto tolerance = 1.0e-12 * (1.0 + std::abs (target));
        bool landed = true;

        for (auto s : stage)
            landed = landed && std::abs (s - target) <= tolerance;

        if (landed)
            jumpTo (target);

        return stage[kStages - 1];
    }

private:
    double stage[kStages] {};
    double target = 0.0;
    double coefficient = 1.0;
    bool moving = false;
};

/** A switch's crossfade: a straight line from 0 to 1 or back, over a set time. */
class Crossfade
{
public:
    void prepare (double sampleRate, double seconds) noexcept
    {
        step = 1.0 / std::max (1.0, std::round (seconds * sampleRate));
    }

    void jumpTo (bool on) noexcept
    {
        position = on ? 1.0 : 0.0;
        target = position;
    }

    void setTarget (bool on) noexcept { target = on ? 1.0 : 0.0; }

    bool isMoving() const noexcept { return position != target; }
    /** 0 off, 1 on, between while fading. */
    double getPosition() const noexcept { return position; }

    [[gnu::always_inline]] double next() noexcept
    {
        if (position < target)
            position = std::min (target, position + step);
        else if (position > target)
            position = std::max (target, position - step);

        return position;
    }

private:
    double position = 0.0, target = 0.0, step = 1.0;
};
