#pragma once

#include "dsp/SignalPath.h"
#include "model/ParameterTable.h"

#include <tuple>
#include <utility>

/** From the parameters' stored values to the settings the signal path runs with: the one
    conversion the processor, the tests and any other front end use. storedOf (index)
    gives a parameter's stored value (ParameterTable::toStored of its normalised value),
    so that a caller reads only the values it converts. */
namespace SettingsConversion
{
static_assert (ParameterTable::kNumBands == SignalPath::kNumBands);

// The single-precision time offsets, widened, that keep attack and release above zero.
inline constexpr double kAttackOffset = (double) 0.000001f;
inline constexpr double kReleaseOffset = (double) 0.001f;

/** What a change of a parameter makes the signal path recompute, and so which change
    count of SignalPath::Settings it moves. */
enum class Recompute
{
    nothing,
    crossovers,
    band, // the band the parameter belongs to (ParameterTable::bandOf)
    everyBand,
    tape
};

constexpr Recompute recomputedBy (int index) noexcept
{
    using namespace ParameterTable;

    if (index == highFrequencyIndex || index == lowFrequencyIndex)
        return Recompute::crossovers;
    if (bandOf (index) >= 0)
        return Recompute::band;
    if (index == softKneeIndex)
        return Recompute::everyBand;
    if (index == tapeIndex)
        return Recompute::tape;
    return Recompute::nothing;
}

/** Moves the change count that a change of the parameter moves (a caller that converts
    its settings on the audio thread counts in atomics of its own instead). */
inline void countChange (SignalPath::Settings& settings, int index) noexcept
{
    switch (recomputedBy (index))
    {
        case Recompute::crossovers:
            ++settings.crossoverChanges;
            break;
        case Recompute::band:
            ++settings.bandChanges[ParameterTable::bandOf (index)];
            break;
        case Recompute::everyBand:
            for (auto& changes : settings.bandChanges)
                ++changes;
            break;
        case Recompute::tape:
            ++settings.tapeChanges;
            break;
        case Recompute::nothing:
            break;
    }
}

/** The lower and upper crossover frequencies in Hz: computed in single precision, widened. */
template <typename StoredOf>
std::pair<double, double> crossoverFrequencies (const StoredOf& storedOf) noexcept
{
    using namespace ParameterTable;
    return { (double) lowCrossoverHz (storedOf (lowFrequencyIndex)), (double) highCrossoverHz (storedOf (highFrequencyIndex)) };
}

/** The settings a band's compressors run with (band 0 bass, 1 mid, 2 treble). */
template <typename StoredOf>
BandSettings bandSettings (int band, const StoredOf& storedOf) noexcept
{
    using namespace ParameterTable;
    const auto field = [&storedOf, band] (BandField f)
    { return storedOf (bandParameterIndex (band, f)); };
    BandSettings settings;
    settings.preGain = field (BandField::pre);
    settings.attackTime = (double) field (BandField::attack) + kAttackOffset;
    settings.releaseTime = (double) field (BandField::release) + kReleaseOffset;
    settings.threshold = field (BandField::threshold);
    settings.ratioSlope = field (BandField::ratio);
    settings.postGain = field (BandField::post);
    settings.softKnee = storedOf (softKneeIndex) != 0.0f;
    return settings;
}

/** The settings taken anew every block, with no change count: Tape (its count moves
    with every setting), Drive, Shape, Level and Bypass. */
template <typename StoredOf>
void takeUncounted (SignalPath::Settings& settings, const StoredOf& storedOf) noexcept
{
    using namespace ParameterTable;
    settings.tape = storedOf (tapeIndex) != 0.0f;
    settings.bypass = storedOf (bypassIndex) != 0.0f;
    settings.drive = storedOf (driveIndex);
    settings.shape = storedOf (shapeIndex);
    settings.level = storedOf (levelIndex);
}

/** Every setting from the stored values; the change counts and the solo switches stay as they are. */
template <typename StoredOf>
void takeAll (SignalPath::Settings& settings, const StoredOf& storedOf) noexcept
{
    std::tie (settings.lowCrossoverHz, settings.highCrossoverHz) = crossoverFrequencies (storedOf);

    for (int b = 0; b < SignalPath::kNumBands; ++b)
        settings.bands[b] = bandSettings (b, storedOf);

    takeUncounted (settings, storedOf);
}
} // namespace SettingsConversion
