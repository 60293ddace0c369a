// The lane kernels for CPUs with AVX2: four doubles or eight floats per vector. This file alone is
// compiled with -mavx2 (and without FMA, like everything else); it is only called
// where the CPU reports AVX2.
#include "dsp/LaneKernels.h"

void compressAvx2 (CompressorBank::Lanes& lanes, const CompressorBank::Frame* input, float* output, int numSamples, int channels) noexcept
{
    LaneKernels::compressChannels<4> (lanes, input, output, numSamples, channels);
}

void saturateAvx2 (const float* frames, float* const* outputs, int numSamples, int channels, const SaturationLanes& lanes) noexcept
{
    LaneKernels::saturateChannels<8> (frames, outputs, numSamples, channels, lanes);
}
