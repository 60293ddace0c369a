/*
 * Prepares a channel's tape stage for a sample rate: the 5 ms level-follower coefficient and the
 * tape chain.
 */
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
