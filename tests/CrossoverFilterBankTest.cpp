// The three-band split: flat sum, DC in the bass band only, retunes that keep the
// filter memory, and stable sections at every host rate.
#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"
#include "model/ParameterTable.h"
#include "dsp/CrossoverFilterBank.h"

#include <array>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr int kBlock = 256;

struct Bands
{
    std::vector<float> bass, mid, treble;

    std::vector<float> sum() const
    {
        std::vector<float> s (bass.size());
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = bass[i] + mid[i] + treble[i];
        return s;
    }
};

/** The processor's three banks and its split: low crossover, then the upper
    crossover's allpass on the low part, then the upper crossover on the high part. */
struct Splitter
{
    CrossoverFilterBank lowCrossover, highCrossover, bassAllpass;

    Splitter (double rate, float lowFrequency, float highFrequency)
    {
        const auto high = (double) ParameterTable::highCrossoverHz (highFrequency);
        lowCrossover.prepare (rate, 1, (double) ParameterTable::lowCrossoverHz (lowFrequency));
        highCrossover.prepare (rate, 1, high);
        bassAllpass.prepare (rate, 1, high);
    }

    void retune (float lowFrequency, float highFrequency)
    {
        const auto high = (double) ParameterTable::highCrossoverHz (highFrequency);
        lowCrossover.setFrequency ((double) ParameterTable::lowCrossoverHz (lowFrequency));
        highCrossover.setFrequency (high);
        bassAllpass.setFrequency (high);
    }

    void splitBlock (float* bass, float* mid, float* treble, int n)
    {
        lowCrossover.processChannel (0, bass, mid, n);
        std::copy (bass, bass + n, treble);
        bassAllpass.processChannel (0, bass, treble, n);
        juce::FloatVectorOperations::add (bass, treble, n);
        std::copy (mid, mid + n, treble);
        highCrossover.processChannel (0, mid, treble, n);
    }

    Bands split (const std::vector<float>& input)
    {
        Bands bands { input, input, std::vector<float> (input.size()) };

        for (size_t start = 0; start < input.size(); start += kBlock)
        {
            const auto n = (int) std::min ((size_t) kBlock, input.size() - start);
            splitBlock (bands.bass.data() + start, bands.mid.data() + start, bands.treble.data() + start, n);
        }

        return bands;
    }
};

/** White noise followed by enough silence for every section to ring out, so that
    the output's spectrum is exactly the input's times the response. */
std::vector<float> noiseThenSilence (int noiseSamples, int silenceSamples, float amplitude)
{
    juce::Random random (42);
    std::vector<float> x ((size_t) (noiseSamples + silenceSamples), 0.0f);

    for (int i = 0; i < noiseSamples; ++i)
        x[(size_t) i] = amplitude * (random.nextFloat() * 2.0f - 1.0f);

    return x;
}

std::complex<double> spectrumAt (const std::vector<float>& x, double frequency, double rate)
{
    const auto step = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency / rate);
    std::complex<double> phasor (1.0), sum;

    for (size_t i = 0; i < x.size(); ++i)
    {
        sum += (double) x[i] * phasor;
        phasor *= step;

        if ((i & 1023) == 1023)
            phasor /= std::abs (phasor);
    }

    return sum;
}

/** The power spectrum at log-spaced frequencies from `lowest` to `highest`, each
    point averaged over a few neighbouring bins so that single-precision rounding
    noise in the filters does not masquerade as a response error. */
struct Spectrum
{
    static constexpr int kPoints = 40;
    static constexpr int kNeighbours = 3;

    Spectrum (const std::vector<float>& x, double rate, double lowest, double highest)
    {
        const auto binWidth = rate / (double) x.size();

        for (int k = 0; k < kPoints; ++k)
        {
            frequencies[k] = lowest * std::pow (highest / lowest, k / (double) (kPoints - 1));
            powers[k] = 0.0;

            for (int n = -kNeighbours; n <= kNeighbours; ++n)
                powers[k] += std::norm (spectrumAt (x, frequencies[k] + n * binWidth, rate));
        }
    }

    /** The largest level difference from `reference`, in dB, and where it is. */
    double worstDeviationDb (const Spectrum& reference, double& where) const
    {
        double worst = 0.0;

        for (int k = 0; k < kPoints; ++k)
        {
            const auto db = 10.0 * std::log10 (powers[k] / reference.powers[k]);

            if (std::abs (db) > std::abs (worst))
            {
                worst = db;
                where = frequencies[k];
            }
        }

        return worst;
    }

    double frequencies[kPoints], powers[kPoints];
};

std::vector<float> sine (double frequency, double rate, int numSamples, float amplitude)
{
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
    return x;
}

float rms (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / n);
}

float peak (const float* x, int n)
{
    float p = 0.0f;
    for (int i = 0; i < n; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

/** The largest sample-to-sample change in x[from..to). */
float largestStep (const std::vector<float>& x, int from, int to)
{
    float largest = 0.0f;
    for (int i = from; i < to; ++i)
        largest = std::max (largest, std::abs (x[(size_t) i] - x[(size_t) i - 1]));
    return largest;
}

const double kHostRates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 96000.0, 192000.0, 384000.0 };

/** A processor whose only non-linear stage left is the mild saturation at drive 0. */
void makeNearlyLinear (KorvantaAudioProcessor& processor)
{
    for (int ratio : { 6, 12, 18 })
        processor.parameter (ratio).setValue (0.0f);

    processor.parameter (20).setValue (0.0f); // Drive
    processor.parameter (21).setValue (0.0f); // Shape
    processor.parameter (23).setValue (0.0f); // Tape
}

void processInBlocks (KorvantaAudioProcessor& processor, std::vector<float>& samples)
{
    juce::MidiBuffer midi;

    for (size_t start = 0; start < samples.size(); start += kBlock)
    {
        const auto n = (int) std::min ((size_t) kBlock, samples.size() - start);
        float* channels[] = { samples.data() + start };
        juce::AudioBuffer<float> buffer (channels, 1, n);
        processor.processBlock (buffer, midi);
    }
}
} // namespace

TEST (CrossoverFilterBank, BandsSumToTheInputMagnitudeAtAnyCrossoverSettings)
{
    const struct
    {
        double rate;
        float lowFrequency, highFrequency;
    } cases[] = {
        { 44100.0, 0.75f, 0.25f }, // defaults: 266 Hz and 1496 Hz
        { 44100.0, 1.0f, 0.0f }, // both crossovers at 631 Hz
        { 44100.0, 0.0f, 1.0f }, // 20 Hz and 19953 Hz
        { 44100.0, 0.0f, 0.0f },
        { 48000.0, 0.4f, 0.6f },
        { 8000.0, 0.9f, 1.0f }, // the upper crossover held below half the rate
    };

    const auto input = noiseThenSilence (16384, 65536, 0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, LowFrequency " + juce::String (c.lowFrequency) + ", HighFrequency " + juce::String (c.highFrequency));
        Splitter splitter (c.rate, c.lowFrequency, c.highFrequency);
        const auto sum = splitter.split (input).sum();

        // Single-precision coefficients cost up to about 0.1 dB next to a 20 Hz crossover.
        const auto highest = std::min (20000.0, 0.45 * c.rate);
        double where = 0.0;
        const auto deviation = Spectrum (sum, c.rate, 20.0, highest).worstDeviationDb (Spectrum (input, c.rate, 20.0, highest), where);
        EXPECT_LT (std::abs (deviation), 0.1) << "at " << where << " Hz";
    }
}

TEST (CrossoverFilterBank, DirectCurrentEndsInTheBassBandOnly)
{
    for (const auto& setting : { std::pair { 0.0f, 0.0f }, std::pair { 0.75f, 0.25f }, std::pair { 1.0f, 1.0f } })
    {
        SCOPED_TRACE (juce::String (setting.first) + ", " + juce::String (setting.second));
        Splitter splitter (44100.0, setting.first, setting.second);
        const auto bands = splitter.split (std::vector<float> (88200, 0.8f));
        const auto last = bands.bass.size() - kBlock;

        // Single-precision coefficients leave a 20 Hz low-pass about 0.1 dB off at DC.
        EXPECT_NEAR (*std::min_element (bands.bass.begin() + last, bands.bass.end()), 0.8f, 0.01f);
        EXPECT_NEAR (*std::max_element (bands.bass.begin() + last, bands.bass.end()), 0.8f, 0.01f);
        EXPECT_LT (peak (bands.mid.data() + last, kBlock), 1.0e-5f);
        EXPECT_LT (peak (bands.treble.data() + last, kBlock), 1.0e-5f);
    }
}

TEST (CrossoverFilterBank, RetuningKeepsTheFilterMemory)
{
    // A 100 Hz tone sits in the bass band before and after both crossovers move.
    constexpr double rate = 44100.0;
    const auto tone = sine (100.0, rate, 64 * kBlock, 0.5f);
    const auto retuneAt = 32 * kBlock;

    Splitter retuned (rate, 0.75f, 0.25f);
    Splitter reference (rate, 0.8f, 0.3f); // ran at the new settings all along
    auto bass = tone, mid = tone, referenceBass = tone, referenceMid = tone;
    std::vector<float> treble (tone.size()), referenceTreble (tone.size());

    for (int start = 0; start < (int) tone.size(); start += kBlock)
    {
        if (start == retuneAt)
            retuned.retune (0.8f, 0.3f);

        retuned.splitBlock (bass.data() + start, mid.data() + start, treble.data() + start, kBlock);
        reference.splitBlock (referenceBass.data() + start, referenceMid.data() + start, referenceTreble.data() + start, kBlock);
    }

    // No silence gap: across the retune the bass band moves no faster than the tone does
    // (emptied sections would restart from zero, a step of about 0.36 here).
    EXPECT_LT (largestStep (bass, retuneAt, retuneAt + 64), 3.0f * largestStep (bass, retuneAt - kBlock, retuneAt));

    // And all three bands then run at the new frequencies.
    const auto settled = retuneAt + 8 * kBlock;
    for (const auto& [band, expected] : { std::pair { &bass, &referenceBass }, { &mid, &referenceMid }, { &treble, &referenceTreble } })
        for (auto i = (size_t) settled; i < tone.size(); ++i)
            ASSERT_NEAR ((*band)[i], (*expected)[i], 1.0e-5f);
}

TEST (CrossoverFilterBank, SectionsStayStableAtEveryHostRate)
{
    // Both ends of the crossover ranges: 19953 Hz lies above half of the low rates,
    // 20 Hz puts the poles closest to the unit circle at the high ones.
    const double frequencies[] = { (double) ParameterTable::highCrossoverHz (1.0f), (double) ParameterTable::lowCrossoverHz (0.0f) };
    EXPECT_NEAR (frequencies[0], 19952.6, 0.1);
    EXPECT_NEAR (frequencies[1], 19.953, 0.001);

    for (auto rate : kHostRates)
    {
        for (auto frequency : frequencies)
        {
            SCOPED_TRACE (juce::String (frequency) + " Hz at " + juce::String (rate));
            CrossoverFilterBank bank;
            bank.prepare (rate, 2, frequency);

            for (int channel = 0; channel < 2; ++channel)
            {
                // Impulse responses of both halves must decay to nothing within a second.
                std::vector<float> low ((size_t) rate), high ((size_t) rate);
                low[0] = high[0] = 1.0f;
                bank.processChannel (channel, low.data(), high.data(), (int) low.size());

                for (const auto* response : { &low, &high })
                {
                    const auto* data = response->data();
                    const auto n = (int) response->size();
                    EXPECT_TRUE (std::all_of (data, data + n, [] (float v)
                                              { return std::isfinite (v); }));
                    EXPECT_LT (peak (data, n), 2.0f);
                    EXPECT_LT (peak (data + n - 256, 256), 1.0e-6f);
                }
            }
        }
    }
}

TEST (CrossoverFilterBank, ProcessorOutputStaysFiniteAtEveryHostRateWithExtremeCrossovers)
{
    for (auto rate : kHostRates)
    {
        SCOPED_TRACE (rate);
        KorvantaAudioProcessor processor;
        processor.parameter (0).setValue (1.0f);
        processor.parameter (1).setValue (0.0f);
        processor.setPlayConfigDetails (1, 1, rate, kBlock);
        processor.prepareToPlay (rate, kBlock);

        auto signal = noiseThenSilence ((int) rate / 2, 0, 0.5f);
        processInBlocks (processor, signal);

        EXPECT_TRUE (std::all_of (signal.begin(), signal.end(), [] (float v)
                                  { return std::isfinite (v); }));
        EXPECT_LT (peak (signal.data(), (int) signal.size()), 4.0f);
        EXPECT_GT (rms (signal.data(), (int) signal.size()), 0.05f);
    }
}

TEST (CrossoverFilterBank, ProcessorSplitSumsFlatWhenNothingElseActs)
{
    // With no compression, no tape and drive 0, the output is the band sum times the
    // saturation's small-signal gain of about 1.0003 (+0.003 dB).
    for (const auto& setting : { std::pair { 1.0f, 0.0f }, std::pair { 0.75f, 0.25f } })
    {
        SCOPED_TRACE (juce::String (setting.first) + ", " + juce::String (setting.second));
        KorvantaAudioProcessor processor;
        makeNearlyLinear (processor);
        processor.parameter (1).setValue (setting.first);
        processor.parameter (0).setValue (setting.second);
        processor.setPlayConfigDetails (1, 1, 44100.0, kBlock);
        processor.prepareToPlay (44100.0, kBlock);

        const auto input = noiseThenSilence (16384, 65536, 0.02f);
        auto output = input;
        processInBlocks (processor, output);

        double where = 0.0;
        const auto deviation = Spectrum (output, 44100.0, 20.0, 20000.0).worstDeviationDb (Spectrum (input, 44100.0, 20.0, 20000.0), where);
        EXPECT_LT (std::abs (deviation), 0.1) << "at " << where << " Hz";
    }
}

TEST (CrossoverFilterBank, ProcessorRetunesTheBanksAtItsNextBlock)
{
    // A soloed band shows where the crossovers are: each case moves one crossover
    // across the tone, so the band goes from passing it to blocking it.
    const struct
    {
        int parameter;
        float before, after;
        int soloBand;
        double toneHz;
    } cases[] = {
        { 0, 0.0f, 1.0f, 2, 5000.0 }, // HighFrequency 631 Hz -> 19953 Hz; treble
        { 0, 1.0f, 0.0f, 1, 5000.0 }, // HighFrequency 19953 Hz -> 631 Hz; mid
        { 1, 1.0f, 0.0f, 0, 300.0 }, // LowFrequency 631 Hz -> 20 Hz; bass
        { 1, 0.0f, 1.0f, 1, 150.0 }, // LowFrequency 20 Hz -> 631 Hz; mid
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter) + " to " + juce::String (c.after));
        KorvantaAudioProcessor processor;
        makeNearlyLinear (processor);
        processor.parameter (c.parameter).setValue (c.before);
        processor.setBandSolo (c.soloBand, true);
        processor.setPlayConfigDetails (1, 1, 44100.0, kBlock);
        processor.prepareToPlay (44100.0, kBlock);

        const auto tone = sine (c.toneHz, 44100.0, 40 * kBlock, 0.1f);
        auto first = std::vector<float> (tone.begin(), tone.begin() + 20 * kBlock);
        processInBlocks (processor, first);
        EXPECT_NEAR (rms (first.data() + 19 * kBlock, kBlock), 0.0707f, 0.007f);

        processor.parameter (c.parameter).setValue (c.after);
        auto second = std::vector<float> (tone.begin() + 20 * kBlock, tone.end());
        processInBlocks (processor, second);
        EXPECT_LT (rms (second.data() + 19 * kBlock, kBlock), 0.007f);
    }
}

TEST (CrossoverFilterBank, ProcessorRetunesWithoutASilenceGap)
{
    KorvantaAudioProcessor processor;
    makeNearlyLinear (processor);
    processor.setPlayConfigDetails (1, 1, 44100.0, kBlock);
    processor.prepareToPlay (44100.0, kBlock);

    auto signal = sine (100.0, 44100.0, 64 * kBlock, 0.1f);
    const auto retuneAt = 32 * kBlock;
    auto first = std::vector<float> (signal.begin(), signal.begin() + retuneAt);
    auto second = std::vector<float> (signal.begin() + retuneAt, signal.end());
    processInBlocks (processor, first);
    processor.parameter (0).setValue (0.3f);
    processor.parameter (1).setValue (0.8f);
    processInBlocks (processor, second);

    std::copy (first.begin(), first.end(), signal.begin());
    std::copy (second.begin(), second.end(), signal.begin() + retuneAt);
    EXPECT_LT (largestStep (signal, retuneAt, retuneAt + 64), 3.0f * largestStep (signal, retuneAt - kBlock, retuneAt));
    EXPECT_NEAR (rms (signal.data() + retuneAt, 441), 0.0707f, 0.005f);
}

// The stereo lanes, and the one-pass three-band splits of a stereo and a mono chunk,
// against each channel on its own, bit for bit, over block cuts that cross the snap
// positions; the splits also when their three banks snap at different positions
// (prepared at different times).
TEST (CrossoverFilterBank, StereoLanesAndTheThreeBandSplitsGiveEachChannelsBits)
{
    constexpr double kRate = 48000.0;
    constexpr int kBanks = 3; // low crossover, bass allpass, high crossover
    const double frequency[kBanks] = { 300.0, 3000.0, 3000.0 };
    std::mt19937 random (5);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    for (const auto& offsets : { std::array<int, kBanks> { 0, 0, 0 }, std::array<int, kBanks> { 0, 100, 37 } })
    {
        CrossoverFilterBank split[kBanks], alone[kBanks], byChannel[kBanks], mono[kBanks];

        // Puts the banks' snap positions apart, with the same input in every lane.
        for (int k = 0; k < kBanks; ++k)
        {
            for (auto* bank : { &split[k], &alone[k], &byChannel[k] })
                bank->prepare (kRate, 2, frequency[k]);

            std::vector<float> warm[4];
            const auto freshWarm = [&]
            {
                for (auto& w : warm)
                    w.assign ((size_t) offsets[(size_t) k] + 1, 0.25f);
            };
            for (auto* bank : { &split[k], &alone[k] })
            {
                freshWarm();
                bank->processStereo (warm[0].data(), warm[1].data(), warm[2].data(), warm[3].data(), offsets[(size_t) k]);
            }
            freshWarm();
            for (int c = 0; c < 2; ++c)
                byChannel[k].processChannel (c, warm[c].data(), warm[c + 2].data(), offsets[(size_t) k]);
            mono[k].prepare (kRate, 1, frequency[k]);
            freshWarm();
            mono[k].processChannel (0, warm[0].data(), warm[2].data(), offsets[(size_t) k]);
        }

        for (int block = 0; block < 80; ++block)
        {
            const auto n = std::uniform_int_distribution<int> (1, 64) (random);
            // Mostly signals so quiet that the snaps to zero change the output, once the loud
            // blocks have died away.
            const auto amplitude = block % 40 == 0 ? 1.0f : 1.0e-9f;
            std::vector<float> input[2];
            for (auto& channel : input)
            {
                channel.resize ((size_t) n);
                for (auto& x : channel)
                    x = sample (random) * amplitude;
            }

            // The split in one pass.
            std::vector<float> bands[3][2];
            for (auto& band : bands)
                for (auto& channel : band)
                    channel.resize ((size_t) n);
            const float* const in[] = { input[0].data(), input[1].data() };
            // Every other sample, as a stride of two.
            std::vector<float> strided[6];
            float* out[6];
            for (int lane = 0; lane < 6; ++lane)
            {
                strided[lane].resize ((size_t) (2 * n));
                out[lane] = strided[lane].data();
            }
            CrossoverFilterBank::splitStereo (split[0], split[1], split[2], in, out, 2, n);
            for (int lane = 0; lane < 6; ++lane)
                for (int i = 0; i < n; ++i)
                    bands[lane % 3][lane / 3][(size_t) i] = strided[lane][(size_t) (2 * i)];
            // The left channel through the mono banks, with the same stride.
            CrossoverFilterBank::splitMono (mono[0], mono[1], mono[2], input[0].data(), out, 2, n);

            // Each bank's stereo lanes in turn, and each channel on its own, the way the
            // processor splits a mono chunk.
            std::vector<float> stereo[3][4], channel[3][4]; // per bank: low left, low right, high left, high right
            stereo[0][0] = stereo[0][2] = input[0];
            stereo[0][1] = stereo[0][3] = input[1];
            alone[0].processStereo (stereo[0][0].data(), stereo[0][1].data(), stereo[0][2].data(), stereo[0][3].data(), n);
            for (int c = 0; c < 2; ++c)
            {
                stereo[1][c] = stereo[1][c + 2] = stereo[0][c];
                stereo[2][c] = stereo[2][c + 2] = stereo[0][c + 2];
            }
            for (int k = 1; k < kBanks; ++k)
                alone[k].processStereo (stereo[k][0].data(), stereo[k][1].data(), stereo[k][2].data(), stereo[k][3].data(), n);

            for (int c = 0; c < 2; ++c)
            {
                channel[0][c] = channel[0][c + 2] = input[c];
                byChannel[0].processChannel (c, channel[0][c].data(), channel[0][c + 2].data(), n);
                channel[1][c] = channel[1][c + 2] = channel[0][c];
                channel[2][c] = channel[2][c + 2] = channel[0][c + 2];
                for (int k = 1; k < kBanks; ++k)
                    byChannel[k].processChannel (c, channel[k][c].data(), channel[k][c + 2].data(), n);
            }

            for (int k = 0; k < kBanks; ++k)
                for (int lane = 0; lane < 4; ++lane)
                    ASSERT_EQ (std::memcmp (stereo[k][lane].data(), channel[k][lane].data(), sizeof (float) * (size_t) n), 0)
                        << "bank " << k << ", lane " << lane << ", block " << block;

            const auto bitsOf = [] (float x)
            {
                std::uint32_t bits;
                std::memcpy (&bits, &x, sizeof bits);
                return bits;
            };
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const auto at = (size_t) i;
                    ASSERT_EQ (bitsOf (bands[0][c][at]), bitsOf (channel[1][c][at] + channel[1][c + 2][at])) << "bass, block " << block;
                    ASSERT_EQ (bitsOf (bands[1][c][at]), bitsOf (channel[2][c][at])) << "mid, block " << block;
                    ASSERT_EQ (bitsOf (bands[2][c][at]), bitsOf (channel[2][c + 2][at])) << "treble, block " << block;
                }
            for (int b = 0; b < 3; ++b)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (bitsOf (strided[b][(size_t) (2 * i)]), bitsOf (bands[b][0][(size_t) i])) << "mono band " << b << ", block " << block;
        }
    }
}
