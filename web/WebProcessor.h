#pragma once

#include "dsp/SignalPath.h"
#include "model/ParameterTable.h"

#include <array>
#include <cstdint>

/** The signal path behind the page, run as the plug-in's processor runs it
    (core/KorvantaAudioProcessor): the 26 stored values, changes counted per
    recomputation, one settings snapshot per block, Bypass leaving a block untouched in
    the vintage mode and fading inside the signal path in the high one.
    One thread only (the page's or the audio worklet's): plain counters, no atomics. */
class WebProcessor
{
public:
    WebProcessor() noexcept;

    /** A normalised value, clamped to 0..1; NaN and infinities change nothing. */
    void setParameter (int index, float normalised) noexcept;
    float getParameter (int index) const noexcept;

    void setBandSolo (int band, bool on) noexcept;

    /** The quality mode, as the plug-in's setting (not one of the 26). */
    void setQuality (Quality newQuality) noexcept { quality = newQuality; }
    /** The delay of the mode in use at the prepared rate, as the plug-in reports it. */
    int getLatencySamples() const noexcept { return signalPath.getLatencySamples (quality); }

    /** As a host's prepareToPlay; at a rate outside the supported range blocks pass untouched. */
    void prepare (double sampleRate, int numChannels) noexcept;

    /** One block in place, as the processor's processBlock. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** The settings a band's compressors take from the current values (for curves). */
    BandSettings getBandSettings (int band) const noexcept;

    /** The last block's per-band meters. */
    const MeterRecord& getMeters() const noexcept { return signalPath.getMeters(); }

private:
    const SignalPath::Settings& takeSnapshot (bool everything) noexcept;

    std::array<float, ParameterTable::kNumParameters> storedValues {};
    std::uint32_t crossoverVersion = 0, bandVersion[ParameterTable::kNumBands] {}, tapeVersion = 0;
    bool bandSolo[ParameterTable::kNumBands] {};
    Quality quality = Quality::vintage;
    SignalPath::Settings snapshot;
    SignalPath signalPath;
    bool passThrough = false;
};
