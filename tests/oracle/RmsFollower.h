#pragma once

#include <algorithm>
#include <cmath>

// A frozen copy of the signal path as it was before the lane kernels: the oracle
// that the processor is compared against. Do not optimise.
namespace oracle
{
/** A running root-mean-square estimator: a damped Newton step toward the square
    root of the (floored) power. Because it divides by its previous value, a
    sudden rise overshoots, which lets the compressor catch onsets early.
    Audio thread only. */
class RmsFollower
{
public:
    static constexpr double kFloor = 0.00001;

    explicit RmsFollower (double timeSeconds = 0.0005) noexcept;

    void setSampleRate (double rate) noexcept;
    void setTime (double seconds) noexcept;

    void process (double x) noexcept
    {
        value = value + coefficient * (std::max (x * x, floor) / value - value);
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
    double floor = kFloor;
};
} // namespace oracle
