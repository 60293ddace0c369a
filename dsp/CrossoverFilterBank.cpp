/*
 * Runs the sections of one crossover frequency over one or two channels, either per channel
 * through CrossoverSection::process or, for a stereo bank and for the three-bank band split,
 * through SectionLanes, which gathers four section pairs' states into float vector lanes, steps
 * them together and writes the states back at the end. Every path counts samples since the last
 * snap per bank and snaps tiny states to zero when that count reaches kSnapInterval, so all paths
 * snap at the same positions in time whatever the block sizes. prepare must run first: it creates
 * the sections and the snap counters the other methods index, and setFrequency fills both the
 * sections' coefficients and laneCoefficients, which the lane paths read.
 */
#include "dsp/CrossoverFilterBank.h"

#include "dsp/FilterDesign.h"
#include "dsp/SectionFrequency.h"

#include <algorithm>
#include <cassert>

// For example, a frequency of 0 or below comes out as 1 Hz.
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
    // Channel c owns sections c * 4 to c * 4 + 3: two low-pass, then two high-pass; clearing first
    // makes every section a new, inactive one until setFrequency activates it.
    filters.resize ((size_t) (numChannels * kSectionsPerChannel));
    // The counters start at zero, so the snap positions are counted from prepare.
    samplesSinceSnap.assign ((size_t) numChannels, 0);
    // setFrequency reads sampleRate and numChannels, so it must come after they are set.
    setFrequency (frequency);

    for (auto& filter : filters)
        filter.reset();
}

void CrossoverFilterBank::reset() noexcept
{
    for (auto& filter : filters)
        filter.reset();

    // As after prepare, the next snap falls kSnapInterval samples after the reset.
    std::fill (samplesSinceSnap.begin(), samplesSinceSnap.end(), 0);
}

void CrossoverFilterBank::setFrequency (double frequency) noexcept
{
    const auto limited = limitFrequency (frequency, sampleRate);
    const auto lowPass = FilterDesign::lowPass (sampleRate, limited);
    const auto highPass = FilterDesign::highPass (sampleRate, limited);

    // Both sections of a half get the same coefficients, so in series they give the fourth-order
    // halves.
    for (int c = 0; c < numChannels; ++c)
    {
        auto* section = filters.data() + c * kSectionsPerChannel;
        section[0].setCoefficients (lowPass);
        section[1].setCoefficients (lowPass);
        section[2].setCoefficients (highPass);
        section[3].setCoefficients (highPass);
    }

    // Laid out as rows of four lanes {low-pass, low-pass, high-pass, high-pass}, so that each row
    // can be read as one Quad; the mono split also reads lane 0 or 2 of these rows.
    for (int k = 0; k < 5; ++k)
        for (int lane = 0; lane < 4; ++lane)
            laneCoefficients[k][lane] = (lane < 2 ? lowPass : highPass).coefficients[k];
}

void CrossoverFilterBank::processChannel (int channel, float* lowBuffer, float* highBuffer, int numSamples) noexcept
{
    assert (channel >= 0 && channel < numChannels);
    auto* section = filters.data() + channel * kSectionsPerChannel;
    auto& sinceSnap = samplesSinceSnap[(size_t) channel];

    // The block runs in stretches that end at each snap position. For example, with sinceSnap 200
    // and 100 samples: 56 samples with a snap, counter back to 0, then 44 samples without one,
    // counter 44.
    for (int done = 0; done < numSamples;)
    {
        const auto untilSnap = kSnapInterval - sinceSnap;
        const auto length = std::min (untilSnap, numSamples - done);
        // A stretch cut short by the end of the block leaves the states unsnapped, so the snap
        // always falls 256 samples after the last one.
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
// A GCC vector of four floats; its arithmetic works lane by lane.
typedef float Quad __attribute__ ((vector_size (16)));

/** Four float lanes of section pairs (the two sections of a half in series), loaded
    from the sections and stored back: a stereo bank's {low-pass left, low-pass right,
    high-pass left, high-pass right}, or any four halves of one coefficient set each. */
struct SectionLanes
{
    CrossoverSection* first[4];
    CrossoverSection* second[4];
    Quad a0, a1, a2, a3, a4, b0, b1, b2, b3, b4;
    Quad av1, av2, bv1, bv2;

    // The states stay in these vectors from construction until storeState, so nothing may process
    // the same sections in between, or its work would be overwritten.
    SectionLanes (CrossoverSection* const (&firstSections)[4], CrossoverSection* const (&secondSections)[4], const Quad (&c)[5]) noexcept
        : first { firstSections[0], firstSections[1], firstSections[2], firstSections[3] },
          second { secondSections[0], secondSections[1], secondSections[2], secondSections[3] }
    {
        // Both sections of a half share their coefficients.
        a0 = b0 = c[0], a1 = b1 = c[1], a2 = b2 = c[2], a3 = b3 = c[3], a4 = b4 = c[4];
        av1 = Quad { first[0]->state1(), first[1]->state1(), first[2]->state1(), first[3]->state1() };
        av2 = Quad { first[0]->state2(), first[1]->state2(), first[2]->state2(), first[3]->state2() };
        bv1 = Quad { second[0]->state1(), second[1]->state1(), second[2]->state1(), second[3]->state1() };
        bv2 = Quad { second[0]->state2(), second[1]->state2(), second[2]->state2(), second[3]->state2() };
    }

    /** A stereo bank's lanes {low-pass left, low-pass right, high-pass left, high-pass right}. */
    static SectionLanes ofStereo (CrossoverSection* sections, const float (&coefficients)[5][4]) noexcept
    {
        constexpr int right = CrossoverFilterBank::kSectionsPerChannel;
        // The right channel's sections start at kSectionsPerChannel, so the pairs are low-pass (0,
        // 1) and (4, 5), high-pass (2, 3) and (6, 7).
        CrossoverSection* const firstSections[4] = { sections, sections + right, sections + 2, sections + right + 2 };
        CrossoverSection* const secondSections[4] = { sections + 1, sections + right + 1, sections + 3, sections + right + 3 };
        Quad c[5];
        // Each of the five rows of four floats becomes one Quad of per-lane coefficients.
        __builtin_memcpy (c, coefficients, sizeof c);
        return SectionLanes (firstSections, secondSections, c);
    }

    /** One sample through both sections of every lane, as CrossoverSection::process does. */
    [[gnu::always_inline]] Quad step (Quad x) noexcept
    {
        // The same expressions in the same order as CrossoverSection::process, per lane, so each
        // lane rounds as the scalar loop does.
        const auto y = a0 * x + av1;
        av1 = a1 * x - a3 * y + av2;
        av2 = a2 * x - a4 * y;
        // The second section takes the first section's output, putting the pair in series.
        const auto z = b0 * y + bv1;
        bv1 = b1 * y - b3 * z + bv2;
        bv2 = b2 * y - b4 * z;
        return z;
    }

    [[gnu::always_inline]] void step (float* const* buffers, int i) noexcept
    {
        // Sample i is gathered from the four buffers and written back in place.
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

    /** snapToZero for the lanes from `begin` up to `end` only. */
    void snapToZero (int begin, int end) noexcept
    {
        // Lets one SectionLanes hold two banks whose counters run apart, snapping only one bank's
        // lanes.
        for (int lane = begin; lane < end; ++lane)
            for (auto* v : { &av1, &av2, &bv1, &bv2 })
                (*v)[lane] = portable::snappedToZero ((*v)[lane]);
    }

    // Must run after the last step; otherwise the sections keep the states they had before the
    // call.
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
    auto lanes = SectionLanes::ofStereo (filters.data(), laneCoefficients);
    // Channel 0's counter stands for both channels, which the other paths keep equal in a stereo
    // bank.
    auto& sinceSnap = samplesSinceSnap[0];

    for (int done = 0; done < numSamples;)
    {
        const auto untilSnap = kSnapInterval - sinceSnap;
        const auto length = std::min (untilSnap, numSamples - done);

        for (int i = done; i < done + length; ++i)
            lanes.step (buffers, i);

        // A stretch that reaches the interval snaps all four lanes, as processChannel would do for
        // both channels at that sample.
        if (length == untilSnap)
            lanes.snapToZero();

        sinceSnap = length == untilSnap ? 0 : sinceSnap + length;
        done += length;
    }

    // Keeps channel 1's counter equal, so a later processChannel on it snaps at the same
    // positions.
    samplesSinceSnap[1] = sinceSnap;
    lanes.storeState();
}

void CrossoverFilterBank::splitStereo (CrossoverFilterBank& low, CrossoverFilterBank& allpass, CrossoverFilterBank& high,
                                       const float* const* input, float* const* bands, int stride, int numSamples) noexcept
{
    assert (low.numChannels == 2 && allpass.numChannels == 2 && high.numChannels == 2);
    auto lowLanes = SectionLanes::ofStereo (low.filters.data(), low.laneCoefficients);
    auto allpassLanes = SectionLanes::ofStereo (allpass.filters.data(), allpass.laneCoefficients);
    auto highLanes = SectionLanes::ofStereo (high.filters.data(), high.laneCoefficients);
    int lowSinceSnap = low.samplesSinceSnap[0], allpassSinceSnap = allpass.samplesSinceSnap[0], highSinceSnap = high.samplesSinceSnap[0];

    // Each bank snaps at its own positions, as its processStereo would.
    const auto snapWhenDue = [] (SectionLanes& lanes, int& sinceSnap)
    {
        // Counting first and snapping after the sample that fills the interval puts the snap where
        // a stretch in processStereo would end.
        if (++sinceSnap == kSnapInterval)
        {
            lanes.snapToZero();
            sinceSnap = 0;
        }
    };

    for (int i = 0; i < numSamples; ++i)
    {
        // The input goes to both halves of the low crossover: lanes 0 and 1 come out low-passed
        // {left, right}, lanes 2 and 3 high-passed.
        const auto split = lowLanes.step (Quad { input[0][i], input[1][i], input[0][i], input[1][i] });
        // The allpass bank runs both of its halves on each channel's low half; their sum is the
        // bass band below.
        const auto allpassed = allpassLanes.step (Quad { split[0], split[1], split[0], split[1] });
        // The high crossover splits each channel's high half into mid (lanes 0, 1) and treble
        // (lanes 2, 3).
        const auto upper = highLanes.step (Quad { split[2], split[3], split[2], split[3] });

        const auto at = i * stride;
        // bands[c * 3 + b]: 0 to 2 are left bass, mid and treble, 3 to 5 the same for the right
        // channel.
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

    // Both counters are set, since processStereo reads channel 0 and processChannel reads each
    // channel.
    low.samplesSinceSnap[0] = low.samplesSinceSnap[1] = lowSinceSnap;
    allpass.samplesSinceSnap[0] = allpass.samplesSinceSnap[1] = allpassSinceSnap;
    high.samplesSinceSnap[0] = high.samplesSinceSnap[1] = highSinceSnap;
    lowLanes.storeState();
    allpassLanes.storeState();
    highLanes.storeState();
}

void CrossoverFilterBank::splitMono (CrossoverFilterBank& low, CrossoverFilterBank& allpass, CrossoverFilterBank& high, const float* input,
                                     float* const* bands, int stride, int numSamples) noexcept
{
    assert (low.numChannels == 1 && allpass.numChannels == 1 && high.numChannels == 1);
    // The low crossover's halves in lanes {low-pass, high-pass} (the last two lanes repeat
    // them), then the bass allpass's halves on the low half and the high crossover's on the
    // high half, side by side in one step: {allpass low, allpass high, high low, high high}.
    const auto halvesOf = [] (CrossoverFilterBank& a, CrossoverFilterBank& b)
    {
        // Lanes alternate halves: lane 0 is a's low-pass pair, lane 1 a's high-pass, lane 2 b's
        // low-pass, lane 3 b's high-pass.
        CrossoverFilterBank* banks[4] = { &a, &a, &b, &b };
        CrossoverSection *firstSections[4], *secondSections[4];
        Quad c[5];

        for (int lane = 0; lane < 4; ++lane)
        {
            // For example, lane 3 gives half 2: sections 2 and 3 and the high-pass coefficients in
            // column 2.
            const auto half = (lane % 2) * 2; // the low-pass sections 0 and 1, the high-pass 2 and 3
            firstSections[lane] = banks[lane]->filters.data() + half;
            secondSections[lane] = banks[lane]->filters.data() + half + 1;

            for (int k = 0; k < 5; ++k)
                c[k][lane] = banks[lane]->laneCoefficients[k][half];
        }

        return SectionLanes (firstSections, secondSections, c);
    };

    // In lowLanes, lanes 2 and 3 get the same sections, input, coefficients and states as lanes 0
    // and 1, so they compute the same values and storeState writes identical states twice.
    auto lowLanes = halvesOf (low, low), pairLanes = halvesOf (allpass, high);
    int lowSinceSnap = low.samplesSinceSnap[0], allpassSinceSnap = allpass.samplesSinceSnap[0], highSinceSnap = high.samplesSinceSnap[0];

    // Each bank snaps at its own positions, as its processChannel would: the samples run
    // in stretches up to the next bank's snap, so the loop itself tests nothing.
    const auto snapWhenDue = [] (int& sinceSnap, int length)
    {
        sinceSnap += length;
        const auto due = sinceSnap == kSnapInterval;
        sinceSnap = due ? 0 : sinceSnap;
        return due;
    };

    float *bass = bands[0], *mid = bands[1], *treble = bands[2]; // in locals: a store through bands could change bands

    for (int done = 0; done < numSamples;)
    {
        // The stretch ends at the nearest of the block's end and the three banks' snap positions.
        // For example, with counters 250, 100 and 0 the first stretch is at most 6 samples, after
        // which only the low bank snaps.
        const auto length = std::min ({ numSamples - done, kSnapInterval - lowSinceSnap, kSnapInterval - allpassSinceSnap,
                                        kSnapInterval - highSinceSnap });

        for (int i = done; i < done + length; ++i)
        {
            const auto split = lowLanes.step (Quad { input[i], input[i], input[i], input[i] });
            // Lanes 0 and 1 are the allpass bank's halves on the low half; lanes 2 and 3 are the
            // high crossover's halves on the high half.
            const auto y = pairLanes.step (Quad { split[0], split[0], split[1], split[1] });

            const auto at = i * stride;
            bass[at] = y[0] + y[1];
            mid[at] = y[2];
            treble[at] = y[3];
        }

        if (snapWhenDue (lowSinceSnap, length))
            lowLanes.snapToZero();
        if (snapWhenDue (allpassSinceSnap, length))
            pairLanes.snapToZero (0, 2);
        if (snapWhenDue (highSinceSnap, length))
            pairLanes.snapToZero (2, 4);

        done += length;
    }

    // A mono bank has only channel 0's counter.
    low.samplesSinceSnap[0] = lowSinceSnap;
    allpass.samplesSinceSnap[0] = allpassSinceSnap;
    high.samplesSinceSnap[0] = highSinceSnap;
    lowLanes.storeState();
    pairLanes.storeState();
}
