#pragma once

#include "dsp/CompressorSteps.h"
#include "dsp/FilterDesign.h"
#include "dsp/Glide.h"
#include "dsp/MeterRecord.h"
#include "dsp/Oversampling.h"
#include "dsp/PathSettings.h"

/** The signal path of the high-quality mode: the same band split, compressors,
    saturation, tape stage and Level as the vintage mode, with the faults of the
    vintage arithmetic taken out. Everything runs in double precision, one sample at a
    time through all stages, so a setting can change on any sample:
    - the saturation runs oversampled (Oversampling), so its harmonics do not fold back;
    - every continuous setting glides on the sample clock (Glide): Level, Drive, Shape,
      the crossovers (in octaves), each band's gains, threshold, ratio and knee;
    - the crossovers are state-variable filters, whose response follows a moving
      frequency without overshoot;
    - Tape, the solos and Bypass crossfade;
    - the tape stage's sections run in double precision, quiet at any rate, and change
      only when Tape's value does;
    - the saturation's standing offset (its Shape term at rest) is taken off, so
      silence stays silent at once, and a DC blocker far below the audio band
      (kDcBlockerHz) takes off the offset the Shape term makes with a signal.
    The frequency responses are those of the vintage mode. The oversampling filters
    delay the audio band by a few samples (getLatencySamples).

    Threads: prepare() while no block runs; the rest on the audio thread, which never
    allocates, locks or waits. Compiled once for every CPU: the same bits everywhere. */
class HighQualityPath
{
public:
    static constexpr int kNumBands = MeterRecord::kNumBands;
    static constexpr int kMaxChannels = 2;
    static constexpr int kLanes = 8; // lane = channel * 3 + band; six in use
    /** A block goes through in pieces of this many samples: sample by sample through the
        band split and compressors, then each stage over the whole piece. */
    static constexpr int kPiece = Oversampling::kMaxPiece;

    /** Each of a glide's four stages; the glide settles (to 1 %) in about ten. */
    static constexpr double kGlideStageSeconds = 0.015;
    static constexpr double kSoloFadeSeconds = 0.015;
    static constexpr double kTapeFadeSeconds = 0.02;
    static constexpr double kBypassFadeSeconds = 0.02;
    /** The DC blocker's corner: -0.04 dB at 20 Hz. */
    static constexpr double kDcBlockerHz = 2.0;

    void prepare (double sampleRate, int channels) noexcept;
    /** Starts from silence: every filter empty, the next block's settings taken at once. */
    void reset() noexcept;

    /** Runs a block in place through the prepared channels (at most kMaxChannels). */
    void process (float* const* samples, int channels, int numSamples, const PathSettings& settings) noexcept;

    /** True while the block's bypass has fully taken over: the output is the input. */
    bool isBypassed() const noexcept { return ! bypassFade.isMoving() && bypassFade.getPosition() == 1.0; }

    /** The compressors' follower and gain state of a lane, for a switch between modes
        that continues where the other mode was. */
    struct CompressorState
    {
        double inputValue = 0.0, gainValue = 0.0, outputValue = 0.0, gainDb = 0.0, releaseSlowdown = 0.0;
        bool compressing = false;
    };
    void continueCompressor (int lane, const CompressorState& state) noexcept;
    CompressorState compressorState (int lane) const noexcept;

    /** The block's per-band meters. */
    const MeterRecord& getMeters() const noexcept { return meters; }

    int getOversamplingFactor() const noexcept { return plan.factor(); }

    /** The delay the oversampling filters give the audio band, in whole samples at the
        prepared rate (7 at 44.1 and 48 kHz, 3 at 96 kHz, 2 at 192 kHz): what hosts are
        told, and what the renderer takes off. */
    int getLatencySamples() const noexcept { return latencySamples; }

private:
    using Lanes = portable::DoubleLanes<kLanes>;

    // A state-variable filter's coefficients (topology-preserving, trapezoidal): the
    // bilinear transform of the analogue prototype, as the vintage sections.
    struct SvfCoefficients
    {
        double k = 1.4142135623730951, a1 = 1.0, a2 = 0.0, a3 = 0.0;
        void setFrequency (double frequency, double sampleRate) noexcept;
    };
    struct Svf
    {
        double s1 = 0.0, s2 = 0.0;
        // Returns the low-pass output; v1 (band-pass) is left in bandPass.
        [[gnu::always_inline]] double process (const SvfCoefficients& c, double x, double& bandPass) noexcept
        {
            const auto v3 = x - s2;
            const auto v1 = c.a1 * s1 + c.a2 * v3;
            const auto v2 = s2 + c.a2 * s1 + c.a3 * v3;
            s1 = 2.0 * v1 - s1;
            s2 = 2.0 * v2 - s2;
            bandPass = v1;
            return v2;
        }
    };

    // A second-order section in transposed direct form II, in double precision.
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        void setTerms (const FilterDesign::Terms& t) noexcept;
    };

    struct Channel
    {
        // The band split: the low crossover's shared first stage and its low-pass and
        // high-pass second stages, the bass allpass, the high crossover's three.
        Svf lowSplit, lowLowPass, lowHighPass, bassAllpass, highSplit, highLowPass, highHighPass;
        // The tape stage: six sections fed the same input, the presence peak last.
        Section tapeSections[6];
        double tapeState1[6] {}, tapeState2[6] {};
        double tapeLevel = 0.0, presenceFactor = 0.0;
        double dcInput = 0.0, dcOutput = 0.0; // the DC blocker's last input and output
    };

    void takeSettings (const PathSettings& settings) noexcept;
    void updateGlidingValues (bool everything) noexcept;
    void splitBands (Channel& channel, double x, double* bands) noexcept;
    void processPiece (float* const* samples, int used, int start, int length) noexcept;
    double tapeStage (Channel& channel, double x, double input, double mix) noexcept;
    void resetTape (Channel& channel) noexcept;

    double sampleRate = 44100.0;
    int numChannels = 0;
    bool settingsTaken = false;
    std::uint32_t takenBandChanges[kNumBands] {};

    Oversampling::Plan plan;
    int latencySamples = 0;
    Channel channels[kMaxChannels];
    // The saturation's resamplers, both channels side by side: each band up, the sum down.
    Oversampling::Upsampler bandUp[kNumBands];
    Oversampling::Downsampler sumDown;
    FilterDesign::Terms tapeTerms[6];
    FilterDesign::PeakShape presenceShape;
    double tapeLevelCoefficient = 0.0;
    double dcBlockerPole = 0.0;

    // The settings as they glide.
    Glide level, drive, shape, lowCrossoverOctaves, highCrossoverOctaves;
    Glide preGain[kNumBands], postGain[kNumBands], thresholdDb[kNumBands], ratioSlope[kNumBands], kneeSharpness[kNumBands];
    Crossfade bandAudible[kNumBands], tapeFade, bypassFade;

    // What the gliding values give, recomputed while they move.
    SvfCoefficients lowCrossover, highCrossover;
    double bandDrive[kNumBands] {}, bandScale[kNumBands] {}, standingOffset = 0.0;
    Lanes lanePreGain {}, lanePostGain {}, laneThresholdDb {}, laneRatioSlope {}, laneKnee {};

    // The compressors, one per lane.
    Lanes inputValue {}, gainValue {}, outputValue {};
    Lanes inputCoefficient {}, gainCoefficient {}, outputCoefficient {};
    CompressorSteps::Smoothing<kLanes> smoothing {};
    CompressorSteps::SmoothingConstants<kLanes> smoothingConstants {};
    Lanes inputPeak {}, outputPeak {}, gainMinimum {};

    MeterRecord meters;
};
