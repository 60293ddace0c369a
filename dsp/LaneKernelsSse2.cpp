// The lane kernels for the x86-64 baseline: two doubles per vector.
#include "dsp/LaneKernels.h"

void compressSse2 (CompressorBank::Lanes& lanes, const CompressorBank::Frame* input, CompressorBank::Frame* output, int numSamples) noexcept
{
    LaneKernels::compress<2> (lanes, input, output, numSamples);
}
