#pragma once

#include "dsp/CompressorSteps.h"

/** A running root-mean-square estimator: a damped Newton step toward the square
    root of the (floored) power. Because it divides by its previous value, a
    sudden rise overshoots, which lets the compressor catch onsets early.
    Audio thread only. */
class RmsFollower
{
public:
    static constexpr double kFloor = CompressorSteps::kFollowerFloor;

    explicit RmsFollower (double timeSeconds = 0.0005) noexcept;

    void setSampleRate (double rate) noexcept;
    void setTime (double seconds) noexcept;

    void process (double x) noexcept
    {
        using One = CompressorSteps::Lanes<1>;
        value = CompressorSteps::follow<1> (One { value }, One { coefficient }, One { x })[0];
    }

    /** 0.4 * log10 (value) + 1 in single precision, limited to 0..1: -50 dB reads 0, 0 dB reads 1. */
    float meterPosition() const noexcept { return meterPositionOf ((float) value); }

    /** The same mapping for any level or gain; 0 and below read 0. */
    static float meterPositionOf (float level) noexcept;

    double getValue() const noexcept { return value; }
    double getCoefficient() const noexcept { return coefficient; }
    double getTime() const noexcept { return time; }

private:
    void updateCoefficient() noexcept;

    double sampleRate = 44100.0;
    double time = 0.0005;
    double coefficient = 0.022169233654992404;
    double value = kFloor;
};
