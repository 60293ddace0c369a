#include "dsp/TapeChain.h"

namespace
{
constexpr double kPresenceFrequency = 7000.0;
constexpr double kPresenceQ = (double) 0.4f;
constexpr float kPresenceBuiltGain = 1.11f;
} // namespace

void TapeChain::prepare (double sampleRate)
{
    // The built sections use the rate as a float, widened back; the retune uses it as given.
    const auto rate = (double) (float) sampleRate;
    presenceRate = sampleRate;

    builtCoefficients[0] = juce::IIRCoefficients::makeHighPass (rate, 18.0);
    builtCoefficients[1] = juce::IIRCoefficients::makePeakFilter (rate, 24.0, 1.5, 1.23f);
    builtCoefficients[2] = juce::IIRCoefficients::makePeakFilter (rate, 62.0, 3.0, 1.05f);
    builtCoefficients[3] = juce::IIRCoefficients::makePeakFilter (rate, 250.0, (double) 0.1f, 0.9f);
    builtCoefficients[4] = juce::IIRCoefficients::makeHighShelf (rate, 10000.0, (double) 0.3f, 0.5f);
    builtCoefficients[5] = juce::IIRCoefficients::makePeakFilter (rate, kPresenceFrequency, kPresenceQ, kPresenceBuiltGain);

    rebuild (false);
}

void TapeChain::rebuild (bool shouldBeFilled) noexcept
{
    filled = shouldBeFilled;

    for (size_t i = 0; i < sections.size(); ++i)
    {
        sections[i].setCoefficients (builtCoefficients[i]);
        sections[i].reset();
    }

    presenceGain = kPresenceBuiltGain;
}

void TapeChain::setPresenceGain (float gainFactor) noexcept
{
    if (! filled || gainFactor == presenceGain)
        return;

    presenceGain = gainFactor;
    sections.back().setCoefficients (juce::IIRCoefficients::makePeakFilter (presenceRate, kPresenceFrequency, kPresenceQ, gainFactor));
}

float TapeChain::processSample (float x) noexcept
{
    if (! filled)
        return x;

    auto r = x;

    for (auto& section : sections)
        r = r + (section.processSingleSampleRaw (x) - x);

    return r;
}

const juce::IIRCoefficients& TapeChain::getSectionCoefficients (int index) const noexcept
{
    return builtCoefficients[(size_t) index];
}
