/*
 * Implements the high-quality signal path in double precision, one process call per host block.
 * prepare designs the filters, glides, fades and follower coefficients for a rate and then calls
 * reset, so it must come before process. Each process call first passes the settings to the glides
 * (jumping on the first call after reset), then works through pieces of at most kPiece samples.
 * For each sample of a piece, the settings glide, the input is split into bands with crossovers,
 * and each band lane is compressed, with lane c * kNumBands + b holding channel c's band b. Then
 * each band is oversampled, saturated and summed, the sum is brought back down, and each channel
 * passes through offset removal, DC blocking, the tape stage, Level and Bypass.
 */
#include "dsp/HighQualityPath.h"

#include "dsp/BandCompressor.h"
#include "dsp/CrossoverFilterBank.h"
#include "dsp/DenormalGuard.h"
#include "dsp/Saturation.h"
#include "dsp/SectionFrequency.h"

#include <algorithm>
#include <cmath>

namespace
{
using Lanes = portable::DoubleLanes<HighQualityPath::kLanes>;

// Crossover frequencies glide as log2 values (log (f) / kLn2) and are turned back with exp
// (octaves * kLn2), so a sweep moves evenly per octave; 1000 Hz is about 9.97.
constexpr double kLn2 = 0.69314718055994530942;
constexpr float kInputLimit = 1.0e20f; // as the vintage mode: far above any signal, finite in every filter

// The tape stage's fixed +1 dB.
const double kTapeGain = portable::powerOfTen (0.05);
// The Shape term at rest, per unit of Shape and band drive: what silence would turn into.
const double kShapeTermAtRest = portable::exp (-5.0) / 5.0;

// Infinities and NaN become 0, and finite values are clamped to the limit before widening, so no
// non-finite value reaches the crossover or tape filter states.
double sanitise (float x) noexcept
{
    return std::isfinite (x) ? (double) std::clamp (x, -kInputLimit, kInputLimit) : 0.0;
}

/** e^x for x from -708 to 709 (clamped there), within a few units in the last place:
    2^k times a Taylor polynomial of degree 12 on |r| <= ln 2 / 2. Unlike portable::exp it
    has no division, whose latency the oversampled saturation, with two exponentials per
    sample, would otherwise wait on. The same IEEE operations on every platform. */
template <typename V>
[[gnu::always_inline]] inline V expWithoutDivision (V x) noexcept
{
    using namespace portable;
    // ln 2 split into a high and a low part, so the reduced argument r keeps its precision when k
    // is large.
    const double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
    // Clamping keeps 2^k inside the normal double range: e^709 is about 8.2e307 and e^-708 about
    // 3.3e-308.
    x = atMost (atLeast (x, -708.0), 709.0);
    // Adding and then subtracting kIntegerShifter rounds x times log2 (e) to an integer k;
    // shiftedK is then turned into 2^k by powerOfTwo. For x = 1: k = 1, r = 1 - 0.693 = 0.307, the
    // polynomial gives about 1.359, and 1.359 * 2 = 2.718.
    const V shiftedK = x * 1.44269504088896338700 + kIntegerShifter;
    const auto k = shiftedK - kIntegerShifter;
    const auto r = (x - k * ln2Hi) - k * ln2Lo;
    // Horner's scheme from the highest term down: 479001600 is 12! and 39916800 is 11!.
    auto p = r * (1.0 / 479001600.0) + 1.0 / 39916800.0;

    // The last two constants are the r and constant terms of the series, 1/1! and 1/0!.
    for (const double c : { 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0,
                            1.0 / 6.0, 0.5, 1.0, 1.0 })
        p = p * r + c;

    return p * powerOfTwo<V> (shiftedK);
}

/** The saturation curve of the vintage mode (see saturate), in double precision, in every
    lane of a V (with each lane's own settings) or in one double. */
template <typename V>
[[gnu::always_inline]] inline V saturateHigh (V x, V drive, V shape, V scale) noexcept
{
    // Beyond e^-708 both exponentials are as good as zero here: the tanh part is then
    // exactly 1, and the Shape term far below any signal (and exactly 0 at Shape 0).
    const V e = expWithoutDivision (V ((drive + 0.01) * -10.0 * x));
    // 2 / (e + 1) - 1 equals tanh (5 * (drive + 0.01) * x), so t is 0 at x = 0 and approaches ±1
    // for large |x|.
    const V t = 2.0 / (e + 1.0) - 1.0;
    // A bump centred at x = -1 weighted by shape * drive / 5. At x = 0 it is e^-5 / 5 * shape *
    // drive, which is kShapeTermAtRest per unit, the value standingOffset takes back off.
    const V h = expWithoutDivision (V (-5.0 * ((x + 1.0) * (x + 1.0)))) * (shape * drive / 5.0);
    return t * scale + h;
}

// One-lane form for scalar uses such as the band scale, running the same operations as the vector
// lanes.
double saturateHigh (double x, double drive, double shape, double scale) noexcept
{
    using One = portable::DoubleLanes<1>;
    return saturateHigh (One { x }, One { drive }, One { shape }, One { scale })[0];
}

using Pair = portable::DoubleLanes<2>;
using IntPair = portable::IntLanes<2>;

/** Two lanes of eight, from the first given. */
[[gnu::always_inline]] inline Pair pairOf (const double* lanes, int first) noexcept
{
    // The copy reads lanes first and first + 1 without any alignment or aliasing requirement on
    // the source.
    Pair v;
    __builtin_memcpy (&v, lanes + first, sizeof v);
    return v;
}

[[gnu::always_inline]] inline Pair pairOf (const Lanes& lanes, int first) noexcept
{
    return pairOf (reinterpret_cast<const double*> (&lanes), first);
}

// Integer lanes, such as the compressing masks, read as 64-bit values.
[[gnu::always_inline]] inline IntPair pairOf (const portable::IntLanes<HighQualityPath::kLanes>& lanes, int first) noexcept
{
    IntPair v;
    __builtin_memcpy (&v, reinterpret_cast<const std::int64_t*> (&lanes) + first, sizeof v);
    return v;
}

template <typename Target, typename Value>
[[gnu::always_inline]] inline void storePair (Target& lanes, int first, Value v) noexcept
{
    // Each lane takes 8 bytes, for doubles and 64-bit integers alike; this writes as many lanes as
    // Value holds, starting at lane first.
    __builtin_memcpy (reinterpret_cast<char*> (&lanes) + first * 8, &v, sizeof v);
}

} // namespace

// Trapezoidal state-variable filter coefficients: g prewarps the cutoff so the digital response
// meets it exactly. The damping k is left as set, so only the frequency changes.
void HighQualityPath::SvfCoefficients::setFrequency (double frequency, double rate) noexcept
{
    const auto g = portable::tan (portable::kPi * frequency / rate);
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

// Like FilterDesign::normalise, this divides by a0, but it keeps the result in double instead of
// rounding to float.
void HighQualityPath::Section::setTerms (const FilterDesign::Terms& t) noexcept
{
    const auto a = 1.0 / t[3];
    b0 = t[0] * a;
    b1 = t[1] * a;
    b2 = t[2] * a;
    a1 = t[4] * a;
    a2 = t[5] * a;
}

// The order matters: the plan must exist before the resamplers are prepared, and tapeTerms must be
// designed before the closing reset, because resetTape copies them into every channel.
void HighQualityPath::prepare (double rate, int channelCount) noexcept
{
    sampleRate = rate;
    numChannels = std::clamp (channelCount, 0, kMaxChannels);
    plan = Oversampling::planFor (rate);
    // The resampling delay, rounded to whole samples.
    latencySamples = (int) std::lround (Oversampling::delayOf (plan, rate));

    for (auto& up : bandUp)
        up.prepare (plan);

    sumDown.prepare (plan);

    // The tape stage's sections, as the vintage mode designs them, kept in double.
    const auto at = [rate] (double frequency)
    { return keepBelowNyquist (frequency, rate); };
    const auto peak = [rate] (double frequency, double q, float gain)
    {
        const auto peakShape = FilterDesign::peakShape (rate, frequency, q);
        // The root of the gain is taken in double here, not in float as FilterDesign::peakTerms
        // (shape, gain) does.
        return FilterDesign::peakTerms<double> (peakShape.alpha, peakShape.c2, std::sqrt ((double) gain));
    };
    tapeTerms[0] = FilterDesign::highPassTerms (rate, at (18.0));
    tapeTerms[1] = peak (at (24.0), 1.5, 1.23f);
    tapeTerms[2] = peak (at (62.0), 3.0, 1.05f);
    // Widening float literals reproduces the float Q values exactly: 0.1f becomes
    // 0.100000001490116..., not 0.1.
    tapeTerms[3] = peak (at (250.0), (double) 0.1f, 0.9f);
    tapeTerms[4] = FilterDesign::highShelfTerms (rate, at (10000.0), (double) 0.3f, std::sqrt ((double) 0.5f));
    tapeTerms[5] = peak (at (7000.0), (double) 0.4f, 1.11f);
    // Kept so that tapeStage can redesign the presence peak for a new gain without recomputing the
    // sine and cosine.
    presenceShape = FilterDesign::peakShape (rate, at (7000.0), (double) 0.4f);
    // A one-pole follower with a 5 ms time constant; at 48 kHz this is 1 - e^(-1/240), about
    // 0.00416. The DC blocker's pole is e^(-2 pi f / rate) for its corner f.
    tapeLevelCoefficient = 1.0 - portable::exp (-1.0 / (rate * 0.005));
    dcBlockerPole = portable::exp (-2.0 * portable::kPi * kDcBlockerHz / rate);

    for (auto* glide : { &level, &drive, &shape, &lowCrossoverOctaves, &highCrossoverOctaves })
        glide->prepare (rate, kGlideStageSeconds);

    for (int b = 0; b < kNumBands; ++b)
    {
        for (auto* glide : { &preGain[b], &postGain[b], &thresholdDb[b], &ratioSlope[b], &kneeSharpness[b] })
            glide->prepare (rate, kGlideStageSeconds);

        bandAudible[b].prepare (rate, kSoloFadeSeconds);
    }

    tapeFade.prepare (rate, kTapeFadeSeconds);
    bypassFade.prepare (rate, kBypassFadeSeconds);

    // The followers' coefficients depend on the rate only.
    BandCompressor compressor;
    compressor.setSampleRate (rate);
    inputCoefficient = Lanes {} + compressor.getInputFollower().getCoefficient();
    gainCoefficient = Lanes {} + compressor.getGainFollower().getCoefficient();
    outputCoefficient = Lanes {} + compressor.getOutputFollower().getCoefficient();

    reset();
}

// Clears every filter, follower and smoothing state. The tape sections are restored from
// tapeTerms, which also undoes any redesign of the presence peak.
void HighQualityPath::reset() noexcept
{
    for (auto& channel : channels)
    {
        for (auto* svf : { &channel.lowSplit, &channel.lowLowPass, &channel.lowHighPass, &channel.bassAllpass, &channel.highSplit,
                           &channel.highLowPass, &channel.highHighPass })
            *svf = Svf();

        channel.tapeLevel = channel.dcInput = channel.dcOutput = 0.0;
        resetTape (channel);
    }

    for (auto& up : bandUp)
        up.reset();

    sumDown.reset();

    const BandCompressor fresh;
    inputValue = Lanes {} + fresh.getInputFollower().getValue();
    gainValue = Lanes {} + fresh.getGainFollower().getValue();
    outputValue = Lanes {} + fresh.getOutputFollower().getValue();
    smoothing.gainDb = smoothing.releaseSlowdown = Lanes {};
    smoothing.compressing = portable::IntLanes<kLanes> {};
    // Makes the next takeSettings jump every glide and fade to its value instead of gliding from
    // stale values.
    settingsTaken = false;
}

void HighQualityPath::resetTape (Channel& channel) noexcept
{
    for (int i = 0; i < 6; ++i)
    {
        channel.tapeSections[i].setTerms (tapeTerms[i]);
        channel.tapeState1[i] = channel.tapeState2[i] = 0.0;
    }

    // 0 can never equal a computed presence factor (at least 1.06), so the next tapeStage call
    // with a nonzero mix redesigns section 5.
    channel.presenceFactor = 0.0;
}

// Loads one lane's compressor state; a lane out of range is ignored. compressing is stored as -1
// (all bits set) or 0, matching the lane masks that comparisons produce.
void HighQualityPath::continueCompressor (int lane, const CompressorState& state) noexcept
{
    if (lane < 0 || lane >= kLanes)
        return;

    inputValue[lane] = state.inputValue;
    gainValue[lane] = state.gainValue;
    outputValue[lane] = state.outputValue;
    smoothing.gainDb[lane] = state.gainDb;
    smoothing.releaseSlowdown[lane] = state.releaseSlowdown;
    smoothing.compressing[lane] = state.compressing ? -1 : 0;
}

HighQualityPath::CompressorState HighQualityPath::compressorState (int lane) const noexcept
{
    // Unlike continueCompressor, an out-of-range lane is clamped here, not ignored.
    lane = std::clamp (lane, 0, kLanes - 1);
    return { inputValue[lane], gainValue[lane], outputValue[lane], smoothing.gainDb[lane], smoothing.releaseSlowdown[lane],
             smoothing.compressing[lane] != 0 };
}

void HighQualityPath::takeSettings (const PathSettings& settings) noexcept
{
    // On the first call after reset, every glide and fade jumps to its value, so the first sample
    // starts at the settings and does not glide from zero.
    const bool first = ! settingsTaken;
    const auto toward = [first] (Glide& glide, double value)
    {
        if (first)
            glide.jumpTo (value);
        else
            glide.setTarget (value);
    };
    // The floor at kMinimumFrequency keeps the logarithm away from zero or negative frequencies.
    const auto octavesOf = [] (double frequency)
    { return portable::log (std::max (frequency, CrossoverFilterBank::kMinimumFrequency)) / kLn2; };

    toward (level, settings.level);
    toward (drive, settings.drive);
    toward (shape, settings.shape);
    toward (lowCrossoverOctaves, octavesOf (settings.lowCrossoverHz));
    toward (highCrossoverOctaves, octavesOf (settings.highCrossoverHz));

    // When any band is soloed, only soloed bands stay audible; with no solo all three are.
    const bool anySolo = settings.solo[0] || settings.solo[1] || settings.solo[2];

    for (int b = 0; b < kNumBands; ++b)
    {
        const auto& band = settings.bands[b];
        toward (preGain[b], band.preGain);
        toward (postGain[b], band.postGain);
        toward (thresholdDb[b], BandCompressor::thresholdToDecibels (band.threshold));
        toward (ratioSlope[b], band.ratioSlope);
        toward (kneeSharpness[b], BandCompressor::kneeSharpness (band));

        const auto audible = ! anySolo || settings.solo[b];

        if (first)
            bandAudible[b].jumpTo (audible);
        else
            bandAudible[b].setTarget (audible);

        // The times and the programme-dependent release, as the vintage mode sets them.
        if (first || settings.bandChanges[b] != takenBandChanges[b])
        {
            BandCompressor compressor;
            compressor.setSampleRate (sampleRate);
            compressor.applySettings (band);

            for (int c = 0; c < kMaxChannels; ++c)
            {
                const auto lane = c * kNumBands + b;
                smoothingConstants.attack[lane] = compressor.getAttackCoefficient();
                smoothingConstants.release[lane] = compressor.getReleaseCoefficient();
                smoothingConstants.slowdownStep[lane] = compressor.getSlowdownStep();
                // Precomputed so the per-sample smoothing needs no division.
                smoothingConstants.slowdownStepTenth[lane] = compressor.getSlowdownStep() / 10.0;
                smoothingConstants.slowdownLimit[lane] = compressor.getSlowdownLimit();
                smoothing.releaseSlowdown[lane] = compressor.getReleaseSlowdown();
            }

            takenBandChanges[b] = settings.bandChanges[b];
        }
    }

    // Tape coming in from silence starts with empty sections.
    if (settings.tape && tapeFade.getPosition() == 0.0)
        for (auto& channel : channels)
            resetTape (channel);

    if (first)
    {
        tapeFade.jumpTo (settings.tape);
        bypassFade.jumpTo (settings.bypass);
        // Computes every derived value at once; the glides have just jumped, so this does not move
        // them further.
        updateGlidingValues (true);
    }
    else
    {
        tapeFade.setTarget (settings.tape);
        bypassFade.setTarget (settings.bypass);
    }

    settingsTaken = true;
}

// Runs once per sample. Each glide's isMoving is read before next, because next may land the glide
// and clear it, and the landing step must still update the derived values.
void HighQualityPath::updateGlidingValues (bool everything) noexcept
{
    const bool crossoversMove = lowCrossoverOctaves.isMoving() || highCrossoverOctaves.isMoving();
    lowCrossoverOctaves.next();
    highCrossoverOctaves.next();

    if (everything || crossoversMove)
    {
        const auto frequencyOf = [this] (const Glide& octaves)
        { return CrossoverFilterBank::limitFrequency (portable::exp (octaves.getValue() * kLn2), sampleRate); };
        lowCrossover.setFrequency (frequencyOf (lowCrossoverOctaves), sampleRate);
        highCrossover.setFrequency (frequencyOf (highCrossoverOctaves), sampleRate);
    }

    const bool saturationMoves = drive.isMoving() || shape.isMoving();
    drive.next();
    shape.next();

    if (everything || saturationMoves)
    {
        // The sum over bands of the Shape term at x = 0. Subtracting it from the saturated sum
        // brings silence back to zero.
        standingOffset = 0.0;

        for (int b = 0; b < kNumBands; ++b)
        {
            bandDrive[b] = drive.getValue() * (double) kDriveWeights[b];
            // Scales each band so the curve with Shape 0 maps 0.6 to exactly 0.6. At drive 0, t
            // (0.6) = tanh (0.03), about 0.02999, so the scale is about 20.006, and small signals
            // pass at close to unity gain.
            bandScale[b] = 0.6 / saturateHigh (0.6, bandDrive[b], 0.0, 1.0);
            standingOffset += kShapeTermAtRest * shape.getValue() * bandDrive[b];
        }
    }

    level.next();

    for (int b = 0; b < kNumBands; ++b)
    {
        bool moves = false;

        for (auto* glide : { &preGain[b], &postGain[b], &thresholdDb[b], &ratioSlope[b], &kneeSharpness[b] })
        {
            moves = moves || glide->isMoving();
            glide->next();
        }

        // Lane copies of the band settings are refreshed only while one of them glides.
        if (everything || moves)
            for (int c = 0; c < kMaxChannels; ++c)
            {
                const auto lane = c * kNumBands + b;
                lanePreGain[lane] = preGain[b].getValue();
                lanePostGain[lane] = postGain[b].getValue();
                laneThresholdDb[lane] = thresholdDb[b].getValue();
                laneRatioSlope[lane] = ratioSlope[b].getValue();
                laneKnee[lane] = kneeSharpness[b].getValue();
            }

        bandAudible[b].next();
    }

    tapeFade.next();
    bypassFade.next();
}

// The crossovers' k is read from the low crossover and used for the high one too, so both must
// keep the same k. Each Svf::process call returns a low-pass and writes the band-pass into its
// last argument. The high-pass then follows as x - k * bandPass - lowPass.
void HighQualityPath::splitBands (Channel& channel, double x, double* bands) noexcept
{
    const auto k = lowCrossover.k;
    double bandPass = 0.0, secondBandPass = 0.0;

    // The low crossover: Linkwitz-Riley halves from two Butterworth stages each.
    const auto lowFirst = channel.lowSplit.process (lowCrossover, x, bandPass);
    const auto highFirst = x - k * bandPass - lowFirst;
    // Only the band-pass of the next call is used; this one's is overwritten.
    const auto low = channel.lowLowPass.process (lowCrossover, lowFirst, secondBandPass);
    const auto highLowPass = channel.lowHighPass.process (lowCrossover, highFirst, secondBandPass);
    const auto high = highFirst - k * secondBandPass - highLowPass;

    // The bass: the sum of the high crossover's halves, which is its second-order allpass.
    channel.bassAllpass.process (highCrossover, low, bandPass);
    // Passing bass through the high crossover's allpass gives it the same phase shift as mid plus
    // treble, so the three bands sum to an allpass.
    bands[0] = low - 2.0 * k * bandPass;

    // Mid and treble: the high crossover's halves of the low crossover's high half.
    const auto midFirst = channel.highSplit.process (highCrossover, high, bandPass);
    const auto trebleFirst = high - k * bandPass - midFirst;
    bands[1] = channel.highLowPass.process (highCrossover, midFirst, secondBandPass);
    const auto trebleLowPass = channel.highHighPass.process (highCrossover, trebleFirst, secondBandPass);
    bands[2] = trebleFirst - k * secondBandPass - trebleLowPass;
}

// The input level is followed even at mix 0, so it is current when the tape fades in.
double HighQualityPath::tapeStage (Channel& channel, double x, double input, double mix) noexcept
{
    channel.tapeLevel = std::abs (input) * tapeLevelCoefficient + (1.0 - tapeLevelCoefficient) * channel.tapeLevel;

    if (mix == 0.0)
        return x;

    // The presence peak follows the input level: 1.11 while quiet, down to 1.06 when loud.
    const auto factor = std::clamp (1.8 - 4.0 * channel.tapeLevel, 0.0, 1.0) * 0.05 + 1.06;

    // Redesigning only on a change keeps the square root and the division off samples where the
    // level holds still.
    if (factor != channel.presenceFactor)
    {
        channel.presenceFactor = factor;
        channel.tapeSections[5].setTerms (FilterDesign::peakTerms<double> (presenceShape.alpha, presenceShape.c2, std::sqrt (factor)));
    }

    auto r = x;

    // Each section runs in transposed direct form II on the same x, not on the previous section's
    // output, and r collects each section's deviation from x.
    for (int i = 0; i < 6; ++i)
    {
        const auto& s = channel.tapeSections[i];
        const auto out = s.b0 * x + channel.tapeState1[i];
        channel.tapeState1[i] = s.b1 * x - s.a1 * out + channel.tapeState2[i];
        channel.tapeState2[i] = s.b2 * x - s.a2 * out;
        r += out - x;
    }

    // A linear blend toward the tape result, which carries the fixed +1 dB.
    return x + mix * (r * kTapeGain - x);
}

void HighQualityPath::process (float* const* samples, int channelCount, int numSamples, const PathSettings& settings) noexcept
{
    // Holds flush-to-zero for the whole call, so decaying filter tails do not fall into denormals.
    const DenormalGuard denormalGuard;
    const auto used = std::min (channelCount, numChannels);
    // Cleared before any early return, so a call that does nothing reports empty meters.
    meters = MeterRecord();

    if (used <= 0)
        return;

    // Taken even when bypassed, so the glides and fades track the host.
    takeSettings (settings);

    // Fully bypassed: the input stays as it is, and nothing runs until Bypass goes off.
    if (isBypassed())
        return;

    inputPeak = outputPeak = Lanes {};
    // The minimum gain starts at infinity, so the first value of each lane replaces it.
    gainMinimum = Lanes {} + __builtin_inf();

    // Pieces bound the stack arrays in processPiece to kPiece samples.
    for (int start = 0; start < numSamples; start += kPiece)
        processPiece (samples, used, start, std::min (kPiece, numSamples - start));

    const auto lanesOf = [] (const Lanes& lanes)
    { return reinterpret_cast<const double*> (&lanes); };
    meters = meterRecordOfLanes (lanesOf (inputPeak), lanesOf (outputPeak), lanesOf (gainMinimum), used, numSamples <= 0);

    // Channels beyond those prepared are silenced.
    for (int c = used; c < channelCount; ++c)
        std::fill (samples[c], samples[c] + numSamples, 0.0f);
}

// Three phases: per-sample settings, band split and compression for every used channel; then
// saturation of every band at the oversampled rate; then per-channel output stages. Each
// per-sample value is recorded in the arrays so the later phases use that sample's settings.
void HighQualityPath::processPiece (float* const* samples, int used, int start, int length) noexcept
{
    // What each sample of the piece runs with, as the settings glide.
    double drives[kNumBands][kPiece], scales[kNumBands][kPiece], shapes[kPiece], offsets[kPiece];
    double levels[kPiece], tapeMixes[kPiece], bypasses[kPiece];
    double inputs[kMaxChannels][kPiece], compressed[kMaxChannels][kNumBands][kPiece];

    // Sample by sample: the settings glide, the band split and the compressors.
    const auto usedLanes = used * kNumBands;

    for (int i = 0; i < length; ++i)
    {
        updateGlidingValues (false);

        for (int b = 0; b < kNumBands; ++b)
        {
            drives[b][i] = bandDrive[b];
            scales[b][i] = bandScale[b];
        }

        shapes[i] = shape.getValue();
        offsets[i] = standingOffset;
        levels[i] = level.getValue();
        tapeMixes[i] = tapeFade.getPosition();
        bypasses[i] = bypassFade.getPosition();

        // Zeroed each sample. When used * kNumBands is odd, the last pair also runs the next lane
        // on silence.
        alignas (64) double bands[kLanes] {};

        for (int c = 0; c < used; ++c)
        {
            inputs[c][i] = sanitise (samples[c][start + i]);
            splitBands (channels[c], inputs[c][i], bands + c * kNumBands);

            for (int b = 0; b < kNumBands; ++b)
                bands[c * kNumBands + b] *= bandAudible[b].getPosition();
        }

        // The compressors of the used lanes, in pairs (the baseline's vector width),
        // with this sample's settings.
        for (int lane = 0; lane < usedLanes; lane += 2)
        {
            using namespace CompressorSteps;
            const auto x = pairOf (bands, lane);
            const auto pre = pairOf (lanePreGain, lane), post = pairOf (lanePostGain, lane);
            // The input follower sees pre * x * 2, the same doubled pre-gain as the output y
            // below.
            const auto input = follow<2> (pairOf (inputValue, lane), pairOf (inputCoefficient, lane), pre * x * 2.0);
            const auto target = gainCurve (levelDb (input), pairOf (laneThresholdDb, lane), pairOf (laneRatioSlope, lane), pairOf (laneKnee, lane));

            Smoothing<2> state { pairOf (smoothing.gainDb, lane), pairOf (smoothing.releaseSlowdown, lane), pairOf (smoothing.compressing, lane) };
            const SmoothingConstants<2> constants { pairOf (smoothingConstants.attack, lane), pairOf (smoothingConstants.release, lane),
                                                    pairOf (smoothingConstants.slowdownStep, lane), pairOf (smoothingConstants.slowdownStepTenth, lane),
                                                    pairOf (smoothingConstants.slowdownLimit, lane) };
            const auto gain = gainOf (smooth<2> (state, constants, target));
            const auto gainFollowed = follow<2> (pairOf (gainValue, lane), pairOf (gainCoefficient, lane), gain);
            const auto y = pre * x * 2.0 * gain * post * 2.0;
            const auto output = follow<2> (pairOf (outputValue, lane), pairOf (outputCoefficient, lane), y);

            storePair (inputValue, lane, input);
            storePair (gainValue, lane, gainFollowed);
            storePair (outputValue, lane, output);
            storePair (smoothing.gainDb, lane, state.gainDb);
            storePair (smoothing.releaseSlowdown, lane, state.releaseSlowdown);
            storePair (smoothing.compressing, lane, state.compressing);
            // Running per-lane peaks and minimum for the meters, taken with lane-wise selects.
            storePair (inputPeak, lane, portable::select (input > pairOf (inputPeak, lane), input, pairOf (inputPeak, lane)));
            storePair (outputPeak, lane, portable::select (output > pairOf (outputPeak, lane), output, pairOf (outputPeak, lane)));
            storePair (gainMinimum, lane, portable::select (gainFollowed < pairOf (gainMinimum, lane), gainFollowed, pairOf (gainMinimum, lane)));
            storePair (bands, lane, y);
        }

        for (int c = 0; c < used; ++c)
            for (int b = 0; b < kNumBands; ++b)
                compressed[c][b][i] = bands[c * kNumBands + b];
    }

    const auto factor = plan.factor();
    // Each base sample becomes factor oversampled ones, and shifting k right by numStages finds
    // its base sample: with factor 4 and two stages, k = 9 belongs to sample 2.
    const auto factorShift = plan.numStages;
    const auto oversampled = length * factor;

    // The saturation at the oversampled rate, both channels side by side: each band up,
    // saturated (each oversampled sample with the settings of its base sample) and
    // added; the sum back down.
    using Frame = Oversampling::Frame;
    Frame sum[kPiece * Oversampling::kMaxFactor] {};

    for (int b = 0; b < kNumBands; ++b)
    {
        Frame band[kPiece], up[kPiece * Oversampling::kMaxFactor];

        for (int i = 0; i < length; ++i)
            band[i] = Frame { compressed[0][b][i], used > 1 ? compressed[1][b][i] : 0.0 };

        bandUp[b].process (band, length, up);

        for (int k = 0; k < oversampled; ++k)
        {
            const auto i = k >> factorShift;
            // The bands are summed at the oversampled rate, so only the sum needs bringing back
            // down.
            sum[k] += saturateHigh (up[k], Frame {} + drives[b][i], Frame {} + shapes[i], Frame {} + scales[b][i]);
        }
    }

    Frame saturated[kPiece];
    sumDown.process (sum, length, saturated);

    for (int c = 0; c < used; ++c)
    {
        auto& channel = channels[c];

        // Sample by sample: the offset and DC off, the tape stage, Level and Bypass.
        for (int i = 0; i < length; ++i)
        {
            // A first-order DC blocker: y = x - previous x + pole * previous y.
            const auto x = saturated[i][c] - offsets[i];
            channel.dcOutput = x - channel.dcInput + dcBlockerPole * channel.dcOutput;
            channel.dcInput = x;

            const auto y = tapeStage (channel, channel.dcOutput, inputs[c][i], tapeMixes[i]) * levels[i];
            // At bypass position 1 the output is the sanitised input, and at 0 it is the processed
            // y.
            samples[c][start + i] = (float) (y + bypasses[i] * (inputs[c][i] - y));
        }
    }
}
