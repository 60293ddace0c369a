/*
 * Builds the factory presets from rows written as the texts a user reads on the knobs, turning
 * each text into its normalised value through ParameterTable. The preset list is made once, on the
 * first call to all(), and then lives for the rest of the program. "Default" comes first and is
 * made from the construction values, not from a row. find looks a preset up by name in that same
 * list.
 */
#include "core/FactoryPresets.h"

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
        // presetOf reads entry index - driveIndex for each index from driveIndex to levelIndex, so
        // these six texts must follow that run of parameter indices in order.
        const char* global[6]; // Drive, Shape, SoftKnee, Tape, Bypass, Level
    };

    // clang-format off
    constexpr Row kRows[] = {
        { "Mix Bus Glue", "Gentle 1.5:1 on every band with slow attack: holds a mix together without audible pumping.",
          { "1496 Hz", "200 Hz" },
          { { "+0.00 dB", "30 ms", "250 ms", "-18.00 dB", "1.50:1", "+0.00 dB" },
            { "+0.00 dB", "30 ms", "250 ms", "-18.00 dB", "1.50:1", "+0.00 dB" },
            { "+0.00 dB", "30 ms", "250 ms", "-18.00 dB", "1.50:1", "+0.00 dB" } },
          { "20 %", "10 %", "ON", "OFF", "OFF", "+0.00 dB" } },
        { "Drum Bus Punch", "4:1 with a 20 ms attack that lets hits through before clamping, fast release, tape on.",
          { "2512 Hz", "112 Hz" },
          { { "+0.00 dB", "20 ms", "100 ms", "-24.00 dB", "4.00:1", "+2.00 dB" },
            { "+0.00 dB", "15 ms", "80 ms", "-24.00 dB", "4.00:1", "+1.00 dB" },
            { "+0.00 dB", "10 ms", "60 ms", "-24.00 dB", "3.00:1", "+1.00 dB" } },
          { "40 %", "20 %", "ON", "ON", "OFF", "+0.00 dB" } },
        { "Bass Tightener", "Holds the low end below 150 Hz steady at 4:1 and leaves mid and treble nearly untouched.",
          { "1496 Hz", "150 Hz" },
          { { "+0.00 dB", "5 ms", "150 ms", "-24.00 dB", "4.00:1", "+2.00 dB" },
            { "+0.00 dB", "20 ms", "300 ms", "-6.00 dB", "1.20:1", "+0.00 dB" },
            { "+0.00 dB", "20 ms", "300 ms", "-6.00 dB", "1.20:1", "+0.00 dB" } },
          { "20 %", "10 %", "ON", "OFF", "OFF", "+0.00 dB" } },
        { "Vocal Presence", "Evens out the voice's middle at 3:1, tames boom and sibilance, tape presence lifts the top.",
          { "3981 Hz", "200 Hz" },
          { { "+0.00 dB", "10 ms", "200 ms", "-30.00 dB", "2.00:1", "-2.00 dB" },
            { "+0.00 dB", "5 ms", "120 ms", "-24.00 dB", "3.00:1", "+2.00 dB" },
            { "+0.00 dB", "1 ms", "60 ms", "-30.00 dB", "2.50:1", "+0.00 dB" } },
          { "20 %", "10 %", "ON", "ON", "OFF", "+0.00 dB" } },
        { "De-Harsh Bright", "Fast 4:1 on the band above 3.2 kHz only, tape and drive off: takes the edge off bright material.",
          { "3162 Hz", "200 Hz" },
          { { "+0.00 dB", "20 ms", "300 ms", "+0.00 dB", "1.00:1", "+0.00 dB" },
            { "+0.00 dB", "20 ms", "300 ms", "+0.00 dB", "1.00:1", "+0.00 dB" },
            { "+0.00 dB", "1 ms", "80 ms", "-30.00 dB", "4.00:1", "+0.00 dB" } },
          { "0 %", "0 %", "ON", "OFF", "OFF", "+0.00 dB" } },
        { "Tape-Warm Master", "Light 1.5:1 with slow release, more drive and shape, tape on: warmth and density on a master.",
          { "1496 Hz", "266 Hz" },
          { { "+0.00 dB", "30 ms", "400 ms", "-15.00 dB", "1.50:1", "+0.00 dB" },
            { "+0.00 dB", "30 ms", "400 ms", "-15.00 dB", "1.50:1", "+0.00 dB" },
            { "+0.00 dB", "30 ms", "400 ms", "-15.00 dB", "1.50:1", "+0.00 dB" } },
          { "65 %", "40 %", "ON", "ON", "OFF", "-1.00 dB" } },
        { "Parallel Smash", "10:1 from -36 dB with the fastest attack, made up: heavy squash to blend under the dry track.",
          { "1496 Hz", "200 Hz" },
          { { "+0.00 dB", "0.5 ms", "80 ms", "-36.00 dB", "10.00:1", "+6.00 dB" },
            { "+0.00 dB", "0.5 ms", "80 ms", "-36.00 dB", "10.00:1", "+6.00 dB" },
            { "+0.00 dB", "0.5 ms", "80 ms", "-36.00 dB", "10.00:1", "+6.00 dB" } },
          { "60 %", "25 %", "OFF", "ON", "OFF", "+0.00 dB" } },
        { "Broadcast Loud", "8:1 on every band, fast attack and release, makeup and +3 dB Level: dense and loud.",
          { "2512 Hz", "150 Hz" },
          { { "+0.00 dB", "2 ms", "150 ms", "-30.00 dB", "8.00:1", "+4.00 dB" },
            { "+0.00 dB", "2 ms", "150 ms", "-30.00 dB", "8.00:1", "+4.00 dB" },
            { "+0.00 dB", "2 ms", "100 ms", "-30.00 dB", "8.00:1", "+4.00 dB" } },
          { "40 %", "20 %", "ON", "ON", "OFF", "+3.00 dB" } },
        { "Transparent Master", "1.5:1 only on peaks above -8 dB, slow release, no drive or tape: control without colour.",
          { "1496 Hz", "200 Hz" },
          { { "+0.00 dB", "30 ms", "600 ms", "-8.00 dB", "1.50:1", "+0.00 dB" },
            { "+0.00 dB", "30 ms", "600 ms", "-8.00 dB", "1.50:1", "+0.00 dB" },
            { "+0.00 dB", "30 ms", "600 ms", "-8.00 dB", "1.50:1", "+0.00 dB" } },
          { "0 %", "0 %", "ON", "OFF", "OFF", "+0.00 dB" } },
        { "Spoken Voice", "Levels speech at 4:1 in the middle, holds rumble down and softens sibilance above 5 kHz.",
          { "5012 Hz", "112 Hz" },
          { { "+0.00 dB", "10 ms", "200 ms", "-36.00 dB", "4.00:1", "-4.00 dB" },
            { "+0.00 dB", "3 ms", "150 ms", "-28.00 dB", "4.00:1", "+3.00 dB" },
            { "+0.00 dB", "0.5 ms", "50 ms", "-32.00 dB", "3.00:1", "+0.00 dB" } },
          { "10 %", "10 %", "ON", "OFF", "OFF", "+0.00 dB" } },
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
        // normalisedForText gives an empty optional for a text it cannot read, and value_or turns
        // that into a quiet NaN rather than a plausible number, so a mistyped row cannot pass for
        // a real setting.
        return normalisedForText (index, text).value_or (std::numeric_limits<float>::quiet_NaN());
    }

    // Fills the values by parameter index in three steps: the two crossovers, then each band's six
    // fields, then the global run. An index that none of these steps reaches keeps the zero from
    // value-initialising the array.
    Preset presetOf (const Row& row)
    {
        // The empty braces value-initialise the std::array, so every value starts at 0.0f before
        // the rows overwrite it.
        Preset preset { row.name, row.description, {} };
        auto& values = preset.values;

        // The row lists High before Low, the reverse of the usual low-to-high reading. "Bass
        // Tightener", for example, gives "1496 Hz" to highFrequencyIndex and "150 Hz" to
        // lowFrequencyIndex.
        values[highFrequencyIndex] = valueOf (highFrequencyIndex, row.crossovers[0]);
        values[lowFrequencyIndex] = valueOf (lowFrequencyIndex, row.crossovers[1]);

        for (int band = 0; band < kNumBands; ++band)
            for (int field = 0; field < kFieldsPerBand; ++field)
            {
                // bandParameterIndex maps a band and field position to the flat parameter index.
                // Band 1 with field 4 is the mid band's Ratio, which reads "1.20:1" in "Bass
                // Tightener".
                const auto index = bandParameterIndex (band, (BandField) field);
                values[(size_t) index] = valueOf (index, row.bands[band][field]);
            }

        // The bounds are inclusive, so Level at levelIndex is converted too.
        for (int index = driveIndex; index <= levelIndex; ++index)
            values[(size_t) index] = valueOf (index, row.global[index - driveIndex]);

        return preset;
    }

    // Puts "Default" at position 0 and then the rows in their written order, so the row at
    // kRows[k] ends up at all()[k + 1].
    std::vector<Preset> makeAll()
    {
        Preset initial { "Default", "The settings of a new instance: 2:1 from -6 dB on every band, tape on.", {} };

        // Each value is the parameter's construction value converted to its normalised form, the
        // same values the processor stores when it is constructed. "Default" therefore matches a
        // new instance without listing its texts in a row.
        for (int index = 0; index < kNumParameters; ++index)
            initial.values[(size_t) index] = toNormalised (index, constructionValueOf (index));

        std::vector<Preset> presets { initial };

        for (const auto& row : kRows)
            presets.push_back (presetOf (row));

        return presets;
    }
} // namespace

const std::vector<Preset>& all()
{
    // A function-local static is built on the first call only, and C++ makes that first build
    // thread-safe. The returned reference stays valid until the program ends.
    static const auto presets = makeAll();
    return presets;
}

const Preset* find (const juce::String& name)
{
    // The query is trimmed and compared without regard to case, so " mix bus glue " finds "Mix Bus
    // Glue". The stored names themselves are not trimmed, and the first match in list order wins.
    for (const auto& preset : all())
        if (preset.name.equalsIgnoreCase (name.trim()))
            return &preset;

    // Reached for a name matching no preset, including an empty or all-blank one, since no preset
    // has an empty name.
    return nullptr;
}
} // namespace FactoryPresets
