#include "tests/oracle/TapeChain.h"

#include "tests/oracle/SectionFrequency.h"

#include <cmath>

// A frozen copy of the signal path as it was before the lane kernels: the oracle
// that the processor is compared against. Do not optimise.
namespace oracle
{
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

    builtCoefficients[0] = juce::IIRCoefficients::makeHighPass (rate, at (18.0));
    builtCoefficients[1] = juce::IIRCoefficients::makePeakFilter (rate, at (24.0), 1.5, 1.23f);
    builtCoefficients[2] = juce::IIRCoefficients::makePeakFilter (rate, at (62.0), 3.0, 1.05f);
    builtCoefficients[3] = juce::IIRCoefficients::makePeakFilter (rate, at (250.0), (double) 0.1f, 0.9f);
    builtCoefficients[4] = juce::IIRCoefficients::makeHighShelf (rate, at (10000.0), (double) 0.3f, 0.5f);
    builtCoefficients[5] = juce::IIRCoefficients::makePeakFilter (rate, at (kPresenceFrequency), kPresenceQ, kPresenceBuiltGain);

    // The same arithmetic as makePeakFilter, done once instead of per sample.
    const auto omega = (juce::MathConstants<double>::twoPi * juce::jmax (keepBelowNyquist (kPresenceFrequency, sampleRate), 2.0)) / sampleRate;
    presenceAlpha = 0.5 * std::sin (omega) / kPresenceQ;
    presenceC2 = -2.0 * std::cos (omega);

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

    const auto a = juce::jmax (0.0f, std::sqrt (gainFactor));
    const auto alphaTimesA = presenceAlpha * a;
    const auto alphaOverA = presenceAlpha / a;

    sections[(size_t) kPresenceSection].setCoefficients (juce::IIRCoefficients (1.0 + alphaTimesA,
                                                                                presenceC2,
                                                                                1.0 - alphaTimesA,
                                                                                1.0 + alphaOverA,
                                                                                presenceC2,
                                                                                1.0 - alphaOverA));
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
} // namespace oracle
