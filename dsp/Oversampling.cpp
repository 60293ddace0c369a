#include "dsp/Oversampling.h"

#include "dsp/PortableMaths.h"

#include <algorithm>
#include <cmath>

namespace Oversampling
{
namespace
{
    double integerPower (double q, int n) noexcept
    {
        double r = 1.0;
        for (int i = 0; i < n; ++i)
            r *= q;
        return r;
    }

    // The elliptic half-band design by its nome q: the sums of the theta-function series
    // that place each allpass pole (Valenzuela and Constantinides' polyphase form).
    double thetaNumerator (double q, int order, int c) noexcept
    {
        double sum = 0.0, term = 0.0;
        int sign = 1;

        for (int i = 0; i == 0 || std::abs (term) > 1.0e-100; ++i, sign = -sign)
        {
            term = integerPower (q, i * (i + 1)) * portable::sin ((double) ((i * 2 + 1) * c) * portable::kPi / order) * sign;
            sum += term;
        }

        return sum;
    }

    double thetaDenominator (double q, int order, int c) noexcept
    {
        double sum = 0.0, term = 0.0;
        int sign = -1;

        for (int i = 1; i == 1 || std::abs (term) > 1.0e-100; ++i, sign = -sign)
        {
            term = integerPower (q, i * i) * portable::cos ((double) (i * 2 * c) * portable::kPi / order) * sign;
            sum += term;
        }

        return sum;
    }
} // namespace

HalfbandDesign designHalfband (double transitionWidth, double stopbandDb) noexcept
{
    transitionWidth = std::clamp (transitionWidth, 0.001, 0.499);

    // The selectivity k of the elliptic filter and its nome q.
    auto k = portable::tan ((1.0 - transitionWidth * 2.0) * portable::kPi / 4.0);
    k *= k;
    const auto kRoot = std::sqrt (std::sqrt (1.0 - k * k));
    const auto e = 0.5 * (1.0 - kRoot) / (1.0 + kRoot);
    const auto e4 = e * e * e * e;
    const auto q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));

    // The odd order that reaches the attenuation.
    const auto stopbandPower = portable::powerOfTen (-stopbandDb / 10.0);
    const auto a = stopbandPower / (1.0 - stopbandPower);
    auto order = (int) std::ceil (portable::log (a * a / 16.0) / portable::log (q));
    order = std::clamp (order | 1, 3, kMaxSections * 2 + 1);

    HalfbandDesign design;
    design.numSections = (order - 1) / 2;

    for (int i = 0; i < design.numSections; ++i)
    {
        const auto w = thetaNumerator (q, order, i + 1) * std::sqrt (std::sqrt (q)) / (thetaDenominator (q, order, i + 1) + 0.5);
        const auto wSquared = w * w;
        const auto x = std::sqrt ((1.0 - wSquared * k) * (1.0 - wSquared / k)) / (1.0 + wSquared);
        design.coefficients[(size_t) i] = (1.0 - x) / (1.0 + x);
    }

    return design;
}

FoldGuard designFoldGuard (double sampleRate) noexcept
{
    FoldGuard guard;

    if (sampleRate >= 88200.0)
        return guard;

    // The analogue prototype's edges, pre-warped for the bilinear transform at twice the rate.
    const auto higherRate = 2.0 * sampleRate;
    const auto stopEdge = portable::tan (portable::kPi * (sampleRate / 2.0) / higherRate);
    const auto passEdge = portable::tan (portable::kPi * std::min (kAudioBandHz, 0.46 * sampleRate) / higherRate);
    const auto epsilon = 1.0 / std::sqrt (portable::powerOfTen (kStopbandDb / 10.0) - 1.0);
    constexpr double passbandDroopDb = 0.1;

    // The order whose droop at the passband's edge stays within passbandDroopDb.
    const auto needed = std::sqrt (1.0 / (epsilon * epsilon * (portable::powerOfTen (passbandDroopDb / 10.0) - 1.0)));
    const auto arcosh = [] (double x)
    { return portable::log (x + std::sqrt (x * x - 1.0)); };
    const auto order = std::min ((int) std::ceil (arcosh (needed) / arcosh (stopEdge / passEdge)), 2 * kMaxGuardSections);
    const auto arsinh = [] (double x)
    { return portable::log (x + std::sqrt (x * x + 1.0)); };
    const auto mu = arsinh (1.0 / epsilon) / order;
    const auto sinhMu = 0.5 * (portable::exp (mu) - portable::exp (-mu)), coshMu = 0.5 * (portable::exp (mu) + portable::exp (-mu));

    // Each pair of poles (the reciprocals of the Chebyshev poles, scaled to the stopband
    // edge) with its pair of zeros on the imaginary axis, through the bilinear transform;
    // each section with unity gain at DC.
    for (int k = 1; k <= order / 2; ++k)
    {
        const auto theta = portable::kPi * (2 * k - 1) / (2.0 * order);
        const auto re = -sinhMu * portable::sin (theta), im = coshMu * portable::cos (theta);
        const auto magnitude = re * re + im * im;
        const auto poleRe = stopEdge * re / magnitude, poleIm = -stopEdge * im / magnitude;
        const auto b = -2.0 * poleRe, c = poleRe * poleRe + poleIm * poleIm;
        const auto zero = stopEdge / portable::cos (theta);
        const auto a = zero * zero;
        const auto a0 = 1.0 + b + c, gain = c / a;
        guard.sections[guard.numSections++] = { gain * (1.0 + a) / a0, gain * 2.0 * (a - 1.0) / a0, gain * (1.0 + a) / a0,
                                                (2.0 * c - 2.0) / a0, (1.0 - b + c) / a0 };
    }

    if (order % 2 == 1)
    {
        const auto w = stopEdge / sinhMu;
        guard.sections[guard.numSections++] = { w / (1.0 + w), w / (1.0 + w), 0.0, (w - 1.0) / (1.0 + w), 0.0 };
    }

    return guard;
}

Plan planFor (double sampleRate) noexcept
{
    Plan plan;
    plan.numStages = sampleRate < 88200.0 ? 3 : (sampleRate < 176400.0 ? 2 : 1);
    const auto audioBand = std::min (kAudioBandHz, 0.46 * sampleRate);

    // Stage s runs between 2^s and 2^(s+1) times the rate: its passband must hold the
    // audio band, and its stopband reject everything that would fold onto it.
    for (int s = 0; s < plan.numStages; ++s)
    {
        const auto higherRate = sampleRate * (double) (2 << s);
        plan.stages[s] = designHalfband (0.5 - 2.0 * audioBand / higherRate, kStopbandDb);
    }

    plan.foldGuard = designFoldGuard (sampleRate);

    return plan;
}

double delayOf (const Plan& plan, double sampleRate) noexcept
{
    constexpr double frequency = 1000.0;
    double phase = 0.0; // radians of lag at the frequency

    // A chain of first-order allpass sections in z^2 at the stage's higher rate.
    const auto branchLag = [] (const HalfbandDesign& design, int first, double omega)
    {
        double lag = 0.0;
        for (int i = first; i < design.numSections; i += 2)
        {
            const auto a = design.coefficients[(size_t) i];
            // (a + z^-2) / (1 + a z^-2) at z = e^(j omega)
            const auto w = 2.0 * omega;
            const auto numerator = std::atan2 (-std::sin (w), a + std::cos (w));
            const auto denominator = std::atan2 (-a * std::sin (w), 1.0 + a * std::cos (w));
            lag -= numerator - denominator;
        }
        return lag;
    };

    for (int s = 0; s < plan.numStages; ++s)
    {
        const auto omega = 2.0 * portable::kPi * frequency / (sampleRate * (double) (2 << s));
        // The half-band (A0 (z^2) + z^-1 A1 (z^2)) / 2: both branches' phases agree in the
        // passband, so its lag is the mean of the first's and the second's plus one sample.
        const auto lag = 0.5 * (branchLag (plan.stages[s], 0, omega) + branchLag (plan.stages[s], 1, omega) + omega);
        // Up, it lags by that; down, it does too, but keeps the later sample of each pair,
        // one sample at the higher rate earlier.
        phase += 2.0 * lag - omega;
    }

    const auto guardOmega = 2.0 * portable::kPi * frequency / (2.0 * sampleRate);
    for (int k = 0; k < plan.foldGuard.numSections; ++k)
    {
        const auto& c = plan.foldGuard.sections[k];
        const auto re = [] (double b0, double b1, double b2, double w)
        { return b0 + b1 * std::cos (w) + b2 * std::cos (2.0 * w); };
        const auto im = [] (double b0, double b1, double b2, double w)
        { (void) b0; return -b1 * std::sin (w) - b2 * std::sin (2.0 * w); };
        phase -= std::atan2 (im (c.b0, c.b1, c.b2, guardOmega), re (c.b0, c.b1, c.b2, guardOmega)) - std::atan2 (im (1.0, c.a1, c.a2, guardOmega), re (1.0, c.a1, c.a2, guardOmega));
    }

    return phase / (2.0 * portable::kPi * frequency / sampleRate);
}

void HalfbandStage::setDesign (const HalfbandDesign& design) noexcept
{
    first = second = AllpassChain();

    for (int i = 0; i < design.numSections; ++i)
    {
        auto& chain = i % 2 == 0 ? first : second;
        chain.coefficients[chain.numSections++] = design.coefficients[(size_t) i];
    }
}

void HalfbandStage::reset() noexcept
{
    std::fill (std::begin (first.previous), std::end (first.previous), Frame {});
    std::fill (std::begin (second.previous), std::end (second.previous), Frame {});
}

void Upsampler::prepare (const Plan& plan) noexcept
{
    numStages = plan.numStages;

    for (int s = 0; s < numStages; ++s)
        stages[s].setDesign (plan.stages[s]);
}

void Upsampler::reset() noexcept
{
    for (auto& stage : stages)
        stage.reset();
}

void Upsampler::process (const Frame* in, int numSamples, Frame* out) noexcept
{
    // Each stage doubles the piece: its two branches each take the whole piece, and
    // their outputs interleave.
    Frame first[kMaxPiece * kMaxFactor / 2], second[kMaxPiece * kMaxFactor / 2];
    std::copy (in, in + numSamples, out);
    int length = numSamples;

    for (int s = 0; s < numStages; ++s, length *= 2)
    {
        std::copy (out, out + length, first);
        std::copy (out, out + length, second);
        stages[s].first.process (first, length);
        stages[s].second.process (second, length);

        for (int i = 0; i < length; ++i)
        {
            out[2 * i] = first[i];
            out[2 * i + 1] = second[i];
        }
    }
}

void Downsampler::prepare (const Plan& plan) noexcept
{
    numStages = plan.numStages;
    foldGuard = plan.foldGuard;

    for (int s = 0; s < numStages; ++s)
        stages[s].setDesign (plan.stages[s]);
}

void Downsampler::reset() noexcept
{
    std::fill (std::begin (guardState1), std::end (guardState1), Frame {});
    std::fill (std::begin (guardState2), std::end (guardState2), Frame {});

    for (auto& stage : stages)
        stage.reset();
}

void Downsampler::process (Frame* in, int numSamples, Frame* out) noexcept
{
    // From the highest rate down: of each pair, the later sample feeds the first branch
    // and the earlier one the second, which gives the full-rate filter's output at the later.
    Frame first[kMaxPiece * kMaxFactor / 2], second[kMaxPiece * kMaxFactor / 2];

    for (int s = numStages - 1, length = numSamples << numStages; s >= 0; --s, length /= 2)
    {
        const auto half = length / 2;

        // At twice the base rate, the fold guard first (sections in transposed direct form II).
        if (s == 0)
            for (int k = 0; k < foldGuard.numSections; ++k)
            {
                const auto& c = foldGuard.sections[k];
                auto s1 = guardState1[k], s2 = guardState2[k];

                for (int i = 0; i < length; ++i)
                {
                    const auto x = in[i];
                    const auto y = c.b0 * x + s1;
                    s1 = c.b1 * x - c.a1 * y + s2;
                    s2 = c.b2 * x - c.a2 * y;
                    in[i] = y;
                }

                guardState1[k] = s1;
                guardState2[k] = s2;
            }

        for (int i = 0; i < half; ++i)
        {
            first[i] = in[2 * i + 1];
            second[i] = in[2 * i];
        }

        stages[s].first.process (first, half);
        stages[s].second.process (second, half);

        for (int i = 0; i < half; ++i)
            in[i] = 0.5 * (first[i] + second[i]);
    }

    std::copy (in, in + numSamples, out);
}
} // namespace Oversampling
