#pragma once

#include "dsp/InstructionSet.h"
#include "dsp/PortableMaths.h"

/** Share of the Drive setting that each band gets: bass, mid, treble. */
inline constexpr float kDriveWeights[3] = { 0.6f, 0.8f, 1.0f };

/** The saturation curve in single precision: tanh (5 (drive + 0.01) x) scaled by
    `scale`, plus an unscaled Gaussian bump at x = -1 that lifts the negative
    half-wave (the asymmetric Shape term). Pure function. */
inline float saturate (float x, float drive, float shape, float scale) noexcept
{
    const float e = portable::expf ((drive + 0.01f) * -10.0f * x);
    const float t = 2.0f / (e + 1.0f) - 1.0f;
    float h = 0.0f;

    if (shape > 0.0f)
        h = portable::expf (-5.0f * ((x + 1.0f) * (x + 1.0f))) / 5.0f * shape * drive;

    return t * scale + h;
}

/** saturate in N float lanes, each giving what the scalar form gives. */
template <int N>
[[gnu::always_inline]] inline portable::FloatLanes<N> saturate (portable::FloatLanes<N> x, portable::FloatLanes<N> drive, float shape,
                                                                portable::FloatLanes<N> scale) noexcept
{
    const auto e = portable::expf<N> ((drive + 0.01f) * -10.0f * x);
    const auto t = 2.0f / (e + 1.0f) - 1.0f;
    portable::FloatLanes<N> h {};

    if (shape > 0.0f)
        h = portable::expf<N> (-5.0f * ((x + 1.0f) * (x + 1.0f))) / 5.0f * shape * drive;

    return t * scale + h;
}

/** The per-block normalisation that lets an amplitude of 0.6 pass unchanged at any drive. */
inline float saturationScale (float drive) noexcept
{
    return 0.6f / saturate (0.6f, drive, 0.0f, 1.0f);
}

/** The curve the screen draws for a band (0 bass, 1 mid, any other treble) at the
    Drive and Shape settings: numPoints points for x from -1 in steps of 2 / numPoints,
    mapped to 0..1 with 0.5 standing for 0. Unlike the audio path, it scales the shape
    term with the tanh part. */
void fillDriveCurve (float* values, int numPoints, int band, float drive, float shape) noexcept;

/** The saturation settings of a frame's lanes: {bass, mid, treble} of the left (or
    only) channel, then of the right. */
struct SaturationLanes
{
    static constexpr int kLanes = 6;
    float drive[kLanes] {}, scale[kLanes] {};
    float shape = 0.0f;
};

/** Saturates up to 64 frames of compressed bands of one or two channels (three lanes
    per channel, packed) and sums each channel's bands (mid plus bass, then plus
    treble) into outputs[channel]. The frames' buffer holds 64 stereo frames whatever
    numSamples and channels are. Every instruction set gives the same bits. */
void saturateFrames (const float* frames, float* const* outputs, int numSamples, int channels, const SaturationLanes& lanes,
                     InstructionSet path) noexcept;
