// The lane kernels for CPUs with AVX-512: all eight double lanes in one vector. This
// file alone is compiled with -mavx512f (and without FMA contraction, like everything
// else); it is only called where the CPU and the operating system support AVX-512.
#include "dsp/LaneKernels.h"

void compressAvx512 (CompressorBank::Lanes& lanes, const CompressorBank::Frame* input, float* output, int numSamples) noexcept
{
    LaneKernels::compress<8> (lanes, input, output, numSamples);
}

void saturateAvx512 (const float* frames, float* left, float* right, int numSamples, const SaturationLanes& lanes) noexcept
{
    LaneKernels::saturateChunk<16> (frames, left, right, numSamples, lanes);
}
