// The lane kernels for the x86-64 baseline: two doubles or four floats per vector.
#include "dsp/LaneKernels.h"

void compressSse2 (CompressorBank::Lanes& lanes, const CompressorBank::Frame* input, float* output, int numSamples) noexcept
{
    LaneKernels::compress<2> (lanes, input, output, numSamples);
}

void saturateSse2 (const float* frames, float* left, float* right, int numSamples, const SaturationLanes& lanes) noexcept
{
    LaneKernels::saturateChunk<4> (frames, left, right, numSamples, lanes);
}
