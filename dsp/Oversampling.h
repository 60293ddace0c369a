#pragma once

#include "dsp/PortableMaths.h"

#include <array>

/** Oversampling for the nonlinear stages of the high-quality mode, in double precision:
    a cascade of two-times stages, each a polyphase IIR half-band filter (two branches
    of first-order allpass sections at the lower rate, together an elliptic half-band
    low-pass). No latency beyond the filters' own phase; one multiplication per section
    and sample. Every stage is designed for the rate it runs at, so the audio band (up to
    kAudioBandHz, or 46 % of the rate if that is lower) stays clean of images on the way
    up and of aliases on the way down. */
namespace Oversampling
{
/** What the resamplers carry per sample: the two channels of a stereo signal side by
    side, each lane computed as it would be alone (a mono signal leaves one at rest). */
using Frame = portable::DoubleLanes<2>;

inline constexpr int kMaxSections = 12;
inline constexpr int kMaxStages = 3;
inline constexpr int kMaxFactor = 1 << kMaxStages;
inline constexpr double kAudioBandHz = 20000.0;
inline constexpr double kStopbandDb = 110.0;

/** A half-band filter's allpass coefficients: even indices in the first branch, odd in
    the second. */
struct HalfbandDesign
{
    std::array<double, kMaxSections> coefficients {};
    int numSections = 0;
};

/** The half-band filter with the fewest sections (at most kMaxSections) whose passband
    ends at a quarter of the higher rate minus half the transition width and whose
    stopband, starting as far above, attenuates by at least stopbandDb. The width is a
    share of the higher rate, between 0 and 0.5. */
HalfbandDesign designHalfband (double transitionWidth, double stopbandDb) noexcept;

/** A second-order section, normalised (a0 = 1). */
struct Section
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

inline constexpr int kMaxGuardSections = 16;

/** A half-band stage lets through what lies just above half the base rate, so the
    harmonics there would fold into the top octave's last few kilohertz on the way
    down. Below 88.2 kHz, where that lies within the reach of a measurement, this
    low-pass at twice the base rate stops them first: an inverse Chebyshev design, flat
    to within 0.1 dB up to kAudioBandHz, attenuating by kStopbandDb from half the base
    rate. */
struct FoldGuard
{
    Section sections[kMaxGuardSections];
    int numSections = 0;
};

FoldGuard designFoldGuard (double sampleRate) noexcept;

/** The stages for a sample rate: factor 8 below 88.2 kHz, 4 below 176.4 kHz, else 2. */
struct Plan
{
    HalfbandDesign stages[kMaxStages]; // stage 0 runs between the base rate and twice it
    int numStages = 0;
    FoldGuard foldGuard; // runs at twice the base rate, before the last stage down

    int factor() const noexcept { return 1 << numStages; }
};

Plan planFor (double sampleRate) noexcept;

/** How far a plan's way up and back down delays the audio band, in base-rate samples:
    the phase delay at 1 kHz, which stays within a fraction of a sample of it up to
    10 kHz (the filters are minimum-phase, so this is a delay, not a constant one). */
double delayOf (const Plan& plan, double sampleRate) noexcept;

/** One branch's chain of allpass sections and its state: the last input of each
    section (the last output of one is the last input of the next). A piece of samples
    goes through section by section, each section's recurrence in registers. */
struct AllpassChain
{
    double coefficients[kMaxSections / 2] {};
    Frame previous[kMaxSections / 2 + 1] {};
    int numSections = 0;

    void process (Frame* samples, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        for (int i = 0; i < numSections; ++i)
        {
            // previous[i + 1] is still the piece's start state here: the next section
            // has not run yet, and it keeps its own copy until it does.
            const auto a = coefficients[i];
            auto lastInput = previous[i], lastOutput = previous[i + 1];

            for (int n = 0; n < numSamples; ++n)
            {
                const auto x = samples[n];
                lastOutput = a * (x - lastOutput) + lastInput;
                lastInput = x;
                samples[n] = lastOutput;
            }

            previous[i] = lastInput;
        }

        previous[numSections] = samples[numSamples - 1];
    }
};

/** The two branches of one half-band stage. */
struct HalfbandStage
{
    AllpassChain first, second;

    void setDesign (const HalfbandDesign& design) noexcept;
    void reset() noexcept;
};

/** The most base-rate samples a piece may hold. */
inline constexpr int kMaxPiece = 32;

/** From the base rate up by the plan's factor. */
class Upsampler
{
public:
    void prepare (const Plan& plan) noexcept;
    void reset() noexcept;

    /** A piece of up to kMaxPiece samples at the base rate into numSamples * factor()
        samples. */
    void process (const Frame* in, int numSamples, Frame* out) noexcept;

private:
    HalfbandStage stages[kMaxStages];
    int numStages = 0;
};

/** From the oversampled rate down to the base rate. */
class Downsampler
{
public:
    void prepare (const Plan& plan) noexcept;
    void reset() noexcept;

    /** numSamples * factor() samples (numSamples up to kMaxPiece) into numSamples at the
        base rate; the input is overwritten. */
    void process (Frame* in, int numSamples, Frame* out) noexcept;

private:
    HalfbandStage stages[kMaxStages];
    int numStages = 0;
    FoldGuard foldGuard;
    Frame guardState1[kMaxGuardSections] {}, guardState2[kMaxGuardSections] {};
};
} // namespace Oversampling
