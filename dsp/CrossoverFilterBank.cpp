#include "dsp/CrossoverFilterBank.h"

#include "dsp/FilterDesign.h"
#include "dsp/SectionFrequency.h"

#include <cassert>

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

    for (int k = 0; k < 5; ++k)
        for (int lane = 0; lane < 4; ++lane)
            laneCoefficients[k][lane] = (lane < 2 ? lowPass : highPass).coefficients[k];
}

void CrossoverFilterBank::processChannel (int channel, float* lowBuffer, float* highBuffer, int numSamples) noexcept
{
    assert (channel >= 0 && channel < numChannels);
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

namespace
{
typedef float Quad __attribute__ ((vector_size (16)));

/** A stereo bank's sections in four float lanes {low-pass left, low-pass right,
    high-pass left, high-pass right}, loaded from the sections and stored back. */
struct StereoLanes
{
    CrossoverSection* first[4];
    CrossoverSection* second[4];
    Quad a0, a1, a2, a3, a4, b0, b1, b2, b3, b4;
    Quad av1, av2, bv1, bv2;

    StereoLanes (CrossoverSection* sections, const float (&coefficients)[5][4]) noexcept
        : first { sections, sections + CrossoverFilterBank::kSectionsPerChannel, sections + 2, sections + CrossoverFilterBank::kSectionsPerChannel + 2 },
          second { sections + 1, sections + CrossoverFilterBank::kSectionsPerChannel + 1, sections + 3, sections + CrossoverFilterBank::kSectionsPerChannel + 3 }
    {
        // Both sections of a half share their coefficients.
        Quad c[5];
        __builtin_memcpy (c, coefficients, sizeof c);
        a0 = b0 = c[0], a1 = b1 = c[1], a2 = b2 = c[2], a3 = b3 = c[3], a4 = b4 = c[4];
        av1 = Quad { first[0]->state1(), first[1]->state1(), first[2]->state1(), first[3]->state1() };
        av2 = Quad { first[0]->state2(), first[1]->state2(), first[2]->state2(), first[3]->state2() };
        bv1 = Quad { second[0]->state1(), second[1]->state1(), second[2]->state1(), second[3]->state1() };
        bv2 = Quad { second[0]->state2(), second[1]->state2(), second[2]->state2(), second[3]->state2() };
    }

    /** One sample through both sections of every lane, as CrossoverSection::process does. */
    [[gnu::always_inline]] Quad step (Quad x) noexcept
    {
        const auto y = a0 * x + av1;
        av1 = a1 * x - a3 * y + av2;
        av2 = a2 * x - a4 * y;
        const auto z = b0 * y + bv1;
        bv1 = b1 * y - b3 * z + bv2;
        bv2 = b2 * y - b4 * z;
        return z;
    }

    [[gnu::always_inline]] void step (float* const* buffers, int i) noexcept
    {
        const auto z = step (Quad { buffers[0][i], buffers[1][i], buffers[2][i], buffers[3][i] });

        for (int lane = 0; lane < 4; ++lane)
            buffers[lane][i] = z[lane];
    }

    void snapToZero() noexcept
    {
        av1 = portable::snappedToZero (av1);
        av2 = portable::snappedToZero (av2);
        bv1 = portable::snappedToZero (bv1);
        bv2 = portable::snappedToZero (bv2);
    }

    void storeState() const noexcept
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            first[lane]->setState (av1[lane], av2[lane]);
            second[lane]->setState (bv1[lane], bv2[lane]);
        }
    }
};
} // namespace

void CrossoverFilterBank::processStereo (float* lowLeft, float* lowRight, float* highLeft, float* highRight, int numSamples) noexcept
{
    assert (numChannels == 2);
    float* const buffers[4] = { lowLeft, lowRight, highLeft, highRight };
    StereoLanes lanes (filters.data(), laneCoefficients);
    auto& sinceSnap = samplesSinceSnap[0];

    for (int done = 0; done < numSamples;)
    {
        const auto untilSnap = kSnapInterval - sinceSnap;
        const auto length = std::min (untilSnap, numSamples - done);

        for (int i = done; i < done + length; ++i)
            lanes.step (buffers, i);

        if (length == untilSnap)
            lanes.snapToZero();

        sinceSnap = length == untilSnap ? 0 : sinceSnap + length;
        done += length;
    }

    samplesSinceSnap[1] = sinceSnap;
    lanes.storeState();
}

void CrossoverFilterBank::splitStereo (CrossoverFilterBank& low, CrossoverFilterBank& allpass, CrossoverFilterBank& high,
                                       const float* const* input, float* const* bands, int stride, int numSamples) noexcept
{
    assert (low.numChannels == 2 && allpass.numChannels == 2 && high.numChannels == 2);
    StereoLanes lowLanes (low.filters.data(), low.laneCoefficients), allpassLanes (allpass.filters.data(), allpass.laneCoefficients),
        highLanes (high.filters.data(), high.laneCoefficients);
    int lowSinceSnap = low.samplesSinceSnap[0], allpassSinceSnap = allpass.samplesSinceSnap[0], highSinceSnap = high.samplesSinceSnap[0];

    // Each bank snaps at its own positions, as its processStereo would.
    const auto snapWhenDue = [] (StereoLanes& lanes, int& sinceSnap)
    {
        if (++sinceSnap == kSnapInterval)
        {
            lanes.snapToZero();
            sinceSnap = 0;
        }
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto split = lowLanes.step (Quad { input[0][i], input[1][i], input[0][i], input[1][i] });
        const auto allpassed = allpassLanes.step (Quad { split[0], split[1], split[0], split[1] });
        const auto upper = highLanes.step (Quad { split[2], split[3], split[2], split[3] });

        const auto at = i * stride;
        bands[0][at] = allpassed[0] + allpassed[2];
        bands[1][at] = upper[0];
        bands[2][at] = upper[2];
        bands[3][at] = allpassed[1] + allpassed[3];
        bands[4][at] = upper[1];
        bands[5][at] = upper[3];

        snapWhenDue (lowLanes, lowSinceSnap);
        snapWhenDue (allpassLanes, allpassSinceSnap);
        snapWhenDue (highLanes, highSinceSnap);
    }

    low.samplesSinceSnap[0] = low.samplesSinceSnap[1] = lowSinceSnap;
    allpass.samplesSinceSnap[0] = allpass.samplesSinceSnap[1] = allpassSinceSnap;
    high.samplesSinceSnap[0] = high.samplesSinceSnap[1] = highSinceSnap;
    lowLanes.storeState();
    allpassLanes.storeState();
    highLanes.storeState();
}
