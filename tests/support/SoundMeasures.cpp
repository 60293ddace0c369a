/*
 * Measures what the signal path does to test tones. render() runs a mono SignalPath block by block
 * and can change settings before each block. The measures built on top of it work on a
 * Kaiser-windowed power spectrum of the last samples: power away from the harmonics (aliasing and
 * zipper noise), band power against the tone (tape rumble), the largest sample-to-sample step
 * around a settings switch, and the residual output on silence. Each measure first renders a
 * settling lead and analyses only the stretch after it.
 */
#include "tests/support/SoundMeasures.h"

#include "model/ParameterTable.h"
#include "model/SettingsConversion.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace SoundMeasures
{
namespace
{
    constexpr double kPi = 3.14159265358979323846;

    // Ratios are floored at 1e-40, so zero power reads -400 dB instead of minus infinity.
    double decibelsOfPower (double ratio)
    {
        return 10.0 * std::log10 (std::max (ratio, 1.0e-40));
    }

    // In-place iterative radix-2 forward transform (negative exponent); n must be a power of two.
    // The first loop applies the bit-reversal permutation by incrementing j as a reversed counter,
    // and the second applies butterflies of length 2, 4, ... up to n.
    void fft (std::vector<std::complex<double>>& a)
    {
        const auto n = a.size();

        for (size_t i = 1, j = 0; i < n; ++i)
        {
            auto bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (a[i], a[j]);
        }

        for (size_t length = 2; length <= n; length <<= 1)
        {
            const auto angle = -2.0 * kPi / (double) length;
            for (size_t i = 0; i < n; i += length)
                for (size_t k = 0; k < length / 2; ++k)
                {
                    const auto w = std::polar (1.0, angle * (double) k);
                    const auto u = a[i + k], v = a[i + k + length / 2] * w;
                    a[i + k] = u + v;
                    a[i + k + length / 2] = u - v;
                }
        }
    }

    // Sums the power series of (x/2)^(2k)/(k!)^2, each term derived from the previous one, until a
    // term falls below 1e-20 of the running sum.
    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; term > 1.0e-20 * sum; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }

        return sum;
    }

    /** The power spectrum of the last n samples (n a power of two) through a Kaiser window
        (beta 20: side lobes below -150 dB, a main lobe about 13 bins wide). */
    std::vector<double> powerSpectrum (const std::vector<float>& signal, int n)
    {
        constexpr double beta = 20.0;
        std::vector<std::complex<double>> a ((size_t) n);
        // Requires signal to hold at least n samples; analysing the end skips the filters'
        // settling at the start.
        const auto offset = signal.size() - (size_t) n;

        for (int i = 0; i < n; ++i)
        {
            // r runs from -1 at the first sample to 1 at the last, so the window is 1 at the
            // centre and 1/I0(beta) at both ends.
            const auto r = 2.0 * i / (n - 1) - 1.0;
            a[(size_t) i] = signal[offset + (size_t) i] * (besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta));
        }

        fft (a);
        // Only bins below Nyquist are kept; bin k sits at k times rate over n Hz.
        std::vector<double> power ((size_t) n / 2);

        for (size_t k = 0; k < power.size(); ++k)
            power[k] = std::norm (a[k]);

        return power;
    }

    double powerNear (const std::vector<double>& power, double binHz, double hz, double guardHz)
    {
        // Sums the bins covering hz plus or minus guardHz. For example, at 48 kHz with 65536 bins
        // (0.732 Hz each), 1000 Hz with a 20 Hz guard covers bins 1338 to 1393.
        const auto from = (size_t) std::max (0.0, std::floor ((hz - guardHz) / binHz));
        const auto to = std::min (power.size() - 1, (size_t) std::ceil ((hz + guardHz) / binHz));
        double sum = 0.0;

        for (auto k = from; k <= to; ++k)
            sum += power[k];

        return sum;
    }

    SignalPath::Settings withDrive (SignalPath::Settings s, float drive)
    {
        s.drive = drive;
        return s;
    }
} // namespace

// Every field starts from its parameter's construction value, so only the quality differs from a
// freshly built processor.
SignalPath::Settings defaultSettings (Quality quality)
{
    SignalPath::Settings settings;
    SettingsConversion::takeAll (settings, [] (int index)
                                 { return ParameterTable::constructionValueOf (index); });
    settings.quality = quality;
    return settings;
}

std::vector<float> render (const std::vector<float>& input, double sampleRate, SignalPath::Settings settings, int blockSize,
                           const std::function<void (SignalPath::Settings&, int)>& change)
{
    SignalPath path;
    path.prepare (sampleRate, 1);
    auto output = input;

    // The last block is shorter when the length is not a multiple of blockSize. change() sees the
    // settings as left by earlier blocks, so its edits persist until it edits them again.
    for (int start = 0; start < (int) output.size(); start += blockSize)
    {
        if (change)
            change (settings, start);

        float* channel = output.data() + start;
        path.process (&channel, 1, std::min (blockSize, (int) output.size() - start), settings);
    }

    return output;
}

std::vector<float> sine (double frequency, double amplitude, double sampleRate, int numSamples)
{
    std::vector<float> x ((size_t) numSamples);

    // Each sample is computed from its index rather than from a running phase, so long tones do
    // not drift.
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (2.0 * kPi * frequency * i / sampleRate));

    return x;
}

double powerAwayFromHarmonicsDb (const std::vector<float>& signal, double sampleRate, double toneHz, double guardHz, int analysisSamples)
{
    auto power = powerSpectrum (signal, analysisSamples);
    const auto binHz = sampleRate / analysisSamples;
    const auto tone = powerNear (power, binHz, toneHz, guardHz);

    // The bins near DC and the harmonics are taken out of the sum.
    const auto clear = [&] (double hz)
    {
        for (auto k = (size_t) std::max (0.0, std::floor ((hz - guardHz) / binHz)); k <= (size_t) std::ceil ((hz + guardHz) / binHz) && k < power.size(); ++k)
            power[k] = 0.0;
    };
    clear (0.0);

    // The loop starts at the tone itself, so the fundamental is cleared too and only the noise,
    // aliases and sidebands are left in the sum.
    for (double h = toneHz; h < sampleRate / 2; h += toneHz)
        clear (h);

    double away = 0.0;

    for (auto p : power)
        away += p;

    // The result is in dB relative to the tone's own power, measured before clearing.
    return decibelsOfPower (away / tone);
}

std::vector<double> spectrumDb (const std::vector<float>& signal, int analysisSamples)
{
    auto power = powerSpectrum (signal, analysisSamples);
    // Every bin is given in dB below the largest one, so the peak reads 0 dB.
    const auto largest = *std::max_element (power.begin(), power.end());

    for (auto& p : power)
        p = decibelsOfPower (p / largest);

    return power;
}

double bandPowerDb (const std::vector<float>& signal, double sampleRate, double toneHz, double lowHz, double highHz, int analysisSamples)
{
    const auto power = powerSpectrum (signal, analysisSamples);
    const auto binHz = sampleRate / analysisSamples;
    double band = 0.0;

    // Takes the bins lying fully inside lowHz to highHz; the reference is the tone's power within
    // 20 Hz.
    for (auto k = (size_t) std::ceil (lowHz / binHz); k <= (size_t) (highHz / binHz); ++k)
        band += power[k];

    return decibelsOfPower (band / powerNear (power, binHz, toneHz, 20.0));
}

double largestStepDb (const std::vector<float>& signal, int from, int to)
{
    double largest = 0.0;

    // Starting at index 1 or later leaves every step with a previous sample; a silent stretch
    // reads -400 dB.
    for (int i = std::max (1, from); i < to; ++i)
        largest = std::max (largest, std::abs ((double) signal[(size_t) i] - (double) signal[(size_t) i - 1]));

    return 20.0 * std::log10 (std::max (largest, 1.0e-20));
}

//==============================================================================
std::vector<float> saturatedTone (Quality quality, double sampleRate, double toneHz, double toneDbfs, float drive, int numSamples)
{
    auto settings = withDrive (defaultSettings (quality), drive);
    settings.tape = false;

    // No compression: a 0 dB threshold at ratio 1, unity gains.
    for (auto& band : settings.bands)
    {
        band.threshold = 1.0;
        band.ratioSlope = 0.0;
        // 0.5 is what these fields hold for unity pre and post gain.
        band.preGain = band.postGain = 0.5;
    }

    // A quarter second of lead runs before the numSamples that are analysed, so the crossovers and
    // followers have settled.
    const auto input = sine (toneHz, std::pow (10.0, toneDbfs / 20.0), sampleRate, numSamples + (int) sampleRate / 4);
    return render (input, sampleRate, settings, 512);
}

double aliasingDb (Quality quality, double sampleRate, double toneHz, double toneDbfs, float drive)
{
    const auto n = 1 << 15;
    return powerAwayFromHarmonicsDb (saturatedTone (quality, sampleRate, toneHz, toneDbfs, drive, n), sampleRate, toneHz, 20.0, n);
}

double zipperDb (Quality quality, Sweep sweep, int blockSize)
{
    constexpr double rate = 48000.0;
    const auto sweepSamples = (int) (2.0 * rate);
    const auto lead = (int) (0.25 * rate);
    const auto input = sine (1000.0, 0.25, rate, lead + sweepSamples);
    const auto base = defaultSettings (quality);

    const auto output = render (input, rate, base, blockSize, [&] (SignalPath::Settings& s, int start)
                                {
                                    // t is 0 through the lead, then rises linearly over two
                                    // seconds and holds at 1. The level sweeps from -12 to +6 dB,
                                    // the crossover rises exponentially from 700 to 3000 Hz, and
                                    // the mid threshold falls from 0 to -30 dB.
                                    const auto t = std::clamp ((double) (start - lead) / sweepSamples, 0.0, 1.0);
                                    switch (sweep)
                                    {
                                        case Sweep::level: s.level = (float) std::pow (10.0, (-12.0 + 18.0 * t) / 20.0); break;
                                        case Sweep::highCrossover:
                                            s.highCrossoverHz = 700.0 * std::pow (3000.0 / 700.0, t);
                                            // The change counters are raised on every block, since
                                            // each block brings a new value.
                                            ++s.crossoverChanges;
                                            break;
                                        case Sweep::drive: s.drive = (float) t; break;
                                        case Sweep::midThreshold:
                                            s.bands[1].threshold = std::pow (10.0, -30.0 * t / 20.0);
                                            ++s.bandChanges[1];
                                            break;
                                    } });

    // The sweep's own slow change stays within 20 Hz of each harmonic; steps spread wider.
    return powerAwayFromHarmonicsDb (output, rate, 1000.0, 20.0, 1 << 16);
}

Jump switchJump (Quality quality, Switch what)
{
    constexpr double rate = 48000.0;
    // The switch lands at sample 24000, which is exactly 375 blocks of 64, so change() sees start
    // == before.
    const auto before = (int) (0.5 * rate), after = (int) (0.5 * rate);
    const auto input = sine (100.0, 0.25, rate, before + after);
    auto first = defaultSettings (quality);
    first.highCrossoverHz = 1496.0;
    auto second = first;

    switch (what)
    {
        case Switch::tapeOn:
            first.tape = false;
            second.tape = true;
            ++second.tapeChanges;
            break;
        case Switch::trebleSolo: second.solo[2] = true; break;
        case Switch::levelUp: second.level = 2.0f * first.level; break;
        case Switch::driveUp:
            first.drive = 0.5f;
            second.drive = 1.0f;
            break;
        case Switch::lowerHighCrossover:
            second.highCrossoverHz = 700.0;
            ++second.crossoverChanges;
            break;
        case Switch::bypassOn: second.bypass = true; break;
    }

    const auto switched = render (input, rate, first, 64, [&] (SignalPath::Settings& s, int start)
                                  {
                                      // The whole settings object is replaced at once, including
                                      // the change counter that second carries.
                                      if (start == before)
                                          s = second; });
    const auto steadyFirst = render (input, rate, first, 64);
    const auto steadySecond = render (input, rate, second, 64);
    const auto window = (int) (0.05 * rate);

    const auto largestSample = [] (const std::vector<float>& signal, int from, int to)
    {
        double largest = 0.0;
        for (int i = from; i < to; ++i)
            largest = std::max (largest, std::abs ((double) signal[(size_t) i]));
        return largest;
    };
    // Sets the reference peak: the larger of the first steady render around the switch point and
    // the second steady render in the following window.
    const auto steadyLargest = std::max (largestSample (steadyFirst, before - window, before + window),
                                         largestSample (steadySecond, before + window, before + 2 * window));

    // Returns, in order: the largest step in the 50 ms after the switch, the largest step of the
    // two steady renders, and the switched peak in dB relative to the steady peak.
    return { largestStepDb (switched, before, before + window),
             std::max (largestStepDb (steadyFirst, before - window, before + window),
                       largestStepDb (steadySecond, before + window, before + 2 * window)),
             20.0 * std::log10 (largestSample (switched, before, before + window) / steadyLargest) };
}

double tapeRumbleDb (Quality quality, double sampleRate)
{
    auto settings = withDrive (defaultSettings (quality), 0.0f);
    settings.tape = true;
    int n = 1;
    // n is the smallest power of two of at least one second, for example 65536 at 48 kHz, and one
    // second of settling runs before it.
    while (n < (int) sampleRate)
        n <<= 1;

    const auto input = sine (1000.0, 0.25, sampleRate, n + (int) sampleRate);
    // Reports the power between 1 and 100 Hz relative to the 1 kHz tone.
    return bandPowerDb (render (input, sampleRate, settings, 512), sampleRate, 1000.0, 1.0, 100.0, n);
}

double silenceOffsetDbfs (Quality quality, float drive, float shape)
{
    auto settings = withDrive (defaultSettings (quality), drive);
    settings.shape = shape;
    settings.tape = false;
    const std::vector<float> silence (48000, 0.0f);
    const auto output = render (silence, 48000.0, settings, 512);
    double largest = 0.0;

    // Only the second half is read, so the start-up transient is not counted. Exact silence reads
    // -400 dB, the same floor as the other measures.
    for (size_t i = output.size() / 2; i < output.size(); ++i)
        largest = std::max (largest, std::abs ((double) output[i]));

    return largest > 0.0 ? 20.0 * std::log10 (largest) : -400.0;
}
} // namespace SoundMeasures
