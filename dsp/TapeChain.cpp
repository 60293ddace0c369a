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

    for (int i = 0; i < kNumSections; ++i)
        setSection (i, builtCoefficients[(size_t) i]);

    state = State {};

    // The level follower retunes before the first sample goes through, at the
    // unnarrowed rate, even when the factor equals the built one.
    presenceGain = 0.0f;
}

void TapeChain::retunePresence (float gainFactor) noexcept
{
    presenceGain = gainFactor;

    // Per sample while the level moves: straight into the lanes, without a coefficient object.
    float c[5];
    FilterDesign::normalise (FilterDesign::peakTerms (presenceShape, gainFactor), c);

    for (int k = 0; k < 5; ++k)
        setCoefficient (kPresenceSection, k, c[k]);
}

FilterDesign::SectionCoefficients TapeChain::getSectionCoefficients (int index) const noexcept
{
    FilterDesign::SectionCoefficients result;

    for (int k = 0; k < 5; ++k)
        result.coefficients[k] = coefficient[k][index / 4][index % 4];

    return result;
}

void TapeChain::setSection (int index, const FilterDesign::SectionCoefficients& coefficients) noexcept
{
    for (int k = 0; k < 5; ++k)
        setCoefficient (index, k, coefficients.coefficients[k]);
}
