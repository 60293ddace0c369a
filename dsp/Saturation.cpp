/*
 * Sends frame saturation to the routine for the chosen instruction set, and samples a band's drive
 * curve for the screen. The AVX cases exist only on x86-64 builds; elsewhere only the 128-bit
 * vector case can be chosen.
 */
#include "dsp/Saturation.h"

using Frames = const float*;
void saturateVector128 (Frames, float* const*, int, int, const SaturationLanes&) noexcept;
#if defined(__x86_64__)
void saturateAvx2 (Frames, float* const*, int, int, const SaturationLanes&) noexcept;
void saturateAvx512 (Frames, float* const*, int, int, const SaturationLanes&) noexcept;
#endif

void saturateFrames (Frames frames, float* const* outputs, int numSamples, int channels, const SaturationLanes& lanes, InstructionSet path) noexcept
{
    switch (path)
    {
#if defined(__x86_64__)
        case InstructionSet::avx512: saturateAvx512 (frames, outputs, numSamples, channels, lanes); break;
        case InstructionSet::avx2: saturateAvx2 (frames, outputs, numSamples, channels, lanes); break;
#endif
        case InstructionSet::vector128: saturateVector128 (frames, outputs, numSamples, channels, lanes); break;
    }
}

void fillDriveCurve (float* values, int numPoints, int band, float drive, float shape) noexcept
{
    const auto weight = band == 0 ? kDriveWeights[0] : (band == 1 ? kDriveWeights[1] : kDriveWeights[2]);
    const auto d = weight * drive;
    // The scale makes the point at x = 0.6 come out as 0.6, so it reads 0.6 * 0.5 + 0.5 = 0.8.
    const auto scale = 0.6f / saturate (0.6f, d, shape, 1.0f);

    for (int i = 0; i < numPoints; ++i)
    {
        // For numPoints 4 this gives x = -1, -0.5, 0 and 0.5; x = +1 is never reached.
        const auto x = ((float) i / (float) numPoints - 0.5f) * 2.0f;
        values[i] = saturate (x, d, shape, 1.0f) * scale * 0.5f + 0.5f;
    }
}
