/*
 * Runs one band's compressor one sample at a time. The detector signal feeds an RMS follower, and
 * that level in dB goes through the static gain curve. The target gain is then smoothed by the
 * shared CompressorSteps routine, using attack, release and a programme-dependent release
 * slowdown, and the audio is scaled by the result. All coefficients come from setSampleRate, which
 * applySettings runs again.
 */
#include "dsp/BandCompressor.h"

#include "dsp/CompressorSteps.h"

BandCompressor::BandCompressor() noexcept
    : thresholdDb (thresholdToDecibels (settings.threshold))
{
}

void BandCompressor::setSampleRate (double rate) noexcept
{
    sampleRate = rate;
    // A one-pole coefficient that covers all but e^-4 of a step in the set time. At 44100 Hz with
    // a 10 ms attack it is 1 - exp(-4 / 441) ≈ 0.00903.
    attackCoefficient = 1.0 - portable::exp (-kTimeConstantsPerTime / (rate * settings.attackTime));
    releaseCoefficient = 1.0 - portable::exp (-kTimeConstantsPerTime / (rate * settings.releaseTime));
    releaseSlowdown = 0.0;
    slowdownLimit = kSlowdownLimit;
    // The slowdown rises by 1 over kSlowdownRiseSeconds, which at 44100 Hz is 1 / 88200 per
    // sample.
    slowdownStep = 1.0 / (kSlowdownRiseSeconds * rate);
    inputFollower.setSampleRate (rate);
    inputFollower.setTime (kFollowerTime);
    gainFollower.setSampleRate (rate);
    gainFollower.setTime (kGainFollowerTime);
    outputFollower.setSampleRate (rate);
}

void BandCompressor::applySettings (const BandSettings& newSettings) noexcept
{
    settings = newSettings;
    thresholdDb = thresholdToDecibels (settings.threshold);
    // New attack and release times reach the coefficients only through this call.
    setSampleRate (sampleRate);
}

double BandCompressor::thresholdToDecibels (double threshold) noexcept
{
    return CompressorSteps::levelDb (CompressorSteps::Lanes<1> { threshold })[0];
}

double BandCompressor::computeGainDb (const BandSettings& curve, double levelDb) noexcept
{
    using One = CompressorSteps::Lanes<1>;
    return CompressorSteps::gainCurve (One { levelDb }, One { thresholdToDecibels (curve.threshold) },
                                       One { curve.ratioSlope }, One { kneeSharpness (curve) })[0];
}

void BandCompressor::fillCurve (const BandSettings& curve, float* values, int numPoints) noexcept
{
    for (int i = 0; i < numPoints; ++i)
    {
        // Point i sits at (i / numPoints - 1) × 50 dB. With 100 points, point 0 is at -50 dB,
        // point 50 at -25 dB and the last at -0.5 dB, so 0 dB itself is never drawn.
        const auto x = ((float) i / (float) numPoints - 1.0f) * 50.0f;
        const auto d = computeGainDb (curve, (double) x);
        // The output level d + x is mapped the same way, with -50 dB going to 0 and 0 dB going to
        // 1.
        values[i] = (float) ((d + x) / 50.0 + 1.0);
    }
}

double BandCompressor::processSample (double audio, double detector) noexcept
{
    using namespace CompressorSteps;
    using One = Lanes<1>;

    // The detector gets the same 2 × preGain as the audio, so the threshold is compared with the
    // pre-gained level.
    inputFollower.process (settings.preGain * detector * 2.0);
    const auto target = gainCurve (levelDb (One { inputFollower.getValue() }), One { thresholdDb },
                                   One { settings.ratioSlope }, One { kneeSharpness (settings) });

    // The members are loaded into one lane of the shared routine's state and copied back after it
    // runs. compressing travels as a -1 or 0 lane mask.
    Smoothing<1> state { { smoothedGainDb }, { releaseSlowdown }, { compressing ? -1 : 0 } };
    const SmoothingConstants<1> constants { { attackCoefficient }, { releaseCoefficient }, { slowdownStep }, { slowdownStep / 10.0 }, { slowdownLimit } };
    const auto applied = smooth<1> (state, constants, target);
    smoothedGainDb = state.gainDb[0];
    releaseSlowdown = state.releaseSlowdown[0];
    compressing = state.compressing[0] != 0;

    gain = gainOf (applied)[0];
    gainFollower.process (gain);

    // With both gains at 0.5, the factors 2 × preGain and 2 × postGain are each 1, so only the
    // computed gain changes the level.
    const double y = settings.preGain * audio * 2.0 * gain * settings.postGain * 2.0;
    outputFollower.process (y);
    return y;
}
