#include "dsp/ChannelState.h"

#include "dsp/PortableMaths.h"

#include <algorithm>
#include <cmath>

void ChannelState::prepare (double rate)
{
    sampleRate = rate;

    tapeLevelCoefficient = 1.0f - portable::expf ((float) (-1.0 / (rate * (double) 0.005f)));
    tapeChain.prepare (rate);
}

void ChannelState::trackTapeLevel (float x) noexcept
{
    const auto c = tapeLevelCoefficient;
    tapeLevel = (float) std::abs ((double) x) * c + (1.0f - c) * tapeLevel;

    if (tapeChain.isFilled())
    {
        const auto g = std::min (1.0f, std::max (0.0f, 1.8f - 4.0f * tapeLevel));
        tapeChain.setPresenceGain (g * 0.05f + 1.06f);
    }
}
