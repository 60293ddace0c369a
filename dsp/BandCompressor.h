#pragma once

#include "dsp/RmsFollower.h"

/** One band's settings as the compressor uses them. The processor builds it from
    its parameter fields; the times already carry their small offsets. */
struct BandSettings
{
    double preGain = 0.5; // 0..1; the signal is multiplied by 2 * preGain
    double attackTime = 0.01; // seconds
    double releaseTime = 1.0; // seconds
    double threshold = 0.8; // linear amplitude; 0 or less counts as -100 dB
    double ratioSlope = 0.5; // 0..1; ratio = 1 / (1 - ratioSlope)
    double postGain = 0.5; // 0..1; the output is multiplied by 2 * postGain
    bool softKnee = true;
};

/** The compressor of one band of one channel, in double precision: a fast RMS
    detector, a smooth log-exp knee, attack and release smoothing in decibels with
    a programme-dependent release, a 30 % lead and three meter followers.
    Audio thread only; settings arrive through applySettings between samples. */
class BandCompressor
{
public:
    /** Attack and release reach e^-4 of a step in their set times. */
    static constexpr double kTimeConstantsPerTime = 4.0;
    /** The programme-dependent release: its slowdown grows by 1 over kSlowdownRiseSeconds
        of compression, up to kSlowdownLimit. */
    static constexpr double kSlowdownLimit = 0.95, kSlowdownRiseSeconds = 2.0;
    /** The followers' times in seconds: the detector and output meter, the gain meter. */
    static constexpr double kFollowerTime = 0.0005, kGainFollowerTime = 0.06;

    BandCompressor() noexcept;

    /** Recomputes both smoothing coefficients and the followers' constants for the
        rate and resets the release slowdown; follower values and the gain are kept. */
    void setSampleRate (double rate) noexcept;

    /** Takes new settings, then recomputes as setSampleRate does at the current rate. */
    void applySettings (const BandSettings& newSettings) noexcept;

    /** The static gain curve: gain change in dB (0 or negative) for a level in dB. */
    static double computeGainDb (const BandSettings& curve, double levelDb) noexcept;
    double computeGainDb (double levelDb) const noexcept { return computeGainDb (settings, levelDb); }

    /** The static curve as the screen draws it: the output level for numPoints input
        levels from -50 dB in steps of 50 / numPoints dB, both mapped from -50..0 dB to 0..1. */
    static void fillCurve (const BandSettings& curve, float* values, int numPoints) noexcept;

    /** One sample: audio is compressed by the gain that the detector sample asks for. */
    double processSample (double audio, double detector) noexcept;

    const RmsFollower& getInputFollower() const noexcept { return inputFollower; }
    const RmsFollower& getGainFollower() const noexcept { return gainFollower; }
    const RmsFollower& getOutputFollower() const noexcept { return outputFollower; }

    double getGain() const noexcept { return gain; }
    double getSmoothedGainDb() const noexcept { return smoothedGainDb; }
    double getAttackCoefficient() const noexcept { return attackCoefficient; }
    double getReleaseCoefficient() const noexcept { return releaseCoefficient; }
    double getReleaseSlowdown() const noexcept { return releaseSlowdown; }
    double getSlowdownStep() const noexcept { return slowdownStep; }
    double getSlowdownLimit() const noexcept { return slowdownLimit; }
    const BandSettings& getSettings() const noexcept { return settings; }
    double getThresholdDb() const noexcept { return thresholdDb; }

    /** 20 log10 (threshold), at least -100; -100 for 0 or less. */
    static double thresholdToDecibels (double threshold) noexcept;
    /** The knee's sharpness k: 0.3 soft, 0.7 hard. */
    static double kneeSharpness (const BandSettings& curve) noexcept { return curve.softKnee ? 0.3 : 0.7; }

private:
    BandSettings settings;
    double thresholdDb; // 20 log10 (settings.threshold), at least -100
    double gain = 1.0;
    double attackCoefficient = 0.1;
    double releaseCoefficient = 0.1;
    double releaseSlowdown = 0.0;
    double slowdownStep = 0.001;
    double slowdownLimit = 0.8;
    bool compressing = false;
    double sampleRate = 44100.0;
    RmsFollower inputFollower { kFollowerTime };
    RmsFollower gainFollower { kFollowerTime };
    RmsFollower outputFollower { kFollowerTime };
    double smoothedGainDb = 0.0;
};
