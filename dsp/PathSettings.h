#pragma once

#include "dsp/BandCompressor.h"
#include "dsp/MeterRecord.h"
#include "dsp/Quality.h"

#include <cstdint>

/** What a block runs with. The crossovers, the band settings and Tape take a
    recomputation (filter designs, compressor coefficients, fresh tape sections); each
    comes with a count of the times it was set, and the signal path recomputes where a
    count differs from the one it last took, also when the value itself is the same:
    setting a band again restarts its release slowdown, setting Tape again gives
    fresh tape sections (in the vintage mode; the high mode changes its tape stage only
    when the value changes). */
struct PathSettings
{
    float drive = 0.5f, shape = 0.25f; // 0..1
    float level = 1.0f; // linear output gain
    bool solo[MeterRecord::kNumBands] {}; // none or all soloed: every band sounds
    bool tape = true;
    /** Bypass: the vintage mode leaves the block untouched (the caller may skip the
        call), the high mode crossfades to the input. */
    bool bypass = false;
    Quality quality = Quality::vintage;

    double lowCrossoverHz = 250.0, highCrossoverHz = 1500.0;
    BandSettings bands[MeterRecord::kNumBands];
    std::uint32_t crossoverChanges = 0, bandChanges[MeterRecord::kNumBands] {}, tapeChanges = 0;
};
