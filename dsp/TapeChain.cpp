#include "dsp/TapeChain.h"

#include "dsp/FilterDesign.h"
#include "dsp/SectionFrequency.h"

namespace
{
constexpr float kPresenceBuiltGain = 1.11f;
} // namespace

void TapeChain::prepare (double sampleRate)
{
    // The built sections use the rate narrowed to float and widened back; the
    // retune uses the rate as given.
    const auto rate = (double) (float) sampleRate;
    const auto at = [rate] (double frequency)
    { return keepBelowNyquist (frequency, rate); };

    builtCoefficients[0] = FilterDesign::highPass (rate, at (18.0));
    builtCoefficients[1] = FilterDesign::peak (rate, at (24.0), 1.5, 1.23f);
    builtCoefficients[2] = FilterDesign::peak (rate, at (62.0), 3.0, 1.05f);
    builtCoefficients[3] = FilterDesign::peak (rate, at (250.0), (double) 0.1f, 0.9f);
    builtCoefficients[4] = FilterDesign::highShelf (rate, at (10000.0), (double) 0.3f, 0.5f);
    builtCoefficients[5] = FilterDesign::peak (rate, at (kPresenceFrequency), kPresenceQ, kPresenceBuiltGain);

    // The retune's rate-dependent terms, computed once instead of per sample.
    presenceShape = FilterDesign::peakShape (sampleRate, keepBelowNyquist (kPresenceFrequency, sampleRate), kPresenceQ);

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

    // The level follower retunes before the first sample goes through, at the
    // unnarrowed rate, even when the factor equals the built one.
    presenceGain = 0.0f;
}

void TapeChain::setPresenceGain (float gainFactor) noexcept
{
    if (! filled || gainFactor == presenceGain)
        return;

    presenceGain = gainFactor;

    sections[(size_t) kPresenceSection].setCoefficients (FilterDesign::peak (presenceShape, gainFactor));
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

juce::IIRCoefficients TapeChain::getSectionCoefficients (int index) const noexcept
{
    return sections[(size_t) index].getCoefficients();
}
