/*
 * Runs the page's signal path from stored parameter values. Each setParameter bumps a version
 * counter for the derived settings it affects (crossovers, one band, every band, tape).
 * takeSnapshot rebuilds only the snapshot parts whose counter moved since it last looked, then
 * copies solo and quality. process takes one snapshot per block and hands it to signalPath, unless
 * the rate is unsupported or bypass lets the block pass.
 */
#include "web/WebProcessor.h"

#include "model/SettingsConversion.h"

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace ParameterTable;

WebProcessor::WebProcessor() noexcept
{
    // Every value starts at its construction value; the full snapshot then fills every part before
    // the first block.
    for (int i = 0; i < kNumParameters; ++i)
        storedValues[(size_t) i] = constructionValueOf (i);

    takeSnapshot (true);
}

void WebProcessor::setParameter (int index, float normalised) noexcept
{
    if (! isValidIndex (index) || ! std::isfinite (normalised))
        return;

    // Values are kept in stored form, after clamping to 0..1.
    storedValues[(size_t) index] = toStored (index, std::clamp (normalised, 0.0f, 1.0f));

    switch (SettingsConversion::recomputedBy (index))
    {
        case SettingsConversion::Recompute::crossovers: ++crossoverVersion; break;
        case SettingsConversion::Recompute::band: ++bandVersion[bandOf (index)]; break;
        case SettingsConversion::Recompute::everyBand:
            for (auto& version : bandVersion)
                ++version;
            break;
        case SettingsConversion::Recompute::tape: ++tapeVersion; break;
        case SettingsConversion::Recompute::nothing: break;
    }
}

float WebProcessor::getParameter (int index) const noexcept
{
    return isValidIndex (index) ? toNormalised (index, storedValues[(size_t) index]) : 0.0f;
}

void WebProcessor::setBandSolo (int band, bool on) noexcept
{
    if (band >= 0 && band < kNumBands)
        bandSolo[band] = on;
}

BandSettings WebProcessor::getBandSettings (int band) const noexcept
{
    return SettingsConversion::bandSettings (band, [this] (int index)
                                             { return storedValues[(size_t) index]; });
}

const SignalPath::Settings& WebProcessor::takeSnapshot (bool everything) noexcept
{
    const auto moved = [everything] (std::uint32_t now, std::uint32_t& seen)
    {
        // The seen counter is updated even when everything forces the rebuild, so the next call
        // compares against now.
        const auto changed = everything || now != seen;
        seen = now;
        return changed;
    };

    const auto storedOf = [this] (int index)
    { return storedValues[(size_t) index]; };

    if (moved (crossoverVersion, snapshot.crossoverChanges))
        std::tie (snapshot.lowCrossoverHz, snapshot.highCrossoverHz) = SettingsConversion::crossoverFrequencies (storedOf);

    for (int b = 0; b < kNumBands; ++b)
        if (moved (bandVersion[b], snapshot.bandChanges[b]))
            snapshot.bands[b] = SettingsConversion::bandSettings (b, storedOf);

    // The tape counter is passed on as-is rather than compared here. The values no counter covers
    // are taken by takeUncounted on every snapshot.
    snapshot.tapeChanges = tapeVersion;
    SettingsConversion::takeUncounted (snapshot, storedOf);

    for (int b = 0; b < kNumBands; ++b)
        snapshot.solo[b] = bandSolo[b];

    snapshot.quality = quality;

    return snapshot;
}

void WebProcessor::prepare (double sampleRate, int numChannels) noexcept
{
    // The signal path is still prepared when this flag is set, but blocks then return untouched.
    passThrough = ! SignalPath::isSupportedSampleRate (sampleRate);
    signalPath.prepare (sampleRate, numChannels);
}

void WebProcessor::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (passThrough)
        return;

    const auto& settings = takeSnapshot (false);

    // A bypassed block is left as it came in, unless the signal path reports it must keep running
    // for these settings.
    if (settings.bypass && ! signalPath.needsProcessingWhileBypassed (settings))
        return;

    signalPath.process (channels, numChannels, numSamples, settings);
}
