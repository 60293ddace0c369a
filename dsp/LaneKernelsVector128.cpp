// The lane kernels for 16-byte vectors, which every CPU the plug-in runs on has: two doubles or
// four floats per vector (SSE2 on x86-64, NEON on ARM64, from the same generic vector code).
#include "dsp/LaneKernels.h"

void compressVector128 (CompressorBank::Lanes& lanes, const CompressorBank::Frame* input, float* output, int numSamples, int channels) noexcept
{
    LaneKernels::compressChannels<2> (lanes, input, output, numSamples, channels);
}

void saturateVector128 (const float* frames, float* const* outputs, int numSamples, int channels, const SaturationLanes& lanes) noexcept
{
    LaneKernels::saturateChannels<4> (frames, outputs, numSamples, channels, lanes);
}
