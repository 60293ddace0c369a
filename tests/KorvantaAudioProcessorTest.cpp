/*
 * Tests the processor's observable contract: bypass, unprepared and released states, channel
 * counts, solos, the meter ring, block cutting, the high mode's latency and tape handling, host
 * parameter values, sample rates and extreme samples. Most tests prepare an instance with prepare,
 * run audio through processed or processInBlocks, and compare against a second instance or a
 * reference built from the DSP units. Comparisons go through identical, which demands bit-for-bit
 * equality, so any change to the order of arithmetic in the signal path can fail them. Meter tests
 * read the ring through getNumNewMeterRecords and getMeterRecord.
 */
#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"
#include "dsp/CrossoverFilterBank.h"
#include "dsp/Saturation.h"
#include "tests/support/TestSignals.h"

#include <cfloat>
#include <cmath>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

// Sets the channel layout before prepareToPlay so the processor sees the same channel count and
// rate the host would announce; blockSize is only the announced size, not a limit on later calls.
void prepare (KorvantaAudioProcessor& processor, int channels, int blockSize = kBlock, double rate = kRate)
{
    processor.setPlayConfigDetails (channels, channels, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

/** Runs a whole buffer through in blocks of blockSize, in place. */
void processInBlocks (KorvantaAudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto length = std::min (blockSize, audio.getNumSamples() - start);
        // The JUCE constructor that takes existing channel pointers and a start sample refers to
        // the caller's memory without copying, so processBlock writes its result straight back
        // into audio at the offset start.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        processor.processBlock (block, midi);
    }
}

/** A processed copy of the input. */
juce::AudioBuffer<float> processed (KorvantaAudioProcessor& processor, juce::AudioBuffer<float> audio, int blockSize = kBlock)
{
    processInBlocks (processor, audio, blockSize);
    return audio;
}

// Compares raw bytes with memcmp rather than with ==, so a NaN matches an identical NaN, and +0
// and -0 count as different; fromSample skips leading samples only after the sizes have matched.
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int fromSample = 0)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = fromSample; i < a.getNumSamples(); ++i)
            if (std::memcmp (a.getReadPointer (c, i), b.getReadPointer (c, i), sizeof (float)) != 0)
                return false;

    return true;
}

// Uses ==, so -0.0f counts as silence while any denormal does not.
bool isSilent (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (c, i) != 0.0f)
                return false;

    return true;
}

// The record expected where nothing has been metered: zero input and output levels and a minimum
// gain of one in every band.
void expectStartRecord (const MeterRecord& record)
{
    for (int b = 0; b < MeterRecord::kNumBands; ++b)
    {
        EXPECT_EQ (record.inputLevel[b], 0.0f);
        EXPECT_EQ (record.outputLevel[b], 0.0f);
        EXPECT_EQ (record.minimumGain[b], 1.0f);
    }
}
} // namespace

TEST (KorvantaAudioProcessor, BypassLeavesTheBufferStateAndRingUntouched)
{
    KorvantaAudioProcessor bypassed, reference;
    prepare (bypassed, 2);
    prepare (reference, 2);
    bypassed.parameter (24).setValue (1.0f);

    const auto input = TestSignals::music (2, 4 * kBlock);
    auto audio = input;
    // Passing false reads the count without marking records as read, as the wrap test shows when a
    // true call followed by a false call drops the count from 1 to 0.
    const auto recordsBefore = bypassed.getNumNewMeterRecords (false);
    processInBlocks (bypassed, audio, kBlock);

    EXPECT_TRUE (identical (audio, input));
    EXPECT_EQ (bypassed.getNumNewMeterRecords (false), recordsBefore);

    // Nothing advanced: switching Bypass off continues exactly like a fresh instance.
    bypassed.parameter (24).setValue (0.0f);
    // Both instances start fresh from the same input, so equality shows the bypassed blocks left
    // no filter, compressor or meter state behind.
    EXPECT_TRUE (identical (processed (bypassed, input), processed (reference, input)));
}

TEST (KorvantaAudioProcessor, BypassedBlocksReachTheSignalPathOnlyInTheHighMode)
{
    // The high mode fades to the input inside the signal path, so a bypassed block (by
    // the Bypass parameter or the host's own bypass) still runs and leaves its meters;
    // the vintage mode leaves it untouched, as it always has.
    struct Case
    {
        const char* what;
        Quality quality;
        bool hostBypass;
    };
    const Case cases[] = {
        { "vintage, Bypass", Quality::vintage, false },
        { "vintage, the host's bypass", Quality::vintage, true },
        { "high, Bypass", Quality::high, false },
        { "high, the host's bypass", Quality::high, true },
    };
    constexpr int kBlocks = 4;
    const auto input = TestSignals::music (2, kBlocks * kBlock);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KorvantaAudioProcessor processor;
        prepare (processor, 2);
        processor.setQuality (c.quality);
        // In the host-bypass cases Bypass stays at 0, so only processBlockBypassed can be
        // responsible for the result.
        processor.parameter (ParameterTable::bypassIndex).setValue (c.hostBypass ? 0.0f : 1.0f);
        const auto recordsBefore = processor.getNumNewMeterRecords (false);

        auto audio = input;
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += kBlock)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, kBlock);
            if (c.hostBypass)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
        }

        const auto high = c.quality == Quality::high;
        // In the high mode each of the four bypassed blocks still adds one meter record; in the
        // vintage mode none is added and the audio must match the input bit for bit.
        EXPECT_EQ (processor.getNumNewMeterRecords (false) - recordsBefore, high ? kBlocks : 0);
        if (! high)
        {
            EXPECT_TRUE (identical (audio, input));
        }
    }
}

TEST (KorvantaAudioProcessor, UnpreparedOrReleasedGivesSilenceAndOneStartRecord)
{
    KorvantaAudioProcessor processor;
    juce::MidiBuffer midi;

    auto check = [&]
    {
        auto audio = TestSignals::music (2, kBlock);
        const auto before = processor.getNumNewMeterRecords (false);
        processor.processBlock (audio, midi);
        EXPECT_TRUE (isSilent (audio));
        // The count wraps with the ring size: one more record after before, taken modulo
        // MeterRing::kSize.
        EXPECT_EQ (processor.getNumNewMeterRecords (false), (before + 1) % MeterRing::kSize);
        MeterRecord newest;
        // Position 249 is the last slot of the 250-record ring, which holds the newest record.
        processor.getMeterRecord (newest, 249);
        expectStartRecord (newest);
    };

    check();
    prepare (processor, 2);
    auto audio = TestSignals::music (2, kBlock);
    processor.processBlock (audio, midi);
    // A prepared instance does make sound from the same kind of input, so the silence before and
    // after comes from the unprepared and released states.
    EXPECT_FALSE (isSilent (audio));
    processor.releaseResources();
    check();
}

TEST (KorvantaAudioProcessor, ChannelsBeyondThePreparedOnesAreCleared)
{
    KorvantaAudioProcessor processor;
    prepare (processor, 1);
    // Two channels into an instance prepared for one; channel 1 must come out cleared while
    // channel 0 is processed.
    auto audio = TestSignals::music (2, kBlock);
    juce::MidiBuffer midi;
    processor.processBlock (audio, midi);

    EXPECT_GT (audio.getMagnitude (0, 0, kBlock), 0.0f);
    EXPECT_EQ (audio.getMagnitude (1, 0, kBlock), 0.0f);
}

TEST (KorvantaAudioProcessor, FewerChannelsThanPreparedAreProcessedWithoutTouchingOthers)
{
    // A mono call on a stereo instance: the one channel is processed as channel 0 would be.
    KorvantaAudioProcessor stereo, mono;
    prepare (stereo, 2);
    prepare (mono, 1);

    const auto oneChannel = TestSignals::music (1, 3 * kBlock);
    // Each instance gets its own copy of the one-channel input, so equality shows the stereo
    // instance treats the lone channel exactly as the mono one treats channel 0.
    EXPECT_TRUE (identical (processed (stereo, oneChannel), processed (mono, oneChannel)));
}

TEST (KorvantaAudioProcessor, MidSoloWithoutShapeIsTheProcessedMidBandAlone)
{
    KorvantaAudioProcessor processor;
    processor.parameter (21).setValue (0.0f); // Shape
    processor.parameter (23).setValue (0.0f); // Tape off
    processor.setBandSolo (1, true);
    prepare (processor, 1);

    const auto input = TestSignals::music (1, 4 * kBlock);
    const auto audio = processed (processor, input);

    // The same mid band built from the units: split, mid compressor, mid saturation, Level.
    CrossoverFilterBank low, high, allpass;
    // The normalised crossover values the reference takes as the processor's untouched settings;
    // the exact comparison below holds only if they match.
    const auto lowHz = (double) ParameterTable::lowCrossoverHz (0.75f);
    const auto highHz = (double) ParameterTable::highCrossoverHz (0.25f);
    low.prepare (kRate, 1, lowHz);
    high.prepare (kRate, 1, highHz);
    allpass.prepare (kRate, 1, highHz);
    // Takes the mid band's settings from the processor itself so both sides compress identically.
    BandCompressor compressor;
    compressor.setSampleRate (kRate);
    compressor.applySettings (processor.getBandSettings (1));

    const auto scale = saturationScale (0.5f * kDriveWeights[1]);
    std::vector<float> bass (kBlock), mid (kBlock), treble (kBlock);

    for (int start = 0; start < input.getNumSamples(); start += kBlock)
    {
        for (int i = 0; i < kBlock; ++i)
            bass[(size_t) i] = mid[(size_t) i] = input.getSample (0, start + i);

        // The first split leaves the lows in bass and everything above in mid; mid is then copied
        // to treble so the second split can divide it into mid and treble.
        low.processChannel (0, bass.data(), mid.data(), kBlock);
        std::copy (mid.begin(), mid.end(), treble.begin());
        high.processChannel (0, mid.data(), treble.data(), kBlock);

        for (int i = 0; i < kBlock; ++i)
        {
            const auto y = (float) compressor.processSample (mid[(size_t) i], mid[(size_t) i]);
            const auto expected = saturate (y, 0.5f * kDriveWeights[1], 0.0f, scale) * 1.0f;
            // ASSERT_EQ on floats: the reference must perform the same operations in the same
            // order as the processor, and the trailing 1.0f stands for Level at unity gain.
            ASSERT_EQ (audio.getSample (0, start + i), expected) << "sample " << start + i;
        }
    }
}

TEST (KorvantaAudioProcessor, AllThreeSolosSoundLikeNone)
{
    KorvantaAudioProcessor none, all;
    // Soloing every band has to give the same bits as soloing none.
    for (int b = 0; b < 3; ++b)
        all.setBandSolo (b, true);
    prepare (none, 2);
    prepare (all, 2);

    const auto input = TestSignals::music (2, 4 * kBlock);
    EXPECT_TRUE (identical (processed (none, input), processed (all, input)));
}

TEST (KorvantaAudioProcessor, MeterRingWrapsAt250AndKeepsTheNewestLast)
{
    KorvantaAudioProcessor processor;
    // With 251 blocks on a 250-slot ring the unread count wraps to 251 % 250 = 1, the value
    // checked below.
    constexpr int blockSize = 2048;
    prepare (processor, 1, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 251; ++block)
    {
        // Loud last block, quiet one before it, so positions 248 and 249 can be told apart.
        const auto amplitude = block == 250 ? 0.9f : (block == 249 ? 0.01f : 0.3f);
        auto audio = TestSignals::music (1, blockSize, kRate, amplitude, block);
        processor.processBlock (audio, midi);
    }

    EXPECT_EQ (processor.getNumNewMeterRecords (false), 1);
    EXPECT_EQ (processor.getNumNewMeterRecords (true), 1);
    EXPECT_EQ (processor.getNumNewMeterRecords (false), 0);

    MeterRecord newest, previous;
    processor.getMeterRecord (newest, 249);
    processor.getMeterRecord (previous, 248);
    for (int band = 0; band < 3; ++band)
    {
        EXPECT_GT (newest.inputLevel[band], previous.inputLevel[band] + 0.2f) << "band " << band;
        EXPECT_GT (newest.outputLevel[band], previous.outputLevel[band]) << "band " << band;
    }
    // A lower minimum gain in band 0 shows the loud block was compressed harder than the quiet
    // one.
    EXPECT_LT (newest.minimumGain[0], previous.minimumGain[0]);
}

TEST (KorvantaAudioProcessor, NeverWrittenSlotsReadAsEmptyRecords)
{
    KorvantaAudioProcessor processor;
    MeterRecord record;
    // A non-zero value is planted first, so the test shows getMeterRecord overwrites the whole
    // record even for a slot never written.
    record.inputLevel[1] = 0.7f;
    processor.getMeterRecord (record, 0);
    expectStartRecord (record);
}

TEST (KorvantaAudioProcessor, BlocksLargerThanAnnouncedSoundTheSame)
{
    KorvantaAudioProcessor announcedLarge, announcedSmall;
    prepare (announcedLarge, 2, 2048);
    prepare (announcedSmall, 2, 512);

    const auto input = TestSignals::music (2, 8192);
    // Both run in 2048-sample blocks, which for the small instance are four times its announced
    // size; the output must still be bit-identical.
    EXPECT_TRUE (identical (processed (announcedSmall, input, 2048), processed (announcedLarge, input, 2048)));
}

TEST (KorvantaAudioProcessor, NonFiniteInputIsSilenceForTheSignalPath)
{
    const auto length = 4 * kBlock;
    // Sample 529 lies inside the second block, so the bad value arrives after the filters already
    // hold state.
    const auto badAt = kBlock + 17;

    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        KorvantaAudioProcessor poisoned, clean;
        prepare (poisoned, 1);
        prepare (clean, 1);

        auto withBad = TestSignals::music (1, length);
        auto withZero = withBad;
        withBad.setSample (0, badAt, bad);
        withZero.setSample (0, badAt, 0.0f);

        const auto output = processed (poisoned, withBad);
        // A NaN or infinity must produce the same bits as a zero in its place, and nothing
        // non-finite may leak out.
        EXPECT_TRUE (identical (output, processed (clean, withZero)));
        for (int i = 0; i < length; ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (0, i)));
    }
}

TEST (KorvantaAudioProcessor, LevelScalesTheOutput)
{
    KorvantaAudioProcessor unity, loud;
    loud.parameter (25).setValue (1.0f); // +15 dB
    prepare (unity, 1);
    prepare (loud, 1);

    const auto input = TestSignals::music (1, kBlock, kRate, 0.2f);
    const auto a = processed (unity, input);
    const auto b = processed (loud, input);

    // +15 dB is 10^(15/20), about 5.62; exact equality means Level is a final multiplication by
    // this same float, at least at input level 0.2.
    const auto gain = std::pow (10.0f, 15.0f * 0.05f);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ (b.getSample (0, i), a.getSample (0, i) * gain);
}

TEST (KorvantaAudioProcessor, FixedAnswersToTheHost)
{
    KorvantaAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Korvanta");
    EXPECT_EQ (processor.getInputChannelName (0), "1");
    EXPECT_EQ (processor.getOutputChannelName (1), "2");
    // Index 5 is beyond any supported channel, yet the answer is still true.
    EXPECT_TRUE (processor.isInputChannelStereoPair (5));
    EXPECT_TRUE (processor.silenceInProducesSilenceOut());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getNumPrograms(), 0);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getLatencySamples(), 0);

    using Layout = juce::AudioProcessor::BusesLayout;
    // Builds a layout with one input bus and one output bus.
    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        Layout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
    // Differing input and output channel sets are rejected, as is any layout other than matching
    // mono or stereo among these cases.
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1())));
}

TEST (KorvantaAudioProcessor, TellsTheHostTheHighModesDelay)
{
    // The high mode's oversampling filters delay the audio; the host hears of each change
    // of the delay, from a mode switch, a new rate or a restored state.
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        // Counts only notifications that flag a latency change; other change notifications are
        // ignored.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { latencyChanges += details.latencyChanged ? 1 : 0; }
        int latencyChanges = 0;
    };

    KorvantaAudioProcessor processor;
    Listener listener;
    processor.addListener (&listener);

    // Expected high-mode delays in samples per rate: 7 at 44.1 and 48 kHz, 3 at 96 kHz and 2 at
    // 192 kHz.
    const std::pair<double, int> delays[] = { { 44100.0, 7 }, { 48000.0, 7 }, { 96000.0, 3 }, { 192000.0, 2 } };
    for (const auto& [rate, samples] : delays)
    {
        SCOPED_TRACE (rate);
        // Preparing in the vintage mode first gives zero latency, so the switch to high below must
        // cause exactly one notification.
        processor.setQuality (Quality::vintage);
        processor.prepareToPlay (rate, 512);
        EXPECT_EQ (processor.getLatencySamples(), 0);

        const auto before = listener.latencyChanges;
        processor.setQuality (Quality::high);
        EXPECT_EQ (processor.getLatencySamples(), samples);
        EXPECT_EQ (listener.latencyChanges, before + 1);
    }

    juce::MemoryBlock vintageState;
    processor.setQuality (Quality::vintage);
    processor.getStateInformation (vintageState);
    processor.setQuality (Quality::high);
    // Restoring a state saved in the vintage mode must bring back both the mode and zero latency.
    processor.setStateInformation (vintageState.getData(), (int) vintageState.getSize());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    processor.removeListener (&listener);
}

TEST (KorvantaAudioProcessor, HostValuesThatCannotBeConvertedKeepTheSoundFinite)
{
    // A NaN changes nothing.
    KorvantaAudioProcessor processor;
    prepare (processor, 1);
    processor.parameter (0).setValue (std::numeric_limits<float>::quiet_NaN());
    processor.parameter (5).setValue (std::numeric_limits<float>::quiet_NaN());
    // The NaN left parameter 0 at its earlier value of 0.25, yet parameter 5 still counts as the
    // last changed one.
    EXPECT_EQ (processor.parameter (0).getValue(), 0.25f);
    EXPECT_EQ (processor.getLastChangedParameter(), 5);
    processor.parameter (1).setValue (-1000.0f);

    const auto audio = processed (processor, TestSignals::music (1, 4 * kBlock));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (audio.getSample (0, i))) << i;
}

TEST (KorvantaAudioProcessor, HostValuesOutsideTheRangeActAsTheNearestEnd)
{
    using namespace ParameterTable;
    const struct
    {
        int index;
        float value, nearestEnd;
    } cases[] = {
        { levelIndex, 2.0f, 1.0f },
        { levelIndex, 1.0e30f, 1.0f },
        { levelIndex, -5.0f, 0.0f },
        { driveIndex, 1.0e30f, 1.0f },
        { driveIndex, -1.0e30f, 0.0f },
        { shapeIndex, 1.0e30f, 1.0f },
        { shapeIndex, -1.0e30f, 0.0f },
        { lowFrequencyIndex, -1000.0f, 0.0f },
        { highFrequencyIndex, 7.0f, 1.0f },
        { bandParameterIndex (1, BandField::attack), 1.0e30f, 1.0f },
        { bandParameterIndex (2, BandField::post), -1.0e30f, 0.0f },
    };
    // Full-scale input makes differences between the parameter ends audible in the comparison
    // below.
    const auto input = TestSignals::music (1, 4 * kBlock, kRate, 1.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (nameOf (c.index)) + " = " + juce::String (c.value));
        KorvantaAudioProcessor outside, atEnd;
        outside.parameter (c.index).setValue (c.value);
        atEnd.parameter (c.index).setValue (c.nearestEnd);
        prepare (outside, 1);
        prepare (atEnd, 1);

        // Outside values must match the nearest end in stored value, displayed text and processed
        // audio alike.
        EXPECT_EQ (outside.parameter (c.index).getValue(), atEnd.parameter (c.index).getValue());
        EXPECT_EQ (outside.parameter (c.index).getCurrentValueAsText(), atEnd.parameter (c.index).getCurrentValueAsText());
        EXPECT_TRUE (identical (processed (outside, input), processed (atEnd, input)));
    }
}

TEST (KorvantaAudioProcessor, SamplesAtTheFloatLimitsNeverMakeTheOutputNonFinite)
{
    // FLT_MIN is the smallest normal float and 1.0e-45f rounds to the smallest denormal, alongside
    // the largest magnitudes.
    for (const auto extreme : { FLT_MAX, -FLT_MAX, 1.0e30f, -1.0e30f, FLT_MIN, 1.0e-45f })
    {
        SCOPED_TRACE (extreme);
        KorvantaAudioProcessor processor;
        prepare (processor, 2);
        auto input = TestSignals::music (2, 4 * kBlock);
        // One extreme sample inside block 1 on channel 0 and two consecutive ones at the start of
        // block 2 on channel 1.
        input.setSample (0, kBlock + 5, extreme);
        input.setSample (1, 2 * kBlock, extreme);
        input.setSample (1, 2 * kBlock + 1, extreme);

        const auto output = processed (processor, input);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (output.getSample (c, i))) << c << " " << i;
    }
}

TEST (KorvantaAudioProcessor, OutsideTheSupportedRatesAudioPassesThroughUntouched)
{
    const auto input = TestSignals::music (2, 2 * kBlock);

    // Zero, negative, NaN, and values just below and above the supported range: each must be
    // rejected and pass the audio through bit for bit.
    for (const auto rate : { 0.0, 3.5, 7999.0, 768001.0, 1.5e6, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (rate);
        KorvantaAudioProcessor processor;
        prepare (processor, 2, kBlock, rate);
        EXPECT_FALSE (KorvantaAudioProcessor::isSupportedSampleRate (rate));
        EXPECT_TRUE (identical (processed (processor, input), input));
    }

    for (const auto rate : { KorvantaAudioProcessor::kMinSampleRate, KorvantaAudioProcessor::kMaxSampleRate })
    {
        SCOPED_TRACE (rate);
        KorvantaAudioProcessor processor;
        prepare (processor, 2, kBlock, rate);
        const auto output = processed (processor, input);
        EXPECT_FALSE (identical (output, input));
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (0, i)) && std::abs (output.getSample (0, i)) < 10.0f) << i;
    }
}

TEST (KorvantaAudioProcessor, HowTheHostCutsBlocksNeverChangesTheOutput)
{
    // Music that fades to near silence: the filters' tiny states are where block
    // boundaries used to show.
    auto input = TestSignals::music (2, 6000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, input.getSample (c, i) * std::exp (-0.003f * (float) i));

    KorvantaAudioProcessor reference;
    prepare (reference, 2, 512);
    const auto expected = processed (reference, input, 512);

    // 6000 is not a multiple of 7 or 64, so those runs end on short blocks of 1 and 48 samples;
    // every cut must match the 512-sample reference bit for bit.
    for (const auto blockSize : { 1, 7, 64, 1000 })
    {
        KorvantaAudioProcessor processor;
        prepare (processor, 2, blockSize);
        EXPECT_TRUE (identical (processed (processor, input, blockSize), expected)) << "blocks of " << blockSize;
    }
}

TEST (KorvantaAudioProcessor, InTheHighModeAHostResendingTapeChangesNothing)
{
    // A host that writes every control each block, as LV2 hosts do with their ports, sets
    // Tape again and again. The vintage mode gives fresh tape sections on every setting;
    // the high mode changes its tape stage only when Tape's value changes, so the render
    // equals a bounce with the value set once.
    const auto input = TestSignals::music (2, 8 * kBlock);
    const auto render = [&] (Quality quality, bool resendTape)
    {
        KorvantaAudioProcessor processor;
        processor.setQuality (quality);
        prepare (processor, 2);
        auto audio = input;
        juce::MidiBuffer midi;

        for (int start = 0; start < audio.getNumSamples(); start += kBlock)
        {
            // Writes Tape at 1 before every block, as a host resending each control would.
            if (resendTape)
                processor.parameter (ParameterTable::tapeIndex).setValue (1.0f);

            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, kBlock);
            processor.processBlock (block, midi);
        }

        return audio;
    };

    // The high mode must give the same bits whether Tape is resent or set once; the vintage mode
    // must differ.
    EXPECT_TRUE (identical (render (Quality::high, true), render (Quality::high, false)));
    EXPECT_FALSE (identical (render (Quality::vintage, true), render (Quality::vintage, false)));
}
