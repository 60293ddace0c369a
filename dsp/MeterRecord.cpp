/*
 * Folds a block's per-lane follower peaks into one MeterRecord: for each band, the largest input
 * and output value over the channels, turned into meter positions, and the smallest gain.
 */
#include "dsp/MeterRecord.h"

#include "dsp/RmsFollower.h"

#include <algorithm>

MeterRecord meterRecordOfLanes (const double* inputPeak, const double* outputPeak, const double* gainMinimum, int channels,
                                bool emptyBlock) noexcept
{
    MeterRecord meters;

    for (int b = 0; b < MeterRecord::kNumBands; ++b)
    {
        // Starting from the default 1 caps the reported gain at 1. With zero channels every band
        // shows positions 0 and gain 1.
        double peakInput = 0.0, peakOutput = 0.0, gainLeast = meters.minimumGain[b];

        for (int c = 0; c < channels; ++c)
        {
            // For example, channel 1's treble (band 2) is lane 1 * 3 + 2 = 5.
            const auto lane = c * MeterRecord::kNumBands + b;
            peakInput = std::max (peakInput, inputPeak[lane]);
            peakOutput = std::max (peakOutput, outputPeak[lane]);
            gainLeast = std::min (gainLeast, gainMinimum[lane]);
        }

        // The meter position rises with the follower value, so the largest value gives the largest position.
        meters.inputLevel[b] = emptyBlock ? 0.0f : RmsFollower::meterPositionOf ((float) peakInput);
        meters.outputLevel[b] = emptyBlock ? 0.0f : RmsFollower::meterPositionOf ((float) peakOutput);
        // The gain is taken even for an empty block; only the positions are forced to 0.
        meters.minimumGain[b] = (float) gainLeast;
    }

    return meters;
}
