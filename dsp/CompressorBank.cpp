/*
 * Keeps the scalar BandCompressor objects and the lane arrays that the vector kernels read in
 * step. Every change to a compressor's settings or rate goes through copyCoefficients, so the
 * kernels, which see only the Lanes struct, pick it up before the next chunk. continueLane lets a
 * lane carry on from another compressor's followers and smoothing, resetMeters starts the peak and
 * minimum meters again, and process hands a whole chunk to the kernel for the chosen instruction
 * set.
 */
#include "dsp/CompressorBank.h"

#include "dsp/CompressorSteps.h"

#include <limits>

void compressVector128 (CompressorBank::Lanes&, const CompressorBank::Frame*, float*, int, int) noexcept;
#if defined(__x86_64__)
void compressAvx2 (CompressorBank::Lanes&, const CompressorBank::Frame*, float*, int, int) noexcept;
void compressAvx512 (CompressorBank::Lanes&, const CompressorBank::Frame*, float*, int, int) noexcept;
#endif

CompressorBank::CompressorBank() noexcept
    : state {}
{
    for (int lane = 0; lane < kLanes; ++lane)
    {
        // The idle lanes run with a default compressor's values, finite and never read.
        const auto& c = compressors[lane < kMaxUsedLanes ? lane : 0];
        state.inputValue[lane] = c.getInputFollower().getValue();
        state.gainValue[lane] = c.getGainFollower().getValue();
        state.outputValue[lane] = c.getOutputFollower().getValue();
        state.gainDb[lane] = c.getSmoothedGainDb();
        state.gain[lane] = c.getGain();
        copyCoefficients (lane, c);
    }

    // gainMinimum starts at infinity, so the first gain follower value a kernel compares with it
    // replaces it.
    resetMeters();
}

void CompressorBank::copyCoefficients (int lane, const BandCompressor& c) noexcept
{
    const auto& settings = c.getSettings();
    state.preGain[lane] = settings.preGain;
    state.postGain[lane] = settings.postGain;
    state.ratioSlope[lane] = settings.ratioSlope;
    state.kneeSharpness[lane] = BandCompressor::kneeSharpness (settings);
    state.thresholdDb[lane] = c.getThresholdDb();
    state.attack[lane] = c.getAttackCoefficient();
    state.release[lane] = c.getReleaseCoefficient();
    state.slowdownStep[lane] = c.getSlowdownStep();
    // Precomputed once per change, so the per-sample release of the slowdown subtracts a stored
    // constant instead of dividing each sample.
    state.slowdownStepTenth[lane] = c.getSlowdownStep() / 10.0;
    state.slowdownLimit[lane] = c.getSlowdownLimit();
    state.releaseSlowdown[lane] = c.getReleaseSlowdown();
    state.inputCoefficient[lane] = c.getInputFollower().getCoefficient();
    state.gainCoefficient[lane] = c.getGainFollower().getCoefficient();
    state.outputCoefficient[lane] = c.getOutputFollower().getCoefficient();
}

void CompressorBank::setSampleRate (double rate) noexcept
{
    // Only the used lanes are retuned; lanes 6 and 7 keep the values the constructor copied from
    // compressor 0.
    for (int lane = 0; lane < kMaxUsedLanes; ++lane)
    {
        compressors[lane].setSampleRate (rate);
        copyCoefficients (lane, compressors[lane]);
    }
}

void CompressorBank::applySettings (int lane, const BandSettings& settings) noexcept
{
    // The scalar compressor derives the coefficients at its current rate; the copy then brings
    // them into the lanes.
    compressors[lane].applySettings (settings);
    copyCoefficients (lane, compressors[lane]);
}

void CompressorBank::continueLane (int lane, double inputValue, double gainValue, double outputValue, double gainDb,
                                   double releaseSlowdown, bool compressing) noexcept
{
    // Out-of-range lanes are ignored, so the idle lanes 6 and 7 can never be given state.
    if (lane < 0 || lane >= kMaxUsedLanes)
        return;

    state.inputValue[lane] = inputValue;
    state.gainValue[lane] = gainValue;
    state.outputValue[lane] = outputValue;
    state.gainDb[lane] = gainDb;
    state.releaseSlowdown[lane] = releaseSlowdown;
    // Stored as a mask with all bits set, the form the kernels' comparison `target <= -1.0`
    // produces and `select` expects.
    state.compressing[lane] = compressing ? -1 : 0;
    // The linear gain goes through the same gainOf step the kernels use, so the lane continues
    // from the gain they would have computed: -6 dB gives about 0.501, and -100 dB or below gives
    // exactly 0.
    state.gain[lane] = CompressorSteps::gainOf (CompressorSteps::Lanes<1> { gainDb })[0];
}

void CompressorBank::resetMeters() noexcept
{
    for (int lane = 0; lane < kLanes; ++lane)
    {
        state.inputPeak[lane] = state.outputPeak[lane] = 0.0;
        state.gainMinimum[lane] = std::numeric_limits<double>::infinity();
    }
}

void CompressorBank::process (const Frame* input, float* output, int numSamples, int channels, InstructionSet path) noexcept
{
    // Only the cases compiled on the build exist; off x86_64, vector128 is the only path.
    switch (path)
    {
#if defined(__x86_64__)
        case InstructionSet::avx512: compressAvx512 (state, input, output, numSamples, channels); break;
        case InstructionSet::avx2: compressAvx2 (state, input, output, numSamples, channels); break;
#endif
        case InstructionSet::vector128: compressVector128 (state, input, output, numSamples, channels); break;
    }
}
