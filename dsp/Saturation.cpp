#include "dsp/Saturation.h"

using Frames = const float*;
void saturateVector128 (Frames, float*, float*, int, const SaturationLanes&) noexcept;
#if defined(__x86_64__)
void saturateAvx2 (Frames, float*, float*, int, const SaturationLanes&) noexcept;
void saturateAvx512 (Frames, float*, float*, int, const SaturationLanes&) noexcept;
#endif

void saturateFrames (Frames frames, float* left, float* right, int numSamples, const SaturationLanes& lanes, InstructionSet path) noexcept
{
    switch (path)
    {
#if defined(__x86_64__)
        case InstructionSet::avx512: saturateAvx512 (frames, left, right, numSamples, lanes); break;
        case InstructionSet::avx2: saturateAvx2 (frames, left, right, numSamples, lanes); break;
#endif
        case InstructionSet::vector128: saturateVector128 (frames, left, right, numSamples, lanes); break;
    }
}

void fillDriveCurve (float* values, int numPoints, int band, float drive, float shape) noexcept
{
    const auto weight = band == 0 ? kDriveWeights[0] : (band == 1 ? kDriveWeights[1] : kDriveWeights[2]);
    const auto d = weight * drive;
    const auto scale = 0.6f / saturate (0.6f, d, shape, 1.0f);

    for (int i = 0; i < numPoints; ++i)
    {
        const auto x = ((float) i / (float) numPoints - 0.5f) * 2.0f;
        values[i] = saturate (x, d, shape, 1.0f) * scale * 0.5f + 0.5f;
    }
}
