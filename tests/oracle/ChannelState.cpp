#include "tests/oracle/ChannelState.h"

#include <cmath>

// A frozen copy of the signal path as it was before the lane kernels: the oracle
// that the processor is compared against. Do not optimise.
namespace oracle
{
void ChannelState::prepare (double rate)
{
    sampleRate = rate;

    for (auto& compressor : compressors)
        compressor.setSampleRate (rate);

    tapeLevelCoefficient = 1.0f - std::exp ((float) (-1.0 / (rate * (double) 0.005f)));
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
} // namespace oracle
