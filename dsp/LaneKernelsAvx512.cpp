// The lane kernels for CPUs with AVX-512: all eight double lanes in one vector. This
// file alone is compiled with -mavx512f (and without FMA contraction, like everything
// else); it is only called where the CPU and the operating system support AVX-512.
#include "dsp/LaneKernels.h"

void compressAvx512 (CompressorBank::Lanes& lanes, const CompressorBank::Frame* input, float* output, int numSamples, int channels) noexcept
{
    LaneKernels::compressChannels<8> (lanes, input, output, numSamples, channels);
}

void saturateAvx512 (const float* frames, float* const* outputs, int numSamples, int channels, const SaturationLanes& lanes) noexcept
{
    LaneKernels::saturateChannels<16> (frames, outputs, numSamples, channels, lanes);
}
