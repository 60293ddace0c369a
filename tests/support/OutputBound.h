#pragma once

#include "core/KorvantaAudioProcessor.h"
#include "dsp/Saturation.h"
#include "dsp/TapeChain.h"

#include <algorithm>
#include <cmath>
#include <map>

/** The largest output magnitude the signal path can give at a sample rate, for any
    input and any settings: each band's saturation is at most its scale (largest at
    Drive 0) plus the Shape bump (at most 0.2), the three bands add, the tape chain
    amplifies at most by the sum of its impulse response's magnitudes (taken at both
    ends of the presence retune, doubled because the retune varies in time), then the
    tape stage's +1 dB and Level's +15 dB. */
inline double outputBound (double sampleRate)
{
    static std::map<double, double> bounds; // test code: one thread asks
    if (const auto known = bounds.find (sampleRate); known != bounds.end())
        return known->second;

    const double band = (double) saturationScale (0.0f) + 0.2;
    double tape = 0.0;

    for (const auto presenceGain : { 1.06f, 1.11f })
    {
        TapeChain chain;
        chain.prepare (sampleRate);
        chain.rebuild (true);
        chain.setPresenceGain (presenceGain);

        double sum = 0.0;
        for (int i = 0; i < (int) sampleRate; ++i) // one second covers the slowest section's decay
            sum += std::abs ((double) chain.processSample (i == 0 ? 1.0f : 0.0f));

        tape = std::max (tape, sum);
    }

    const double bound = 3.0 * band * std::max (1.0, 2.0 * tape) * std::pow (10.0, 1.0 / 20.0) * std::pow (10.0, 15.0 / 20.0);
    bounds[sampleRate] = bound;
    return bound;
}
