#include "dsp/CrossoverFilterBank.h"

#include "dsp/FilterDesign.h"
#include "dsp/SectionFrequency.h"

double CrossoverFilterBank::limitFrequency (double frequency, double rate) noexcept
{
    // A host value far below the range would put a section at 0 Hz, whose coefficients
    // are not finite; 1 Hz lies below anything the parameters reach from 0 to 1.
    return std::max (kMinimumFrequency, keepBelowNyquist (frequency, rate));
}

void CrossoverFilterBank::prepare (double newSampleRate, int newNumChannels, double frequency)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    filters.clear();
    filters.resize ((size_t) (numChannels * kSectionsPerChannel));
    samplesSinceSnap.assign ((size_t) numChannels, 0);
    setFrequency (frequency);

    for (auto& filter : filters)
        filter.reset();
}

void CrossoverFilterBank::setFrequency (double frequency) noexcept
{
    const auto limited = limitFrequency (frequency, sampleRate);
    const auto lowPass = FilterDesign::lowPass (sampleRate, limited);
    const auto highPass = FilterDesign::highPass (sampleRate, limited);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* section = filters.data() + c * kSectionsPerChannel;
        section[0].setCoefficients (lowPass);
        section[1].setCoefficients (lowPass);
        section[2].setCoefficients (highPass);
        section[3].setCoefficients (highPass);
    }
}

void CrossoverFilterBank::processChannel (int channel, float* lowBuffer, float* highBuffer, int numSamples) noexcept
{
    jassert (channel >= 0 && channel < numChannels);
    auto* section = filters.data() + channel * kSectionsPerChannel;
    auto& sinceSnap = samplesSinceSnap[(size_t) channel];

    for (int done = 0; done < numSamples;)
    {
        const auto untilSnap = kSnapInterval - sinceSnap;
        const auto length = std::min (untilSnap, numSamples - done);
        const auto snap = length == untilSnap;

        section[0].process (lowBuffer + done, length, snap);
        section[1].process (lowBuffer + done, length, snap);
        section[2].process (highBuffer + done, length, snap);
        section[3].process (highBuffer + done, length, snap);

        sinceSnap = snap ? 0 : sinceSnap + length;
        done += length;
    }
}
