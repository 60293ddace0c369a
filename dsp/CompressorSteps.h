#pragma once

#include "dsp/PortableMaths.h"

/** The arithmetic of the band compressor, one step at a time, over W lanes at once
    (W = 1 is one compressor). BandCompressor runs the steps one sample at a time;
    CompressorBank runs each step over a whole chunk before the next, because only
    the followers and the smoothing feed back from one sample to the next. Every
    lane does the same IEEE operations in the same order whatever W is. */
namespace CompressorSteps
{
template <int W>
using Lanes = portable::DoubleLanes<W>;

inline constexpr double kFollowerFloor = 0.00001;

/** The RMS follower: a damped Newton step toward the square root of the floored power. */
template <int W>
[[gnu::always_inline]] inline Lanes<W> follow (Lanes<W> value, Lanes<W> coefficient, Lanes<W> x) noexcept
{
    const auto power = x * x;
    const auto floored = portable::atLeast (power, kFollowerFloor);
    return value + coefficient * (floored / value - value);
}

/** The detector level in dB, never below -100, in every lane of a V (a vector or a pack). */
template <typename V>
[[gnu::always_inline]] inline V levelDb (V inputValue) noexcept
{
    const auto minimum = portable::splat<V> (-100.0);
    const V db = portable::log (inputValue) * 8.6858896380650365530; // 20 / ln 10
    return portable::select (inputValue > 0.0, portable::atLeast (db, -100.0), minimum);
}

/** The static curve: gain change in dB for a level, a smooth log-exp knee of sharpness k. */
template <typename V>
[[gnu::always_inline]] inline V gainCurve (V levelDb, V thresholdDb, V ratioSlope, V k) noexcept
{
    const V z = k * (levelDb - thresholdDb);
    // Below e^-708, 1 + e^z is 1 whatever e^z is.
    const auto e = portable::expAboveUnderflow (z);
    // Where e^z overflows, ln (1 + e^z) equals z to the last bit; taking z keeps a
    // huge input from turning the gain state into infinity and then NaN for good.
    const auto knee = portable::select (e == __builtin_inf(), z, portable::log (V (1.0 + e)));
    const V gain = -ratioSlope * knee / k;
    return portable::select (levelDb <= -100.0, portable::splat<V> (0.0), gain);
}

/** Attack and release smoothing state of W compressors. */
template <int W>
struct Smoothing
{
    Lanes<W> gainDb, releaseSlowdown;
    portable::IntLanes<W> compressing; // all bits set where the last target was at or below -1 dB
};

/** Per-compressor constants of the smoothing. */
template <int W>
struct SmoothingConstants
{
    Lanes<W> attack, release, slowdownStep, slowdownStepTenth, slowdownLimit;
};

/** One sample of smoothing toward the target; returns the applied gain in dB (with the lead). */
template <int W>
[[gnu::always_inline]] inline Lanes<W> smooth (Smoothing<W>& s, const SmoothingConstants<W>& c, Lanes<W> target) noexcept
{
    // The release slows down the longer the compression lasts, up to a limit.
    const auto compressingNow = target <= -1.0;
    const auto raised = s.releaseSlowdown + c.slowdownStep;
    const auto stillCompressing = c.slowdownLimit < raised ? c.slowdownLimit : raised;
    const auto starting = s.releaseSlowdown * 0.2;
    const auto lowered = s.releaseSlowdown - c.slowdownStepTenth;
    const auto released = portable::atLeast (lowered, 0.0);
    s.releaseSlowdown = compressingNow ? portable::select (s.compressing, stillCompressing, starting) : released;
    s.compressing = compressingNow;

    const auto g = s.gainDb;
    const auto diff = target - g;
    const auto rising = g + diff * c.release * (1.0 - s.releaseSlowdown);
    const auto falling = g + diff * c.attack;
    s.gainDb = diff > 0.0 ? rising : (diff < 0.0 ? falling : g);

    const auto lead = 0.3 * (s.gainDb - target);
    return s.gainDb - portable::atLeast (lead, 0.0);
}

/** The linear gain for the applied gain in dB; exactly 0 at -100 dB and below. */
template <typename V>
[[gnu::always_inline]] inline V gainOf (V appliedDb) noexcept
{
    // At -100 dB and below the result is not used, so e^-708 and below need no care.
    const auto gain = portable::expAboveUnderflow (V (appliedDb * 0.11512925464970228420)); // ln 10 / 20
    return portable::select (appliedDb > -100.0, gain, portable::splat<V> (0.0));
}
} // namespace CompressorSteps
