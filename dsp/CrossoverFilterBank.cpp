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

void CrossoverFilterBank::processStereo (float* lowLeft, float* lowRight, float* highLeft, float* highRight, int numSamples) noexcept
{
    jassert (numChannels == 2);
    typedef float Quad __attribute__ ((vector_size (16)));

    auto* left = filters.data();
    auto* right = filters.data() + kSectionsPerChannel;
    CrossoverSection* const first[4] = { left, right, left + 2, right + 2 };
    CrossoverSection* const second[4] = { left + 1, right + 1, left + 3, right + 3 };

    const auto gather = [] (CrossoverSection* const* s, auto member)
    { return Quad { member (*s[0]), member (*s[1]), member (*s[2]), member (*s[3]) }; };
    const auto coefficient = [&] (CrossoverSection* const* s, int k)
    { return gather (s, [k] (CrossoverSection& f)
                     { return f.getCoefficients().coefficients[k]; }); };

    const Quad a0 = coefficient (first, 0), a1 = coefficient (first, 1), a2 = coefficient (first, 2), a3 = coefficient (first, 3), a4 = coefficient (first, 4);
    const Quad b0 = coefficient (second, 0), b1 = coefficient (second, 1), b2 = coefficient (second, 2), b3 = coefficient (second, 3), b4 = coefficient (second, 4);
    Quad av1 = gather (first, [] (CrossoverSection& f)
                       { return f.state1(); });
    Quad av2 = gather (first, [] (CrossoverSection& f)
                       { return f.state2(); });
    Quad bv1 = gather (second, [] (CrossoverSection& f)
                       { return f.state1(); });
    Quad bv2 = gather (second, [] (CrossoverSection& f)
                       { return f.state2(); });

    const auto snapToZero = [] (Quad v)
    {
        const auto keep = (v < -1.0e-8f) | (v > 1.0e-8f);
        return keep ? v : Quad {};
    };

    auto& sinceSnap = samplesSinceSnap[0];

    for (int done = 0; done < numSamples;)
    {
        const auto untilSnap = kSnapInterval - sinceSnap;
        const auto length = std::min (untilSnap, numSamples - done);

        for (int i = done; i < done + length; ++i)
        {
            const Quad x = { lowLeft[i], lowRight[i], highLeft[i], highRight[i] };
            const auto y = a0 * x + av1;
            av1 = a1 * x - a3 * y + av2;
            av2 = a2 * x - a4 * y;
            const auto z = b0 * y + bv1;
            bv1 = b1 * y - b3 * z + bv2;
            bv2 = b2 * y - b4 * z;
            lowLeft[i] = z[0];
            lowRight[i] = z[1];
            highLeft[i] = z[2];
            highRight[i] = z[3];
        }

        if (length == untilSnap)
        {
            av1 = snapToZero (av1);
            av2 = snapToZero (av2);
            bv1 = snapToZero (bv1);
            bv2 = snapToZero (bv2);
        }

        sinceSnap = length == untilSnap ? 0 : sinceSnap + length;
        done += length;
    }

    samplesSinceSnap[1] = sinceSnap;

    for (int lane = 0; lane < 4; ++lane)
    {
        first[lane]->setState (av1[lane], av2[lane]);
        second[lane]->setState (bv1[lane], bv2[lane]);
    }
}
