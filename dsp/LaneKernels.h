#pragma once

// The lane kernels, written once over the vector width W and compiled once per
// instruction set (LaneKernelsVector128.cpp, and on x86-64 also LaneKernelsAvx2.cpp and
// LaneKernelsAvx512.cpp). Everything here is inlined into those files' entry points or
// has internal linkage, so no code built for a wider set can end up called on a CPU
// without it.
#include "dsp/CompressorBank.h"
#include "dsp/CompressorSteps.h"
#include "dsp/Saturation.h"

#include <algorithm>

// The stages of a kernel are lambdas; they must be inlined like everything else here.
#define KORVANTA_INLINE_LAMBDA __attribute__ ((always_inline))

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

// The scratch (on the kernel's stack: nothing in it outlives a chunk) holds a chunk's
// rows packed: the Used lanes of row i (three per channel, lane = channel * 3 + band)
// start at i * Used, so a mono bank's rows are half as long as a stereo bank's. A row's
// last vector may reach into the next row (or the padding).
template <int W, int Used>
[[gnu::always_inline]] inline Lanes<W> loadRow (const double* scratch, int row, int lane) noexcept
{
    return load<W> (scratch + row * Used + lane);
}

/** The lanes of a vector from lane on that are in use (below Used): a vector reaching past
    them leaves what follows as it was. */
template <int W, int Used, typename T, typename V>
[[gnu::always_inline]] inline void storeUsed (T* p, int lane, const V& v) noexcept
{
    __builtin_memcpy (p + lane, &v, sizeof (T) * (size_t) (lane + W <= Used ? W : Used - lane));
}

template <int W, int Used>
[[gnu::always_inline]] inline void storeRow (double* scratch, int row, int lane, Lanes<W> v) noexcept
{
    storeUsed<W, Used> (scratch + row * Used, lane, v);
}

/** A row's whole vector, where the lanes past the row's used ones may be overwritten:
    rows are stored in order, so the next row's store replaces them, and after the last
    row the buffer's room for a vector takes them. */
template <int W, int Used>
[[gnu::always_inline]] inline void storeRowAhead (double* scratch, int row, int lane, Lanes<W> v) noexcept
{
    store<W> (scratch + row * Used + lane, v);
}

/** A row's vector, narrowed into the packed output rows, as storeRowAhead stores. */
template <int W, int Used>
[[gnu::always_inline]] inline void narrowRowAhead (float* output, int row, int lane, Lanes<W> v) noexcept
{
    float narrowed[W];
    for (int j = 0; j < W; ++j)
        narrowed[j] = (float) v[j];
    __builtin_memcpy (output + row * Used + lane, narrowed, sizeof narrowed);
}

/** The stages without feedback run over the packed rows as one stream, in packs of
    kPack vectors that step together (see portable::Pack): six chains overlap well on
    every instruction set. A pack spans whole rows, a group of them; the chunk's last
    group may reach past its rows into finite leftovers, whose results go unused. */
inline constexpr int kPack = 6;

template <int W, int Used>
inline constexpr int kGroupRows = (kPack * W) / Used;

template <int W>
using StreamPack = portable::Pack<Lanes<W>, kPack>;

template <int W>
[[gnu::always_inline]] inline StreamPack<W> loadPack (const double* p) noexcept
{
    StreamPack<W> pack;
    for (int g = 0; g < kPack; ++g)
        pack.v[g] = load<W> (p + g * W);
    return pack;
}

template <int W>
[[gnu::always_inline]] inline void storePack (double* p, const StreamPack<W>& pack) noexcept
{
    for (int g = 0; g < kPack; ++g)
        store<W> (p + g * W, pack.v[g]);
}

/** A per-lane constant laid out as the stream is: lane (offset % Used) at each position. */
template <int W, int Used>
[[gnu::always_inline]] inline StreamPack<W> packOfLanes (const double* perLane) noexcept
{
    StreamPack<W> pack;
    for (int g = 0; g < kPack; ++g)
        for (int j = 0; j < W; ++j)
            pack.v[g][j] = perLane[(g * W + j) % Used];
    return pack;
}

/** The level and target gain of a group's rows. The stream stages are out of line on
    purpose: a call gets the whole register file for its pack instead of sharing it with
    the state of the feedback stages around it (which it saves once per group); inlined,
    the baseline's sixteen registers spill. The packs hold whole rows of any width, so
    these do not depend on the number of channels. */
template <int W>
[[gnu::noinline]] static void targetGains (double* rows, const StreamPack<W>& thresholdDb, const StreamPack<W>& ratioSlope,
                                           const StreamPack<W>& k) noexcept
{
    storePack<W> (rows, CompressorSteps::gainCurve (CompressorSteps::levelDb (loadPack<W> (rows)), thresholdDb, ratioSlope, k));
}

/** The linear gains of a group's rows. */
template <int W>
[[gnu::noinline]] static void linearGains (double* rows) noexcept
{
    storePack<W> (rows, CompressorSteps::gainOf (loadPack<W> (rows)));
}

/** The compressor bank over one chunk, in groups of rows. Per sample, the followers
    and the smoothing feed back (a chain of dependent operations, a division in each
    follower), while the level, gain curve and gain exponentials do not (long chains,
    but independent ones, run over a group's rows as one stream in packs). Each
    feedback stage runs a group ahead of the stream stage that follows it, so in
    program order a group's waiting feedback steps sit beside another group's stream
    work and the CPU overlaps the two. Within a sample the vectors take turns, so their
    chains overlap too. Used is the number of lanes in use, three per channel: the
    feedback stages run ceil (Used / W) vectors per sample, the stream stages Used / W. */
template <int W, int Used>
[[gnu::always_inline]] inline void compress (CompressorBank::Lanes& s, const CompressorBank::Frame* input,
                                             float* output, int numSamples) noexcept
{
    using namespace CompressorSteps;
    constexpr int kVectors = (Used + W - 1) / W;
    constexpr int kGroupRows = LaneKernels::kGroupRows<W, Used>;
    static_assert (kPack * W % Used == 0 && CompressorBank::kMaxChunk % kGroupRows == 0);
    const auto numGroups = (numSamples + kGroupRows - 1) / kGroupRows;

    // One phase's result for the next. The last group's rows past the chunk start as
    // zeros, so the stream stages see the same leftovers whatever the stack held.
    alignas (64) double scratch[CompressorBank::kOutputLength];
    std::fill (scratch + numSamples * Used, scratch + numGroups * kGroupRows * Used, 0.0);

    const auto rowsOf = [&] (int group) KORVANTA_INLINE_LAMBDA
    {
        const auto first = group * kGroupRows;
        return first + kGroupRows < numSamples ? kGroupRows : numSamples - first;
    };

    // The input followers, sample by sample.
    Lanes<W> preGain[kVectors], inputCoefficient[kVectors], value[kVectors], peak[kVectors];

    for (int v = 0; v < kVectors; ++v)
    {
        preGain[v] = load<W> (s.preGain + v * W);
        inputCoefficient[v] = load<W> (s.inputCoefficient + v * W);
        value[v] = load<W> (s.inputValue + v * W);
        peak[v] = load<W> (s.inputPeak + v * W);
    }

    const auto followInput = [&] (int group) KORVANTA_INLINE_LAMBDA
    {
        for (int i = group * kGroupRows, end = i + rowsOf (group); i < end; ++i)
#pragma GCC unroll 4 // kVectors: rolled, the states would live in memory
            for (int v = 0; v < kVectors; ++v)
            {
                value[v] = follow<W> (value[v], inputCoefficient[v], preGain[v] * widen<W> (input[i] + v * W) * 2.0);
                peak[v] = peak[v] < value[v] ? value[v] : peak[v];
                storeRowAhead<W, Used> (scratch, i, v * W, value[v]);
            }
    };

    // The level and target gain of a group's rows.
    const auto thresholdDb = packOfLanes<W, Used> (s.thresholdDb);
    const auto ratioSlope = packOfLanes<W, Used> (s.ratioSlope);
    const auto k = packOfLanes<W, Used> (s.kneeSharpness);
    const auto targetGain = [&] (int group) KORVANTA_INLINE_LAMBDA
    { targetGains<W> (scratch + group * kGroupRows * Used, thresholdDb, ratioSlope, k); };

    for (int group = 0; group <= numGroups; ++group)
    {
        if (group < numGroups)
            followInput (group);
        if (group > 0)
            targetGain (group - 1);
    }

    // Only the used lanes' state: a mono chunk leaves the second channel's lanes as they were.
    for (int v = 0; v < kVectors; ++v)
    {
        storeUsed<W, Used> (s.inputValue, v * W, value[v]);
        storeUsed<W, Used> (s.inputPeak, v * W, peak[v]);
    }

    // Attack and release smoothing, sample by sample.
    Smoothing<W> smoothing[kVectors];
    SmoothingConstants<W> constants[kVectors];

    for (int v = 0; v < kVectors; ++v)
    {
        const auto lane = v * W;
        smoothing[v].gainDb = load<W> (s.gainDb + lane);
        smoothing[v].releaseSlowdown = load<W> (s.releaseSlowdown + lane);
        __builtin_memcpy (&smoothing[v].compressing, s.compressing + lane, sizeof smoothing[v].compressing);
        constants[v] = { load<W> (s.attack + lane), load<W> (s.release + lane), load<W> (s.slowdownStep + lane),
                         load<W> (s.slowdownStepTenth + lane), load<W> (s.slowdownLimit + lane) };
    }

    const auto smoothGain = [&] (int group) KORVANTA_INLINE_LAMBDA
    {
        for (int i = group * kGroupRows, end = i + rowsOf (group); i < end; ++i)
#pragma GCC unroll 4 // kVectors
            for (int v = 0; v < kVectors; ++v)
                storeRow<W, Used> (scratch, i, v * W, smooth<W> (smoothing[v], constants[v], loadRow<W, Used> (scratch, i, v * W)));
    };

    // The gain exponentials of a group's rows.
    const auto linearGain = [&] (int group) KORVANTA_INLINE_LAMBDA
    { linearGains<W> (scratch + group * kGroupRows * Used); };

    // The gain and output followers and the output, sample by sample.
    Lanes<W> postGain[kVectors], gainCoefficient[kVectors], outputCoefficient[kVectors];
    Lanes<W> gainValue[kVectors], outputValue[kVectors], gainMinimum[kVectors], outputPeak[kVectors], gain[kVectors];

    for (int v = 0; v < kVectors; ++v)
    {
        const auto lane = v * W;
        postGain[v] = load<W> (s.postGain + lane);
        gainCoefficient[v] = load<W> (s.gainCoefficient + lane);
        outputCoefficient[v] = load<W> (s.outputCoefficient + lane);
        gainValue[v] = load<W> (s.gainValue + lane);
        outputValue[v] = load<W> (s.outputValue + lane);
        gainMinimum[v] = load<W> (s.gainMinimum + lane);
        outputPeak[v] = load<W> (s.outputPeak + lane);
        gain[v] = load<W> (s.gain + lane);
    }

    const auto compressOutput = [&] (int group) KORVANTA_INLINE_LAMBDA
    {
        for (int i = group * kGroupRows, end = i + rowsOf (group); i < end; ++i)
#pragma GCC unroll 4 // kVectors
            for (int v = 0; v < kVectors; ++v)
            {
                const auto lane = v * W;
                gain[v] = loadRow<W, Used> (scratch, i, lane);
                gainValue[v] = follow<W> (gainValue[v], gainCoefficient[v], gain[v]);
                const auto y = preGain[v] * widen<W> (input[i] + lane) * 2.0 * gain[v] * postGain[v] * 2.0;
                outputValue[v] = follow<W> (outputValue[v], outputCoefficient[v], y);
                gainMinimum[v] = gainValue[v] < gainMinimum[v] ? gainValue[v] : gainMinimum[v];
                outputPeak[v] = outputPeak[v] < outputValue[v] ? outputValue[v] : outputPeak[v];
                narrowRowAhead<W, Used> (output, i, lane, y);
            }
    };

    for (int group = 0; group < numGroups + 2; ++group)
    {
        if (group < numGroups)
            smoothGain (group);
        if (group > 0 && group <= numGroups)
            linearGain (group - 1);
        if (group > 1)
            compressOutput (group - 2);
    }

    for (int v = 0; v < kVectors; ++v)
    {
        const auto lane = v * W;
        storeUsed<W, Used> (s.gainDb, lane, smoothing[v].gainDb);
        storeUsed<W, Used> (s.releaseSlowdown, lane, smoothing[v].releaseSlowdown);
        storeUsed<W, Used> (s.compressing, lane, smoothing[v].compressing);
        storeUsed<W, Used> (s.gain, lane, gain[v]);
        storeUsed<W, Used> (s.gainValue, lane, gainValue[v]);
        storeUsed<W, Used> (s.outputValue, lane, outputValue[v]);
        storeUsed<W, Used> (s.gainMinimum, lane, gainMinimum[v]);
        storeUsed<W, Used> (s.outputPeak, lane, outputPeak[v]);
    }
}

/** compress for a bank of one channel (three lanes) or two (six lanes). */
template <int W>
[[gnu::always_inline]] inline void compressChannels (CompressorBank::Lanes& s, const CompressorBank::Frame* input, float* output,
                                                     int numSamples, int channels) noexcept
{
    if (channels == 1)
        compress<W, CompressorBank::kBands> (s, input, output, numSamples);
    else
        compress<W, 2 * CompressorBank::kBands> (s, input, output, numSamples);
}

/** Saturation over a chunk's packed frames as one stream, in vectors of N floats
    (three vectors span a whole number of frames, of three lanes per channel), then each
    channel's bands summed in order. The curve has no memory, so the last vectors may
    reach past the chunk's frames into leftovers; those results go unused. */
template <int N, int Channels>
[[gnu::always_inline]] inline void saturateChunk (const float* frames, float* const* outputs, int numSamples, const SaturationLanes& lanes) noexcept
{
    using Floats = portable::FloatLanes<N>;
    constexpr int kLanes = Channels * CompressorBank::kBands;
    constexpr int kPieces = 3;
    static_assert (kPieces * N % kLanes == 0 && CompressorBank::kStreamLength % (kPieces * N) == 0);

    Floats drive[kPieces], scale[kPieces];

    for (int p = 0; p < kPieces; ++p)
        for (int j = 0; j < N; ++j)
        {
            drive[p][j] = lanes.drive[(p * N + j) % kLanes];
            scale[p][j] = lanes.scale[(p * N + j) % kLanes];
        }

    alignas (64) float saturated[CompressorBank::kStreamLength];
    const auto streamLength = numSamples * kLanes;

    // One loop with the Shape term and one without, so neither tests it per vector;
    // the pieces unrolled, so their chains overlap.
    const auto saturateAll = [&] (float shape) KORVANTA_INLINE_LAMBDA
    {
        for (int n = 0; n < streamLength; n += kPieces * N)
#pragma GCC unroll 3 // kPieces
            for (int p = 0; p < kPieces; ++p)
            {
                Floats x;
                __builtin_memcpy (&x, frames + n + p * N, sizeof x);
                const auto y = ::saturate<N> (x, drive[p], shape, scale[p]);
                __builtin_memcpy (saturated + n + p * N, &y, sizeof y);
            }
    };

    if (lanes.shape > 0.0f)
        saturateAll (lanes.shape);
    else
        saturateAll (0.0f);

    float* out[Channels]; // in locals: a store through outputs could change outputs itself
    for (int c = 0; c < Channels; ++c)
        out[c] = outputs[c];

    for (int i = 0; i < numSamples; ++i)
        for (int c = 0; c < Channels; ++c)
        {
            const auto* y = saturated + i * kLanes + c * CompressorBank::kBands;
            out[c][i] = (y[1] + y[0]) + y[2];
        }
}

/** saturateChunk for one channel's frames or two channels'. */
template <int N>
[[gnu::always_inline]] inline void saturateChannels (const float* frames, float* const* outputs, int numSamples, int channels,
                                                     const SaturationLanes& lanes) noexcept
{
    if (channels == 1)
        saturateChunk<N, 1> (frames, outputs, numSamples, lanes);
    else
        saturateChunk<N, 2> (frames, outputs, numSamples, lanes);
}
} // namespace LaneKernels
