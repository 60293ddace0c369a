// The values --set (and the web page's render options) take and the ranges --list-params
// shows, in the units of the knobs, in process: each text a knob shows sets a value that shows that same text, the ends
// of each range are taken, and a refusal names the range and the forms accepted.
#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"
#include "model/ParameterTable.h"
#include "model/SettingText.h"

#include <map>
#include <vector>

namespace
{
/** What a knob shows once the text has set its parameter, as --list-params prints it. */
struct Shown
{
    float value;
    juce::String text;
};

Shown setByText (KorvantaAudioProcessor& processor, int index, const juce::String& text)
{
    const auto reading = SettingText::parse (index, text.toStdString());
    EXPECT_TRUE (reading.value.has_value()) << reading.problem;
    processor.parameter (index).setValue (reading.value.value_or (0.0f));
    return { processor.parameter (index).getValue(), processor.parameter (index).getCurrentValueAsText() };
}

TEST (SettingTextTest, TakesValuesInTheUnitsTheKnobsShow)
{
    struct Case
    {
        const char* parameter;
        const char* text;
        const char* shown;
        float normalised; // what the table's conversions give; negative where no simple form exists
    };

    // The values follow from the parameter table's curves: threshold p = (dB + 40) / 40,
    // ratio p = 1 - 1 / ratio, Level p = dB / 30 + 0.5.
    const Case cases[] {
        { "BassThreshold", "-12dB", "-12.00 dB", 0.7f },
        { "BassThreshold", "-12 DB", "-12.00 dB", 0.7f },
        { "MidThreshold", " -12 db ", "-12.00 dB", 0.7f },
        { "TrebleThreshold", "-40.00 dB", "-40.00 dB", 0.0f },
        { "Drive", "70%", "70 %", 0.7f },
        { "Drive", "70 %", "70 %", 0.7f },
        { "Shape", "0.25", "25 %", 0.25f }, // a plain number stays the normalised value
        { "BassRatio", "4:1", "4.00:1", 0.75f },
        { "MidRatio", "+Inf:1", "+Inf:1", 1.0f },
        { "TrebleRatio", "inf:1", "+Inf:1", 1.0f },
        { "BassAttack", "10ms", "10.000 ms", -1.0f },
        { "MidAttack", "10 MS", "10.000 ms", -1.0f },
        { "TrebleRelease", "300ms", "300 ms", -1.0f },
        { "Tape", "off", "OFF", 0.0f },
        { "Tape", "On", "ON", 1.0f },
        { "Tape", "0", "OFF", 0.0f },
        { "SoftKnee", "OFF", "OFF", 0.0f },
        { "HighFrequency", "2000Hz", "2000 Hz", -1.0f },
        { "LowFrequency", "100 hz", "100 Hz", -1.0f },
        { "BassPre", "-INF dB", "-INF dB", 0.0f },
        { "MidPost", "+6.02dB", "+6.02 dB", -1.0f },
        { "Level", "-3dB", "-3.00 dB", 0.4f },
        { "Level", "+15.00 dB", "+15.00 dB", 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter) + "=" + c.text);
        KorvantaAudioProcessor processor;
        const auto shown = setByText (processor, ParameterTable::indexOf (c.parameter), c.text);
        EXPECT_EQ (shown.text, c.shown);
        if (c.normalised >= 0.0f)
        {
            EXPECT_NEAR (shown.value, c.normalised, 1.0e-6f);
        }
    }
}

TEST (SettingTextTest, EveryShownTextSetsAValueThatShowsTheSameText)
{
    // Sets of normalised values for all parameters: the edges, odd places, random ones,
    // and the construction state (whose release shows "301 ms", which no position gives).
    std::vector<std::vector<float>> valueSets;
    for (const auto p : { 0.0f, 1.0f, 0.0003f, 0.137f, 0.5f, 0.8123f, 0.99991f })
        valueSets.emplace_back ((size_t) ParameterTable::kNumParameters, p);
    juce::Random random (2026);
    for (int set = 0; set < 6; ++set)
    {
        valueSets.emplace_back();
        for (int i = 0; i < ParameterTable::kNumParameters; ++i)
            valueSets.back().push_back (random.nextFloat());
    }
    valueSets.emplace_back(); // nothing set

    for (size_t set = 0; set < valueSets.size(); ++set)
    {
        SCOPED_TRACE ("value set " + juce::String ((int) set));
        KorvantaAudioProcessor byValue, byText;

        for (size_t i = 0; i < valueSets[set].size(); ++i)
            byValue.parameter ((int) i).setValue (valueSets[set][i]);

        for (int i = 0; i < ParameterTable::kNumParameters; ++i)
        {
            const auto text = byValue.parameter (i).getCurrentValueAsText();
            EXPECT_EQ (setByText (byText, i, text).text, text) << ParameterTable::nameOf (i);
        }
    }
}

TEST (SettingTextTest, RangesAreInTheKnobsUnitsAndBothEndsAreTaken)
{
    // The texts at 0 and at 1 that the parameter table gives; the mid and treble fields
    // have their bass field's.
    const std::map<juce::String, juce::String> ranges {
        { "HighFrequency", "631 Hz to 19953 Hz" },
        { "LowFrequency", "20 Hz to 631 Hz" },
        { "BassPre", "-INF dB to +6.02 dB" },
        { "BassAttack", "0.010 ms to 100.010 ms" },
        { "BassRelease", "1 ms to 5001 ms" },
        { "BassThreshold", "-40.00 dB to +0.00 dB" },
        { "BassRatio", "1.00:1 to +Inf:1" },
        { "BassPost", "-INF dB to +6.02 dB" },
        { "Drive", "0 % to 100 %" },
        { "Shape", "0 % to 100 %" },
        { "SoftKnee", "OFF or ON" },
        { "Tape", "OFF or ON" },
        { "Bypass", "OFF or ON" },
        { "Level", "-15.00 dB to +15.00 dB" },
    };

    for (int i = 0; i < ParameterTable::kNumParameters; ++i)
    {
        const juce::String name (ParameterTable::nameOf (i));
        SCOPED_TRACE (name);
        const auto bassName = name.replace ("Mid", "Bass").replace ("Treble", "Bass");
        ASSERT_EQ (ranges.count (bassName), 1u);

        const juce::String range (SettingText::rangeOf (i));
        EXPECT_EQ (range, ranges.at (bassName));

        // Both ends, as printed, are taken and show as themselves.
        const auto separator = range.contains (" to ") ? " to " : " or ";
        for (const auto& end : { range.upToFirstOccurrenceOf (separator, false, false), range.fromFirstOccurrenceOf (separator, false, false) })
        {
            KorvantaAudioProcessor processor;
            EXPECT_EQ (setByText (processor, i, end).text, end);
        }
    }
}

TEST (SettingTextTest, RefusesWithTheFormsItTakesAndTheRange)
{
    struct Case
    {
        const char* parameter;
        const char* text;
        juce::StringArray mentions;
    };

    const Case cases[] {
        { "Drive", "150%", { "Drive", "0 % and 100 %" } },
        { "BassThreshold", "-50dB", { "BassThreshold", "-40.00 dB and +0.00 dB" } },
        { "BassThreshold", "-INF dB", { "-40.00 dB and +0.00 dB" } },
        { "MidRatio", "0.5:1", { "1.00:1 and +Inf:1" } },
        { "TrebleRelease", "0ms", { "1 ms and 5001 ms" } },
        { "HighFrequency", "100Hz", { "631 Hz and 19953 Hz" } },
        { "Level", "+16dB", { "-15.00 dB and +15.00 dB" } },
        { "Drive", "70ms", { "normalised value from 0 to 1", "0 % to 100 %", "50%" } },
        { "Drive", "loud", { "normalised value from 0 to 1", "0 % to 100 %" } },
        { "Drive", "70%%", { "0 % to 100 %" } },
        { "Drive", "nan%", { "0 % to 100 %" } },
        { "Drive", "", { "0 % to 100 %" } },
        { "BassAttack", "10", { "0 to 1", "0.010 ms to 100.010 ms" } }, // plain: normalised
        { "Drive", "1.01", { "0 to 1", "0 % to 100 %" } },
        { "Tape", "maybe", { "normalised value from 0 to 1", "OFF or ON" } },
        { "BassThreshold", "twelve dB", { "-40.00 dB to +0.00 dB", "-6.02dB" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter) + "=" + c.text);
        const auto reading = SettingText::parse (ParameterTable::indexOf (c.parameter), c.text);
        EXPECT_FALSE (reading.value.has_value()) << "taken";
        const juce::String message (reading.problem);
        EXPECT_FALSE (message.containsChar ('\n')) << message;
        EXPECT_FALSE (message.contains ("is not a number")) << message;
        for (const auto& mention : c.mentions)
            EXPECT_TRUE (message.contains (mention)) << message << "\nshould mention " << mention;
    }
}
} // namespace
