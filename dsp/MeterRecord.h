#pragma once

/** One block's band meters, bands in the order bass, mid, treble. */
struct MeterRecord
{
    static constexpr int kNumBands = 3;

    float inputLevel[kNumBands] = { 0.0f, 0.0f, 0.0f }; // largest input meter position, 0..1
    float outputLevel[kNumBands] = { 0.0f, 0.0f, 0.0f }; // largest output meter position, 0..1
    float minimumGain[kNumBands] = { 1.0f, 1.0f, 1.0f }; // smallest RMS gain, 1 = no reduction
};

/** A block's record from the per-lane follower peaks of its channels (lane = channel * 3
    + band): each band's largest input and output values over the channels as meter
    positions (0 for an empty block), and its smallest gain value. */
MeterRecord meterRecordOfLanes (const double* inputPeak, const double* outputPeak, const double* gainMinimum, int channels,
                                bool emptyBlock) noexcept;
