/*
 * Runs a reference signal path, one sample at a time, for the tests to compare the real processor
 * against. Normalised host values pass through setParameter() into stored values and mark which
 * parts are stale. process() applies the stale crossovers, band settings and tape chain once at
 * the start of each block, then runs each channel through the crossover split, the three band
 * compressors, saturation, the optional tape stage and the output level. prepare() must come
 * first: it creates the per-channel state and the three filter banks and clears every pending
 * flag.
 */
#include "tests/oracle/OracleProcessor.h"

#include "tests/oracle/Saturation.h"

#include <cmath>

using namespace ParameterTable;

// A frozen copy of the processor's audio path before the lane kernels. Do not optimise.
namespace oracle
{
namespace
{
    // Tape output gain of +1 dB (10 to the power 1/20), applied after the tape chain.
    const float kTapeGain = std::pow (10.0f, 0.05f);
    // Both offsets are float literals widened to double, so the added value is the float nearest
    // the decimal, not the exact double; this keeps the results bit for bit.
    constexpr double kAttackOffset = (double) 0.000001f;
    constexpr double kReleaseOffset = (double) 0.001f;

    // Replaces NaN and infinities with silence so they cannot enter the filter memories.
    float sanitise (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    // The conversions that reach the samples, with the platform's pow.
    float decibelsToGain (float x) noexcept
    {
        // Anything at or below -100 dB is exact silence; above it, for example, -20 dB gives 0.1.
        return x > -100.0f ? std::pow (10.0f, x * 0.05f) : 0.0f;
    }

    // Threshold and level are converted here with std::pow rather than by the parameter table. For
    // example, a threshold of 0.5 gives -20 dB, a gain of 0.1, and a level of 1 gives +15 dB.
    float toStoredValue (int index, float p) noexcept
    {
        switch (kindOf (index))
        {
            case Kind::threshold: return decibelsToGain (p * 40.0f - 40.0f);
            case Kind::level: return decibelsToGain ((p - 0.5f) * 30.0f);
            default: return toStored (index, p);
        }
    }

    float highCrossoverHz (float highFrequency) noexcept
    {
        // The exponent runs from 1.3 to 4.3 as the stored value goes from -1 to 1, so 0 lands near
        // 631 Hz.
        return std::pow (10.0f, (highFrequency * 0.5f + 0.5f) * 3.0f + 1.3f);
    }

    float lowCrossoverHz (float lowFrequency) noexcept
    {
        // The exponent is 1.3 at a stored 0 (about 20 Hz) and 2.8 at 1 (about 631 Hz).
        return std::pow (10.0f, lowFrequency * 0.5f * 3.0f + 1.3f);
    }
} // namespace

OracleProcessor::OracleProcessor()
{
    for (int i = 0; i < kNumParameters; ++i)
        values[(size_t) i] = constructionValueOf (i);
}

// Invalid indices and non-finite values are dropped without effect. Soft knee belongs to no single
// band, so it marks all three as pending.
void OracleProcessor::setParameter (int index, float normalised)
{
    if (! isValidIndex (index) || ! std::isfinite (normalised))
        return;

    values[(size_t) index] = toStoredValue (index, normalised);

    if (index == highFrequencyIndex || index == lowFrequencyIndex)
        crossoverPending = true;
    else if (bandOf (index) >= 0)
        bandPending[(size_t) bandOf (index)] = true;
    else if (index == softKneeIndex)
        bandPending = { true, true, true };
    else if (index == tapeIndex)
        tapePending = true;
}

BandSettings OracleProcessor::bandSettings (int band) const
{
    const auto field = [&] (BandField f)
    { return stored (bandParameterIndex (band, f)); };
    BandSettings settings;
    settings.preGain = field (BandField::pre);
    // The offsets keep attack and release above zero even when the stored time is 0.
    settings.attackTime = (double) field (BandField::attack) + kAttackOffset;
    settings.releaseTime = (double) field (BandField::release) + kReleaseOffset;
    settings.threshold = field (BandField::threshold);
    settings.ratioSlope = field (BandField::ratio);
    settings.postGain = field (BandField::post);
    settings.softKnee = stored (softKneeIndex) != 0.0f;
    return settings;
}

// The all-pass bank is tuned to the high crossover, because it must match the phase that the high
// split adds to mid and treble.
void OracleProcessor::adoptCrossovers()
{
    const auto low = (double) lowCrossoverHz (stored (lowFrequencyIndex));
    const auto high = (double) highCrossoverHz (stored (highFrequencyIndex));
    lowCrossover.setFrequency (low);
    highCrossover.setFrequency (high);
    bassAllpass.setFrequency (high);
    crossoverPending = false;
}

void OracleProcessor::prepare (double sampleRate, int numChannels)
{
    channels.clear();

    for (int c = 0; c < numChannels; ++c)
    {
        channels.push_back (std::make_unique<ChannelState>());
        channels.back()->prepare (sampleRate);

        for (int b = 0; b < kNumBands; ++b)
            channels.back()->compressors[b].applySettings (bandSettings (b));

        channels.back()->tapeChain.rebuild (stored (tapeIndex) != 0.0f);
    }

    // The settings were just applied directly, so nothing is left pending.
    bandPending = {};
    tapePending = crossoverPending = false;
    const auto low = (double) lowCrossoverHz (stored (lowFrequencyIndex));
    const auto high = (double) highCrossoverHz (stored (highFrequencyIndex));
    lowCrossover.prepare (sampleRate, numChannels, low);
    highCrossover.prepare (sampleRate, numChannels, high);
    bassAllpass.prepare (sampleRate, numChannels, high);
}

void OracleProcessor::process (juce::AudioBuffer<float>& buffer)
{
    // Bypass leaves the buffer exactly as it came in and applies no pending change, so that change
    // waits for the first block that is not bypassed.
    if (stored (bypassIndex) != 0.0f)
        return;

    const juce::ScopedNoDenormals noDenormals;

    if (crossoverPending)
        adoptCrossovers();

    for (int b = 0; b < kNumBands; ++b)
        if (bandPending[(size_t) b])
            for (auto& state : channels)
                state->compressors[b].applySettings (bandSettings (b));

    // Flags are cleared after the loop, so with no channels prepared the changes are still marked
    // as done.
    bandPending = {};

    if (tapePending)
        for (auto& state : channels)
            state->tapeChain.rebuild (stored (tapeIndex) != 0.0f);

    tapePending = false;

    for (int c = 0; c < (int) channels.size(); ++c)
        processChannel (c, buffer.getWritePointer (c), buffer.getNumSamples());
}

void OracleProcessor::processChannel (int channel, float* samples, int numSamples)
{
    auto& state = *channels[(size_t) channel];
    bass.resize ((size_t) numSamples);
    mid.resize ((size_t) numSamples);
    treble.resize ((size_t) numSamples);

    // The input buffer itself is sanitised, since the tape level follower reads it later.
    for (int i = 0; i < numSamples; ++i)
        bass[(size_t) i] = mid[(size_t) i] = samples[i] = sanitise (samples[i]);

    // The low split writes the lows into bass and the highs into mid. The low half is then run
    // through the high crossover's low and high halves and summed, so bass passes the all-pass
    // phase that mid and treble get from the second split.
    lowCrossover.processChannel (channel, bass.data(), mid.data(), numSamples);
    treble = bass;
    bassAllpass.processChannel (channel, bass.data(), treble.data(), numSamples);
    for (int i = 0; i < numSamples; ++i)
        bass[(size_t) i] += treble[(size_t) i];
    // The high split writes mid in place and puts the part above the high crossover into treble.
    treble = mid;
    highCrossover.processChannel (channel, mid.data(), treble.data(), numSamples);

    const bool anySolo = bandSolo[0] || bandSolo[1] || bandSolo[2];
    const auto drive = stored (driveIndex);
    const auto shape = stored (shapeIndex);
    float scales[kNumBands];
    for (int b = 0; b < kNumBands; ++b)
        scales[b] = saturationScale (drive * kDriveWeights[b]);

    for (int i = 0; i < numSamples; ++i)
    {
        // The follower sees the sanitised input sample, before it is overwritten with the output.
        state.trackTapeLevel (samples[i]);

        float bandInput[kNumBands] = { bass[(size_t) i], mid[(size_t) i], treble[(size_t) i] };

        if (anySolo)
            for (int b = 0; b < kNumBands; ++b)
                if (! bandSolo[(size_t) b])
                    bandInput[b] = 0.0f;

        const auto yBass = (float) state.compressors[0].processSample (bandInput[0], bandInput[0]);
        const auto yMid = (float) state.compressors[1].processSample (bandInput[1], bandInput[1]);
        const auto yTreble = (float) state.compressors[2].processSample (bandInput[2], bandInput[2]);

        // The bands are added as mid plus bass, then treble; float addition is not associative, so
        // a different order changes the output bits.
        auto s = saturate (yMid, drive * kDriveWeights[1], shape, scales[1]) + saturate (yBass, drive * kDriveWeights[0], shape, scales[0]);
        s += saturate (yTreble, drive * kDriveWeights[2], shape, scales[2]);

        if (stored (tapeIndex) != 0.0f)
        {
            s = state.processTape (s);
            s = s * kTapeGain;
        }

        samples[i] = s * stored (levelIndex);
    }
}
} // namespace oracle
