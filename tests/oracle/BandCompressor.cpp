#include "tests/oracle/BandCompressor.h"

#include <cmath>

// A frozen copy of the signal path as it was before the lane kernels: the oracle
// that the processor is compared against. Do not optimise.
namespace oracle
{
BandCompressor::BandCompressor() noexcept
    : thresholdDb (thresholdToDecibels (settings.threshold))
{
}

void BandCompressor::setSampleRate (double rate) noexcept
{
    sampleRate = rate;
    attackCoefficient = 1.0 - std::exp (-4.0 / (rate * settings.attackTime));
    releaseCoefficient = 1.0 - std::exp (-4.0 / (rate * settings.releaseTime));
    releaseSlowdown = 0.0;
    slowdownLimit = 0.95;
    slowdownStep = 1.0 / (2.0 * rate);
    inputFollower.setSampleRate (rate);
    inputFollower.setTime (0.0005);
    gainFollower.setSampleRate (rate);
    gainFollower.setTime (0.06);
    outputFollower.setSampleRate (rate);
}

void BandCompressor::applySettings (const BandSettings& newSettings) noexcept
{
    settings = newSettings;
    thresholdDb = thresholdToDecibels (settings.threshold);
    setSampleRate (sampleRate);
}

double BandCompressor::thresholdToDecibels (double threshold) noexcept
{
    return threshold > 0.0 ? std::max (20.0 * std::log10 (threshold), -100.0) : -100.0;
}

double BandCompressor::gainCurve (double levelDb, double thresholdInDb, double ratioSlope, bool softKnee) noexcept
{
    const double k = softKnee ? 0.3 : 0.7;

    if (levelDb <= -100.0)
        return 0.0;

    const double z = k * (levelDb - thresholdInDb);
    const double e = std::exp (z);

    // Where e^z overflows, ln (1 + e^z) equals z to the last bit; taking z keeps a
    // huge input (levels above roughly +900 dB) from turning the gain state into
    // infinity and then NaN for good.
    const double knee = std::isinf (e) ? z : std::log (1.0 + e);
    return -ratioSlope * knee / k;
}

double BandCompressor::computeGainDb (const BandSettings& curve, double levelDb) noexcept
{
    return gainCurve (levelDb, thresholdToDecibels (curve.threshold), curve.ratioSlope, curve.softKnee);
}

double BandCompressor::processSample (double audio, double detector) noexcept
{
    const double d = settings.preGain * detector * 2.0;
    inputFollower.process (d);

    const double inputValue = inputFollower.getValue();
    const double levelDb = inputValue > 0.0 ? std::max (20.0 * std::log10 (inputValue), -100.0) : -100.0;
    // The threshold in dB only changes with the settings, so it is kept rather than
    // taken as a logarithm on every sample; the value is the same.
    const double target = gainCurve (levelDb, thresholdDb, settings.ratioSlope, settings.softKnee);

    if (target <= -1.0)
    {
        if (compressing)
            releaseSlowdown = std::min (releaseSlowdown + slowdownStep, slowdownLimit);
        else
        {
            compressing = true;
            releaseSlowdown *= 0.2;
        }
    }
    else
    {
        releaseSlowdown = std::max (releaseSlowdown - slowdownStep / 10.0, 0.0);
        compressing = false;
    }

    double g = smoothedGainDb;
    const double diff = target - g;

    if (diff > 0.0)
        g = g + diff * releaseCoefficient * (1.0 - releaseSlowdown);
    else if (diff < 0.0)
        g = g + diff * attackCoefficient;

    const double lead = std::max (0.3 * (g - target), 0.0);
    const double applied = g - lead;

    gain = applied > -100.0 ? std::pow (10.0, applied * 0.05) : 0.0;
    smoothedGainDb = g;
    gainFollower.process (gain);

    const double y = settings.preGain * audio * 2.0 * gain * settings.postGain * 2.0;
    outputFollower.process (y);
    return y;
}
} // namespace oracle
