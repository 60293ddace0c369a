#pragma once

// The lane kernels, written once over the vector width W and compiled once per
// instruction set (LaneKernelsSse2.cpp, LaneKernelsAvx2.cpp). Everything here is
// inlined into those files' entry points, so no code built for a wider set can
// end up called on a CPU without it.
#include "dsp/CompressorBank.h"
#include "dsp/CompressorSteps.h"

namespace LaneKernels
{
template <int W>
using Lanes = portable::DoubleLanes<W>;

template <int W>
[[gnu::always_inline]] inline Lanes<W> load (const double* p) noexcept
{
    Lanes<W> v;
    __builtin_memcpy (&v, p, sizeof v); // unaligned on purpose: stack alignment differs between platforms
    return v;
}

template <int W>
[[gnu::always_inline]] inline void store (double* p, Lanes<W> v) noexcept
{
    __builtin_memcpy (p, &v, sizeof v);
}

template <int W>
[[gnu::always_inline]] inline Lanes<W> widen (const float* p) noexcept
{
    Lanes<W> v;
    for (int j = 0; j < W; ++j)
        v[j] = (double) p[j];
    return v;
}

template <int W>
[[gnu::always_inline]] inline void narrow (float* p, Lanes<W> v) noexcept
{
    for (int j = 0; j < W; ++j)
        p[j] = (float) v[j];
}

/** The compressor bank's phases over one chunk. */
template <int W>
[[gnu::always_inline]] inline void compress (CompressorBank::Lanes& s, const CompressorBank::Frame* input,
                                             CompressorBank::Frame* output, int numSamples) noexcept
{
    using namespace CompressorSteps;
    constexpr int kVectors = (CompressorBank::kUsedLanes + W - 1) / W;

    for (int v = 0; v < kVectors; ++v)
    {
        const auto lane = v * W;
        const auto preGain = load<W> (s.preGain + lane);

        // Phase 1: the input followers, sample by sample.
        auto value = load<W> (s.inputValue + lane);
        auto peak = load<W> (s.inputPeak + lane);
        const auto inputCoefficient = load<W> (s.inputCoefficient + lane);

        for (int i = 0; i < numSamples; ++i)
        {
            value = follow<W> (value, inputCoefficient, preGain * widen<W> (input[i] + lane) * 2.0);
            peak = peak < value ? value : peak;
            store<W> (s.scratch[i] + lane, value);
        }

        store<W> (s.inputValue + lane, value);
        store<W> (s.inputPeak + lane, peak);

        // Phase 2: level and target gain over the chunk; nothing feeds back.
        const auto thresholdDb = load<W> (s.thresholdDb + lane);
        const auto ratioSlope = load<W> (s.ratioSlope + lane);
        const auto k = load<W> (s.kneeSharpness + lane);

        for (int i = 0; i < numSamples; ++i)
            store<W> (s.scratch[i] + lane, gainCurve<W> (levelDb<W> (load<W> (s.scratch[i] + lane)), thresholdDb, ratioSlope, k));

        // Phase 3: attack and release smoothing, sample by sample.
        Smoothing<W> smoothing;
        smoothing.gainDb = load<W> (s.gainDb + lane);
        smoothing.releaseSlowdown = load<W> (s.releaseSlowdown + lane);
        __builtin_memcpy (&smoothing.compressing, s.compressing + lane, sizeof smoothing.compressing);
        const SmoothingConstants<W> constants { load<W> (s.attack + lane), load<W> (s.release + lane),
                                                load<W> (s.slowdownStep + lane), load<W> (s.slowdownStepTenth + lane),
                                                load<W> (s.slowdownLimit + lane) };

        for (int i = 0; i < numSamples; ++i)
            store<W> (s.scratch[i] + lane, smooth<W> (smoothing, constants, load<W> (s.scratch[i] + lane)));

        store<W> (s.gainDb + lane, smoothing.gainDb);
        store<W> (s.releaseSlowdown + lane, smoothing.releaseSlowdown);
        __builtin_memcpy (s.compressing + lane, &smoothing.compressing, sizeof smoothing.compressing);

        // Phase 4: the gain exponentials over the chunk.
        for (int i = 0; i < numSamples; ++i)
            store<W> (s.scratch[i] + lane, gainOf<W> (load<W> (s.scratch[i] + lane)));

        // Phase 5: gain and output followers and the output, sample by sample.
        const auto postGain = load<W> (s.postGain + lane);
        const auto gainCoefficient = load<W> (s.gainCoefficient + lane);
        const auto outputCoefficient = load<W> (s.outputCoefficient + lane);
        auto gainValue = load<W> (s.gainValue + lane);
        auto outputValue = load<W> (s.outputValue + lane);
        auto gainMinimum = load<W> (s.gainMinimum + lane);
        auto outputPeak = load<W> (s.outputPeak + lane);
        auto gain = load<W> (s.gain + lane);

        for (int i = 0; i < numSamples; ++i)
        {
            gain = load<W> (s.scratch[i] + lane);
            gainValue = follow<W> (gainValue, gainCoefficient, gain);
            const auto y = preGain * widen<W> (input[i] + lane) * 2.0 * gain * postGain * 2.0;
            outputValue = follow<W> (outputValue, outputCoefficient, y);
            gainMinimum = gainValue < gainMinimum ? gainValue : gainMinimum;
            outputPeak = outputPeak < outputValue ? outputValue : outputPeak;
            narrow<W> (output[i] + lane, y);
        }

        store<W> (s.gain + lane, gain);
        store<W> (s.gainValue + lane, gainValue);
        store<W> (s.outputValue + lane, outputValue);
        store<W> (s.gainMinimum + lane, gainMinimum);
        store<W> (s.outputPeak + lane, outputPeak);
    }
}
} // namespace LaneKernels
