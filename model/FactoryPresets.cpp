/*
 * Builds the factory presets once. A "Default" preset comes from each parameter's construction
 * value, followed by one preset per table row, with each row written as the texts the knobs show.
 * Every text becomes a normalised value through the parameter table's own text reader, so a row
 * reads exactly as a user would type it, and an unreadable text becomes NaN rather than a silent
 * default. all() keeps the built list in a function-local static and find() searches that list, so
 * the pointers find() returns stay valid for the rest of the program.
 */
#include "model/FactoryPresets.h"

#include "model/TextRules.h"

#include <cmath>
#include <limits>

namespace FactoryPresets
{
namespace
{
    using namespace ParameterTable;

    /** One preset as the texts a user reads on the knobs, in parameter order. */
    struct Row
    {
        const char* name;
        const char* description;
        const char* crossovers[2]; // HighFrequency, LowFrequency
        const char* bands[kNumBands][kFieldsPerBand]; // bass, mid, treble: Pre, Attack, Release, Threshold, Ratio, Post
        // These six texts must follow the indices from driveIndex to levelIndex, the order
        // presetOf reads them in.
        const char* global[6]; // Drive, Shape, SoftKnee, Tape, Bypass, Level
    };

    // clang-format off
    constexpr Row kRows[] = {
        { "Mix Bus Glue", "Gentle 1.5:1 from -18 dB with 30 ms attack: 1-2 dB off the bass, under 0.5 dB above it, level kept.",
          { "1496 Hz", "200 Hz" },
          { { "+0.00 dB", "30 ms", "250 ms", "-18.00 dB", "1.50:1", "+0.00 dB" },
            { "+0.00 dB", "30 ms", "250 ms", "-18.00 dB", "1.50:1", "+0.00 dB" },
            { "+0.00 dB", "30 ms", "250 ms", "-18.00 dB", "1.50:1", "+0.00 dB" } },
          { "20 %", "10 %", "ON", "OFF", "OFF", "+0.00 dB" } },
        { "Drum Bus Punch", "4:1 from -24 dB, 10-20 ms attacks let hits through, tape on: 5-7 dB off the bass, 3-4 dB mid, level kept.",
          { "2512 Hz", "112 Hz" },
          { { "+0.00 dB", "20 ms", "100 ms", "-24.00 dB", "4.00:1", "+2.00 dB" },
            { "+0.00 dB", "15 ms", "80 ms", "-24.00 dB", "4.00:1", "+1.00 dB" },
            { "+0.00 dB", "10 ms", "60 ms", "-24.00 dB", "3.00:1", "+1.00 dB" } },
          { "40 %", "20 %", "ON", "ON", "OFF", "+1.00 dB" } },
        { "Bass Tightener", "4:1 from -24 dB below 150 Hz only, made up: 7-9 dB off the low end, mid and treble untouched.",
          { "1496 Hz", "150 Hz" },
          { { "+0.00 dB", "5 ms", "150 ms", "-24.00 dB", "4.00:1", "+4.00 dB" },
            { "+0.00 dB", "20 ms", "300 ms", "-6.00 dB", "1.20:1", "+0.00 dB" },
            { "+0.00 dB", "20 ms", "300 ms", "-6.00 dB", "1.20:1", "+0.00 dB" } },
          { "20 %", "10 %", "ON", "OFF", "OFF", "+0.00 dB" } },
        { "Vocal Presence", "3:1 on 200 Hz-4 kHz made up, boom and sibilance held, tape on: 4-7 dB in each band, 1.5 dB quieter.",
          { "3981 Hz", "200 Hz" },
          { { "+0.00 dB", "10 ms", "200 ms", "-24.00 dB", "2.00:1", "-1.00 dB" },
            { "+0.00 dB", "5 ms", "120 ms", "-30.00 dB", "3.00:1", "+3.00 dB" },
            { "+0.00 dB", "1 ms", "60 ms", "-34.00 dB", "2.50:1", "+0.00 dB" } },
          { "20 %", "10 %", "ON", "ON", "OFF", "+3.00 dB" } },
        { "De-Harsh Bright", "Fast 4:1 on the band above 3.2 kHz only, drive and tape off: 4-6 dB off the top, the rest untouched.",
          { "3162 Hz", "200 Hz" },
          { { "+0.00 dB", "20 ms", "300 ms", "+0.00 dB", "1.00:1", "+0.00 dB" },
            { "+0.00 dB", "20 ms", "300 ms", "+0.00 dB", "1.00:1", "+0.00 dB" },
            { "+0.00 dB", "1 ms", "80 ms", "-30.00 dB", "4.00:1", "+0.00 dB" } },
          { "0 %", "0 %", "ON", "OFF", "OFF", "+0.00 dB" } },
        { "Tape-Warm Master", "Light 1.5:1, slow release, Drive 65 %, Shape 40 %, tape on, Level -2.5 dB: colour at about the same level.",
          { "1496 Hz", "266 Hz" },
          { { "+0.00 dB", "30 ms", "400 ms", "-15.00 dB", "1.50:1", "+0.00 dB" },
            { "+0.00 dB", "30 ms", "400 ms", "-15.00 dB", "1.50:1", "+0.00 dB" },
            { "+0.00 dB", "30 ms", "400 ms", "-15.00 dB", "1.50:1", "+0.00 dB" } },
          { "65 %", "40 %", "ON", "ON", "OFF", "-2.50 dB" } },
        { "Parallel Smash", "10:1 from -36 dB, fastest attack, +6 dB Post and Level: 7-21 dB of squash to blend under the dry track.",
          { "1496 Hz", "200 Hz" },
          { { "+0.00 dB", "0.5 ms", "80 ms", "-36.00 dB", "10.00:1", "+6.00 dB" },
            { "+0.00 dB", "0.5 ms", "80 ms", "-36.00 dB", "10.00:1", "+6.00 dB" },
            { "+0.00 dB", "0.5 ms", "80 ms", "-36.00 dB", "10.00:1", "+6.00 dB" } },
          { "60 %", "25 %", "OFF", "ON", "OFF", "+6.00 dB" } },
        { "Broadcast Loud", "8:1 on every band, fast, +6 dB Post and +9 dB Level: 8-18 dB of reduction, about 3.5 dB louder (RMS).",
          { "2512 Hz", "150 Hz" },
          { { "+0.00 dB", "2 ms", "150 ms", "-30.00 dB", "8.00:1", "+6.00 dB" },
            { "+0.00 dB", "2 ms", "150 ms", "-36.00 dB", "8.00:1", "+6.00 dB" },
            { "+0.00 dB", "2 ms", "100 ms", "-38.00 dB", "8.00:1", "+6.00 dB" } },
          { "40 %", "20 %", "ON", "ON", "OFF", "+9.00 dB" } },
        { "Transparent Master", "1.5:1 from -14 dB, slow release, no drive or tape: about 1 dB off the bass, next to nothing above.",
          { "1496 Hz", "200 Hz" },
          { { "+0.00 dB", "30 ms", "600 ms", "-14.00 dB", "1.50:1", "+0.00 dB" },
            { "+0.00 dB", "30 ms", "600 ms", "-14.00 dB", "1.50:1", "+0.00 dB" },
            { "+0.00 dB", "30 ms", "600 ms", "-14.00 dB", "1.50:1", "+0.00 dB" } },
          { "0 %", "0 %", "ON", "OFF", "OFF", "+0.00 dB" } },
        { "Spoken Voice", "Speech leveller: 4:1 middle made up, rumble under 112 Hz held down, sibilance over 5 kHz softened.",
          { "5012 Hz", "112 Hz" },
          { { "+0.00 dB", "10 ms", "200 ms", "-36.00 dB", "4.00:1", "-4.00 dB" },
            { "+0.00 dB", "3 ms", "150 ms", "-30.00 dB", "4.00:1", "+6.00 dB" },
            { "+0.00 dB", "0.5 ms", "50 ms", "-34.00 dB", "3.00:1", "+0.00 dB" } },
          { "10 %", "10 %", "ON", "OFF", "OFF", "+5.00 dB" } },
        { "Clean Start", "1:1 everywhere, no drive and no tape: no compression at all, a neutral place to start from.",
          { "1496 Hz", "266 Hz" },
          { { "+0.00 dB", "10 ms", "300 ms", "+0.00 dB", "1.00:1", "+0.00 dB" },
            { "+0.00 dB", "10 ms", "300 ms", "+0.00 dB", "1.00:1", "+0.00 dB" },
            { "+0.00 dB", "10 ms", "300 ms", "+0.00 dB", "1.00:1", "+0.00 dB" } },
          { "0 %", "0 %", "ON", "OFF", "OFF", "+0.00 dB" } },
    };
    // clang-format on

    /** A text that does not read as a value gives NaN, which the tests catch. */
    float valueOf (int index, const char* text)
    {
        // normalisedForText gives no value for an empty text, a kind of none, or a text without a
        // digit; NaN then marks the preset as broken instead of letting it fall back to zero.
        return normalisedForText (index, text).value_or (std::numeric_limits<float>::quiet_NaN());
    }

    Preset presetOf (const Row& row)
    {
        // The values start zeroed, and the steps below write all 26 indices: 2 crossovers, 3 bands
        // of 6 fields and 6 globals.
        Preset preset { row.name, row.description, {} };
        auto& values = preset.values;

        values[highFrequencyIndex] = valueOf (highFrequencyIndex, row.crossovers[0]);
        values[lowFrequencyIndex] = valueOf (lowFrequencyIndex, row.crossovers[1]);

        for (int band = 0; band < kNumBands; ++band)
            for (int field = 0; field < kFieldsPerBand; ++field)
            {
                // This gives the table index for that band and field, e.g. the mid band's Attack;
                // field runs in the same order as the Row's band columns.
                const auto index = bandParameterIndex (band, (BandField) field);
                values[(size_t) index] = valueOf (index, row.bands[band][field]);
            }

        // driveIndex to levelIndex span the last six table entries, so global[0] is Drive and
        // global[5] is Level.
        for (int index = driveIndex; index <= levelIndex; ++index)
            values[(size_t) index] = valueOf (index, row.global[index - driveIndex]);

        return preset;
    }

    std::vector<Preset> makeAll()
    {
        // Construction values are in stored units, so toNormalised turns them into positions:
        // Level 1.0 gives 0.5, Threshold 0.5 (about -6 dB) gives about 0.8495, and Ratio 0.5 reads
        // as 2:1.
        Preset initial { "Default", "A new instance: 2:1 from -6 dB, Drive 50 %, tape on; on music only the bass is touched, about +2 dB.", {} };

        for (int index = 0; index < kNumParameters; ++index)
            initial.values[(size_t) index] = toNormalised (index, constructionValueOf (index));

        // Default comes first, then the rows in table order; all() returns the presets in this
        // order.
        std::vector<Preset> presets { initial };

        for (const auto& row : kRows)
            presets.push_back (presetOf (row));

        return presets;
    }
} // namespace

const std::vector<Preset>& all()
{
    // The list is built on the first call, only once even if threads race for it, and never
    // rebuilt.
    static const auto presets = makeAll();
    return presets;
}

const Preset* find (std::string_view name)
{
    // Only surrounding white space is removed. The first preset whose name matches, ignoring case,
    // is returned as a pointer into the list that all() keeps.
    const auto wanted = TextRules::trimmed (name);

    for (const auto& preset : all())
        if (TextRules::equalsIgnoringCase (preset.name, wanted))
            return &preset;

    return nullptr;
}
} // namespace FactoryPresets
