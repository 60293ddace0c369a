#include "renderer/DemoSignal.h"

#include "model/ParameterTable.h"
#include "dsp/PortableMaths.h"

#include <cmath>
#include <vector>

namespace DemoSignal
{
namespace
{
    constexpr double kBeat = 0.5; // 120 beats per minute
    constexpr int kBeatsPerBar = 4;
    constexpr double kPeak = 0.8912509381337456; // -1 dBFS

    /** A fixed integer noise source, so the demo does not depend on any library's generator. */
    struct Noise
    {
        double next()
        {
            state = state * 1664525u + 1013904223u;
            return (double) (state >> 8) / 8388608.0 - 1.0;
        }

        std::uint32_t state = 0x4b6f7276u;
    };

    /** How loud the drums and the bass play in each bar: loud, loud, quiet, building, loud. */
    double barLevel (double t)
    {
        const auto bar = (int) (t / (kBeat * kBeatsPerBar));
        const auto inBar = t / (kBeat * kBeatsPerBar) - bar;

        switch (bar)
        {
            case 0:
            case 1:
                return 1.0;
            case 2:
                return 0.1;
            case 3:
                return 0.3 + 0.7 * inBar;
            default:
                return 1.0;
        }
    }

    double kick (double age)
    {
        // A falling sweep from 155 Hz to 45 Hz; the phase is the integral of the frequency.
        const auto cycles = 45.0 * age + 110.0 * 0.03 * (1.0 - portable::exp (-age / 0.03));
        return portable::sineOfCycles (cycles) * portable::exp (-age / 0.22);
    }

    double bassNote (double age, double frequency)
    {
        double value = 0.0;
        for (int k = 1; k <= 6; ++k)
            value += portable::sineOfCycles (frequency * k * age) / k;

        const auto envelope = std::min (1.0, age / 0.005) * (0.6 + 0.4 * portable::exp (-age / 0.1));
        return value * envelope;
    }

    constexpr double kPhaseStep = 0.7 / 6.283185307179586; // 0.7 radians more per harmonic

    /** Sum of a few harmonics falling off gently: a soft, bright pad voice. */
    double padVoice (double t, double frequency)
    {
        double value = 0.0;
        for (int k = 1; k <= 8; ++k)
            value += portable::sineOfCycles (frequency * k * t + kPhaseStep * k) / portable::exp (1.3 * portable::log (k));
        return value;
    }
} // namespace

juce::AudioBuffer<float> generate()
{
    const auto numFrames = (int) (kSeconds * kSampleRate);
    std::vector<double> left ((size_t) numFrames), right ((size_t) numFrames);

    Noise noise;
    const double bassLine[] = { 55.0, 55.0, 65.41, 49.0, 55.0, 73.42, 65.41, 49.0 };
    const double chord[] = { 220.0, 261.63, 329.63, 440.0 };

    // Filter memories for the hat and snare noise.
    double hatLow = 0.0, snareLow = 0.0, previousHat = 0.0;

    for (int i = 0; i < numFrames; ++i)
    {
        const auto t = (double) i / kSampleRate;
        const auto beat = (int) (t / kBeat);
        const auto beatAge = t - beat * kBeat;
        const auto eighthAge = t - (int) (t / (kBeat / 2)) * (kBeat / 2);
        const auto level = barLevel (t);
        const auto fadeOut = std::min (1.0, (kSeconds - t) / 0.4);

        // Drums: kick on every beat, snare on beats two and four, hats on every eighth.
        const auto k = 0.95 * kick (beatAge);

        const auto white = noise.next();
        snareLow += 0.25 * (white - snareLow);
        const auto snareNoise = white - snareLow; // a rough high-pass
        const auto snare = (beat % 2 == 1) ? (0.55 * snareNoise * portable::exp (-beatAge / 0.11) + 0.45 * portable::sineOfCycles (190.0 * beatAge) * portable::exp (-beatAge / 0.07))
                                           : 0.0;

        const auto hatWhite = noise.next();
        hatLow += 0.6 * (hatWhite - hatLow);
        const auto hatNoise = (hatWhite - hatLow) - previousHat * 0.3;
        previousHat = hatWhite - hatLow;
        const auto openHat = beat % 4 == 3 && beatAge >= kBeat / 2; // the off-beat of beat four
        const auto hat = 0.5 * hatNoise * portable::exp (-eighthAge / (openHat ? 0.12 : 0.035));

        // Bass: one note per beat, following an eight-beat line.
        const auto bass = 0.42 * bassNote (beatAge, bassLine[beat % 8]);

        // Pad: a sustained A minor chord that swells in over the first two seconds.
        const auto swell = std::min (1.0, t / 2.0) * (0.8 + 0.2 * portable::sineOfCycles (0.25 * t));
        double padLeft = 0.0, padRight = 0.0;
        for (const auto f : chord)
        {
            padLeft += padVoice (t, f * 0.997);
            padRight += padVoice (t, f * 1.003);
        }
        padLeft *= 0.09 * swell;
        padRight *= 0.09 * swell;

        const auto drums = level * (k + snare);
        const auto hats = (0.25 + 0.75 * level) * hat;
        const auto centre = drums + level * bass;

        left[(size_t) i] = fadeOut * (centre + 0.8 * hats + padLeft);
        right[(size_t) i] = fadeOut * (centre + 1.2 * hats + padRight);
    }

    double peak = 0.0;
    for (int i = 0; i < numFrames; ++i)
        peak = std::max ({ peak, std::abs (left[(size_t) i]), std::abs (right[(size_t) i]) });

    const auto scale = peak > 0.0 ? kPeak / peak : 1.0;
    juce::AudioBuffer<float> buffer (2, numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        buffer.setSample (0, i, (float) (left[(size_t) i] * scale));
        buffer.setSample (1, i, (float) (right[(size_t) i] * scale));
    }

    return buffer;
}

const std::vector<std::pair<int, float>>& settings()
{
    using namespace ParameterTable;
    // Threshold p = (dB + 40) / 40; ratio p = 1 - 1 / ratio.
    static const std::vector<std::pair<int, float>> values {
        { bandParameterIndex (0, BandField::threshold), 0.5f }, // bass -20 dB
        { bandParameterIndex (1, BandField::threshold), 0.25f }, // mid -30 dB
        { bandParameterIndex (2, BandField::threshold), 0.2f }, // treble -32 dB
        { bandParameterIndex (0, BandField::ratio), 0.75f }, // 4:1 in every band
        { bandParameterIndex (1, BandField::ratio), 0.75f },
        { bandParameterIndex (2, BandField::ratio), 0.75f },
        { levelIndex, 0.7f }, // +6 dB make-up
    };
    return values;
}
} // namespace DemoSignal
