#pragma once

/** One block's band meters, bands in the order bass, mid, treble. */
struct MeterRecord
{
    static constexpr int kNumBands = 3;

    float inputLevel[kNumBands] = { 0.0f, 0.0f, 0.0f }; // largest input meter position, 0..1
    float outputLevel[kNumBands] = { 0.0f, 0.0f, 0.0f }; // largest output meter position, 0..1
    float minimumGain[kNumBands] = { 1.0f, 1.0f, 1.0f }; // smallest RMS gain, 1 = no reduction
};
