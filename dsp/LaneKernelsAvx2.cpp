// The lane kernels for CPUs with AVX2: four doubles or eight floats per vector. This file alone is
// compiled with -mavx2 (and without FMA, like everything else); it is only called
// where the CPU reports AVX2.
#include "dsp/LaneKernels.h"

void compressAvx2 (CompressorBank::Lanes& lanes, const CompressorBank::Frame* input, float* output, int numSamples) noexcept
{
    LaneKernels::compress<4> (lanes, input, output, numSamples);
}

void saturateAvx2 (const float* frames, float* left, float* right, int numSamples, const SaturationLanes& lanes) noexcept
{
    LaneKernels::saturateChunk<8> (frames, left, right, numSamples, lanes);
}
