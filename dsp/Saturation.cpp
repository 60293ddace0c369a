#include "dsp/Saturation.h"

using Frames = const float*;
void saturateSse2 (Frames, float*, float*, int, const SaturationLanes&) noexcept;
void saturateAvx2 (Frames, float*, float*, int, const SaturationLanes&) noexcept;
void saturateAvx512 (Frames, float*, float*, int, const SaturationLanes&) noexcept;

void saturateFrames (Frames frames, float* left, float* right, int numSamples, const SaturationLanes& lanes, InstructionSet path) noexcept
{
    switch (path)
    {
        case InstructionSet::avx512: saturateAvx512 (frames, left, right, numSamples, lanes); break;
        case InstructionSet::avx2: saturateAvx2 (frames, left, right, numSamples, lanes); break;
        case InstructionSet::sse2: saturateSse2 (frames, left, right, numSamples, lanes); break;
    }
}
