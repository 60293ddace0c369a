// The lane kernels for 16-byte vectors, which every CPU the plug-in runs on has: two doubles or
// four floats per vector (SSE2 on x86-64, NEON on ARM64, from the same generic vector code).
#include "dsp/LaneKernels.h"

void compressVector128 (CompressorBank::Lanes& lanes, const CompressorBank::Frame* input, float* output, int numSamples) noexcept
{
    LaneKernels::compress<2> (lanes, input, output, numSamples);
}

void saturateVector128 (const float* frames, float* left, float* right, int numSamples, const SaturationLanes& lanes) noexcept
{
    LaneKernels::saturateChunk<4> (frames, left, right, numSamples, lanes);
}
