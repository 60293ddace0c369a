// The module's C interface, for the page's loader (web/korvanta-module.js): decoding a
// file, a processor with its parameters, and the offline render as korvanta-render runs
// it (renderer/Renderer: warm-up silence in blocks of the render's size, then the file
// block by block). Strings go out as pointers to NUL-terminated UTF-8 that stay valid
// until the next call on the same object.
#include "web/AudioFileDecoder.h"
#include "web/WebProcessor.h"

#include "dsp/RmsFollower.h"
#include "dsp/Saturation.h"
#include "model/FactoryPresets.h"
#include "model/ParameterTable.h"
#include "model/SavedStateBlock.h"
#include "model/SettingText.h"

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#define KORVANTA_EXPORT extern "C" __attribute__ ((used, visibility ("default")))

namespace
{
/** A processor with its own block buffers, as a host holds one. */
struct Processor
{
    WebProcessor processor;
    int numChannels = 0, maxBlock = 0;
    std::vector<float> buffers[SignalPath::kMaxChannels];
    float* channels[SignalPath::kMaxChannels] {};
};

/** A render in progress: the input, the processor it runs through, where it has got to. */
struct Render
{
    const AudioFileDecoder* input = nullptr;
    Processor* target = nullptr;
    int blockSize = 0;
    std::int64_t position = 0;
    // The high mode's delay, as korvanta-render takes it off: frames still to drop at the
    // start, and frames of silence still to run after the input.
    std::int64_t toDrop = 0, tail = 0;
};

std::string lastText; // what the text functions hand out
std::vector<std::uint8_t> lastBlock; // what kv_state_write hands out
} // namespace

KORVANTA_EXPORT void* kv_alloc (std::size_t size)
{
    return std::malloc (size);
}
KORVANTA_EXPORT void kv_free (void* pointer)
{
    std::free (pointer);
}

// Parameters ------------------------------------------------------------------------

KORVANTA_EXPORT int kv_parameter_count()
{
    return ParameterTable::kNumParameters;
}
KORVANTA_EXPORT const char* kv_parameter_name (int index)
{
    return ParameterTable::nameOf (index);
}
KORVANTA_EXPORT int kv_parameter_index (const char* name)
{
    return ParameterTable::indexOf (name);
}
KORVANTA_EXPORT float kv_parameter_default (int index)
{
    return ParameterTable::defaultValueOf (index);
}

/** The display text of a normalised value. */
KORVANTA_EXPORT const char* kv_parameter_text (int index, float normalised)
{
    lastText = ParameterTable::textForStored (index, ParameterTable::toStored (index, std::clamp (normalised, 0.0f, 1.0f)));
    return lastText.c_str();
}

/** Reads a typed setting into *value; returns "" or the reason it is not a setting. */
KORVANTA_EXPORT const char* kv_parameter_parse (int index, const char* text, float* value)
{
    if (! ParameterTable::isValidIndex (index))
        return "no such parameter";

    const auto reading = SettingText::parse (index, text);
    lastText = reading.problem;

    if (reading.value)
        *value = *reading.value;

    return lastText.c_str();
}

// Input files -----------------------------------------------------------------------

KORVANTA_EXPORT AudioFileDecoder* kv_input_open (const std::uint8_t* bytes, std::size_t size, const char* name)
{
    return new (std::nothrow) AudioFileDecoder (bytes, size, name);
}

KORVANTA_EXPORT void kv_input_close (AudioFileDecoder* input)
{
    delete input;
}
KORVANTA_EXPORT const char* kv_input_error (const AudioFileDecoder* input)
{
    return input->error().c_str();
}
KORVANTA_EXPORT const char* kv_input_shortfall (const AudioFileDecoder* input)
{
    return input->getShortfall().c_str();
}
KORVANTA_EXPORT int kv_input_channels (const AudioFileDecoder* input)
{
    return input->getNumChannels();
}
KORVANTA_EXPORT double kv_input_rate (const AudioFileDecoder* input)
{
    return input->getSampleRate();
}
KORVANTA_EXPORT double kv_input_frames (const AudioFileDecoder* input)
{
    return (double) input->getNumFrames();
}

/** Frames start to start + count into left (and right for a stereo file). */
KORVANTA_EXPORT void kv_input_read (const AudioFileDecoder* input, double start, int count, float* left, float* right)
{
    float* channels[] { left, right };
    input->read (channels, (std::int64_t) start, count);
}

// Processors ------------------------------------------------------------------------

KORVANTA_EXPORT Processor* kv_processor_create()
{
    return new (std::nothrow) Processor;
}
KORVANTA_EXPORT void kv_processor_free (Processor* p)
{
    delete p;
}
KORVANTA_EXPORT void kv_processor_set (Processor* p, int index, float normalised)
{
    p->processor.setParameter (index, normalised);
}
KORVANTA_EXPORT float kv_processor_get (const Processor* p, int index)
{
    return p->processor.getParameter (index);
}
KORVANTA_EXPORT void kv_processor_solo (Processor* p, int band, int on)
{
    p->processor.setBandSolo (band, on != 0);
}
/** The quality mode: 0 vintage, 1 high. */
KORVANTA_EXPORT void kv_processor_quality (Processor* p, int high)
{
    p->processor.setQuality (high != 0 ? Quality::high : Quality::vintage);
}
/** The delay of the mode in use at the prepared rate, in frames. */
KORVANTA_EXPORT int kv_processor_latency (const Processor* p)
{
    return p->processor.getLatencySamples();
}

// Factory presets ---------------------------------------------------------------------

KORVANTA_EXPORT int kv_preset_count()
{
    return (int) FactoryPresets::all().size();
}
KORVANTA_EXPORT const char* kv_preset_name (int preset)
{
    lastText = preset >= 0 && preset < kv_preset_count() ? FactoryPresets::all()[(size_t) preset].name : std::string();
    return lastText.c_str();
}
/** A factory preset's normalised value of a parameter. */
KORVANTA_EXPORT float kv_preset_value (int preset, int index)
{
    const auto& presets = FactoryPresets::all();
    return preset >= 0 && preset < (int) presets.size() && ParameterTable::isValidIndex (index) ? presets[(size_t) preset].values[(size_t) index] : 0.0f;
}
/** The factory preset of a name in any case of its letters, or -1. */
KORVANTA_EXPORT int kv_preset_find (const char* name)
{
    const auto* found = FactoryPresets::find (name);
    return found != nullptr ? (int) (found - FactoryPresets::all().data()) : -1;
}

/** Prepares for a rate, 1 or 2 channels and blocks of up to maxBlock frames; 0 if it cannot. */
KORVANTA_EXPORT int kv_processor_prepare (Processor* p, double sampleRate, int numChannels, int maxBlock)
{
    if (numChannels < 1 || numChannels > SignalPath::kMaxChannels || maxBlock < 1)
        return 0;

    p->numChannels = numChannels;
    p->maxBlock = maxBlock;

    for (int c = 0; c < numChannels; ++c)
    {
        p->buffers[c].assign ((std::size_t) maxBlock, 0.0f);
        p->channels[c] = p->buffers[c].data();
    }

    p->processor.prepare (sampleRate, numChannels);
    return 1;
}

/** The block buffer of one channel: fill it, process, read it back. */
KORVANTA_EXPORT float* kv_processor_channel (Processor* p, int channel)
{
    return p->channels[channel];
}

KORVANTA_EXPORT void kv_processor_process (Processor* p, int numSamples)
{
    p->processor.process (p->channels, p->numChannels, std::min (numSamples, p->maxBlock));
}

/** The last block's meters per band (0 bass, 1 mid, 2 treble): the smallest gain, linear,
    and the input and output levels where the screen draws them (0..1). */
KORVANTA_EXPORT float kv_processor_meter (const Processor* p, int band)
{
    return p->processor.getMeters().minimumGain[band];
}

KORVANTA_EXPORT float kv_processor_meter_in (const Processor* p, int band)
{
    return RmsFollower::meterPositionOf (p->processor.getMeters().inputLevel[band]);
}

KORVANTA_EXPORT float kv_processor_meter_out (const Processor* p, int band)
{
    return RmsFollower::meterPositionOf (p->processor.getMeters().outputLevel[band]);
}

/** The screen's curves, numPoints values from 0 to 1: a band's compressor (output level
    over input level) with the processor's values, and a band's saturation. */
KORVANTA_EXPORT void kv_curve_compression (const Processor* p, int band, float* values, int numPoints)
{
    BandCompressor::fillCurve (p->processor.getBandSettings (band), values, numPoints);
}

KORVANTA_EXPORT void kv_curve_drive (int band, float drive, float shape, float* values, int numPoints)
{
    fillDriveCurve (values, numPoints, band, drive, shape);
}

// Offline render --------------------------------------------------------------------

/** Prepares the processor for the input in blocks of blockSize and runs warmUpSeconds of
    silence through it, as korvanta-render does; null if it cannot. */
KORVANTA_EXPORT Render* kv_render_start (const AudioFileDecoder* input, Processor* target, int blockSize, double warmUpSeconds)
{
    if (! input->error().empty() || ! kv_processor_prepare (target, input->getSampleRate(), input->getNumChannels(), blockSize))
        return nullptr;

    const auto warmUpFrames = (std::int64_t) std::llround (warmUpSeconds * input->getSampleRate());

    for (std::int64_t position = 0; position < warmUpFrames; position += blockSize)
    {
        const auto n = (int) std::min ((std::int64_t) blockSize, warmUpFrames - position);

        for (int c = 0; c < target->numChannels; ++c)
            std::fill (target->channels[c], target->channels[c] + n, 0.0f);

        target->processor.process (target->channels, target->numChannels, n);
    }

    const auto latency = target->processor.getLatencySamples();
    return new (std::nothrow) Render { input, target, blockSize, 0, latency, input->getNumFrames() > 0 ? latency : 0 };
}

/** Renders the next blocks, at most maxFrames frames (whole blocks, at least one), into
    out, interleaved; returns the frames written, 0 at the end. */
KORVANTA_EXPORT int kv_render_step (Render* render, float* out, int maxFrames)
{
    auto& target = *render->target;
    const auto numFrames = render->input->getNumFrames();
    const auto channels = target.numChannels;
    int written = 0;

    while ((render->position < numFrames || render->tail > 0) && (written == 0 || written + render->blockSize <= maxFrames))
    {
        int n = 0;

        if (render->position < numFrames)
        {
            n = (int) std::min ((std::int64_t) render->blockSize, numFrames - render->position);
            render->input->read (target.channels, render->position, n);
            render->position += n;
        }
        else
        {
            n = (int) std::min ((std::int64_t) render->blockSize, render->tail);
            for (int c = 0; c < channels; ++c)
                std::fill (target.channels[c], target.channels[c] + n, 0.0f);
            render->tail -= n;
        }

        target.processor.process (target.channels, channels, n);
        const auto dropped = (int) std::min ((std::int64_t) n, render->toDrop);
        render->toDrop -= dropped;

        for (int i = dropped; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                out[(written + i - dropped) * channels + c] = target.channels[c][i];

        written += n - dropped;
    }

    return written;
}

KORVANTA_EXPORT void kv_render_free (Render* render)
{
    delete render;
}

// Preset files ----------------------------------------------------------------------

/** A preset file's bytes for 26 normalised values and a quality mode (1 high), the
    saved-state block the plug-in's user presets hold; *size receives their number. */
KORVANTA_EXPORT const std::uint8_t* kv_state_write (const float* values, int high, std::size_t* size)
{
    std::array<float, ParameterTable::kNumParameters> normalised {};
    std::copy (values, values + ParameterTable::kNumParameters, normalised.begin());
    lastBlock = SavedStateBlock::write (normalised, high != 0 ? Quality::high : Quality::vintage);
    *size = lastBlock.size();
    return lastBlock.data();
}

/** Reads a preset file's bytes into 26 values and *high (1 for the high mode): -1 if they
    are not a Korvanta block (or are larger than one can be), else how many values it
    leaves unset (those stay NaN). */
KORVANTA_EXPORT int kv_state_read (const std::uint8_t* bytes, std::size_t size, float* values, int* high)
{
    const auto block = size <= SavedStateReader::kMaxBlockBytes ? SavedStateBlock::read (bytes, size) : std::nullopt;

    if (! block)
        return -1;

    int missing = 0;

    for (int i = 0; i < ParameterTable::kNumParameters; ++i)
    {
        values[i] = block->values[(size_t) i].value_or (std::numeric_limits<float>::quiet_NaN());
        missing += block->values[(size_t) i] ? 0 : 1;
    }

    *high = block->quality == Quality::high ? 1 : 0;
    return missing;
}
