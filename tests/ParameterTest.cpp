// The 26 host parameters: names, defaults, display texts and conversions, in the
// table and through the parameter objects hosts see.
#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"
#include "model/ParameterTable.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
struct TableRow
{
    const char* name;
    float defaultValue;
    const char* constructionText;
};

// Index order. Attack reads in milliseconds (seconds × 1000).
const TableRow kTable[] = {
    { "HighFrequency", 0.25f, "1496 Hz" },
    { "LowFrequency", 0.75f, "266 Hz" },
    { "BassPre", 0.5f, "+0.00 dB" },
    { "BassAttack", 0.3f, "2.710 ms" },
    { "BassRelease", 0.391487f, "301 ms" },
    { "BassThreshold", 0.849485f, "-6.02 dB" },
    { "BassRatio", 0.5f, "2.00:1" },
    { "BassPost", 0.5f, "+0.00 dB" },
    { "MidPre", 0.5f, "+0.00 dB" },
    { "MidAttack", 0.3f, "2.710 ms" },
    { "MidRelease", 0.391487f, "301 ms" },
    { "MidThreshold", 0.849485f, "-6.02 dB" },
    { "MidRatio", 0.5f, "2.00:1" },
    { "MidPost", 0.5f, "+0.00 dB" },
    { "TreblePre", 0.5f, "+0.00 dB" },
    { "TrebleAttack", 0.3f, "2.710 ms" },
    { "TrebleRelease", 0.391487f, "301 ms" },
    { "TrebleThreshold", 0.849485f, "-6.02 dB" },
    { "TrebleRatio", 0.5f, "2.00:1" },
    { "TreblePost", 0.5f, "+0.00 dB" },
    { "Drive", 0.5f, "50 %" },
    { "Shape", 0.25f, "25 %" },
    { "SoftKnee", 1.0f, "ON" },
    { "Tape", 1.0f, "ON" },
    { "Bypass", 0.0f, "OFF" },
    { "Level", 0.5f, "+0.00 dB" },
};
static_assert (std::size (kTable) == 26);

struct TextCase
{
    int index;
    float value;
    const char* text;
};

const TextCase kTexts[] = {
    { 0, 1.0f, "19953 Hz" },
    { 0, 0.0f, "631 Hz" },
    { 1, 1.0f, "631 Hz" },
    { 1, 0.0f, "20 Hz" },
    { 2, 0.0f, "-INF dB" },
    { 2, 1.0f, "+6.02 dB" },
    { 19, 0.25f, "-6.02 dB" },
    { 3, 0.0f, "0.010 ms" },
    { 9, 0.3f, "2.710 ms" },
    { 15, 1.0f, "100.010 ms" },
    { 4, 0.0f, "1 ms" },
    { 10, 1.0f, "5001 ms" },
    { 16, 0.391487f, "301 ms" }, // the table's default p is a little above 0.06^(1/3)
    { 4, 0.39148676f, "300 ms" }, // the float nearest 0.06^(1/3) gives 0.29999998 s
    { 5, 0.0f, "-40.00 dB" },
    { 11, 1.0f, "+0.00 dB" },
    { 17, 0.849485f, "-6.02 dB" },
    { 6, 0.0f, "1.00:1" },
    { 12, 1.0f / 9.0f, "1.13:1" }, // an exact 1.125 rounds half away from zero
    { 18, 0.75f, "4.00:1" },
    { 6, 0.9999f, "+Inf:1" }, // the float 0.9999f lies just below the double 0.9999
    { 12, 1.0f, "+Inf:1" },
    { 20, 0.0f, "0 %" },
    { 20, 1.0f, "100 %" },
    { 21, 0.257f, "25 %" },
    { 22, 0.5f, "ON" },
    { 23, 0.49f, "OFF" },
    { 24, 1.0f, "ON" },
    { 25, 0.0f, "-15.00 dB" },
    { 25, 1.0f, "+15.00 dB" },
    { 25, 0.75f, "+7.50 dB" },
};
} // namespace

TEST (Parameter, TableNamesDefaultsAndConstructionTexts)
{
    KorvantaAudioProcessor processor;
    ASSERT_EQ (processor.getParameters().size(), 26);

    for (int i = 0; i < 26; ++i)
    {
        SCOPED_TRACE (i);
        const auto& row = kTable[i];
        EXPECT_EQ (processor.parameter (i).name, row.name);
        EXPECT_EQ (processor.parameter (i).getDefaultValue(), row.defaultValue); // the literal, not a recomputation
        EXPECT_NEAR (processor.parameter (i).getValue(), row.defaultValue, 2.0e-6f);
        EXPECT_EQ (processor.parameter (i).getCurrentValueAsText(), row.constructionText);
    }

    EXPECT_EQ (processor.getLastChangedParameter(), -1);
}

TEST (Parameter, TextsOfSetValuesAndOfValuesAHostAsksAbout)
{
    for (const auto& c : kTexts)
    {
        SCOPED_TRACE (juce::String (c.index) + " at " + juce::String (c.value, 8));
        KorvantaAudioProcessor processor;

        // A host may ask the parameter object about any value without setting it.
        EXPECT_EQ (processor.getParameters()[c.index]->getText (c.value, 1024), c.text);
        EXPECT_EQ (processor.parameter (c.index).getCurrentValueAsText(), kTable[c.index].constructionText);

        processor.parameter (c.index).setValue (c.value);
        EXPECT_EQ (processor.parameter (c.index).getCurrentValueAsText(), c.text);
        EXPECT_EQ (processor.getLastChangedParameter(), c.index);
    }
}

TEST (Parameter, SetThenGetReturnsTheValueSet)
{
    KorvantaAudioProcessor processor;
    const float values[] = { 0.0f, 0.05f, 0.3f, 0.5f, 0.77f, 1.0f };

    for (int i = 0; i < 26; ++i)
    {
        if (i >= 22 && i <= 24)
            continue; // switches, below

        for (auto v : values)
        {
            processor.parameter (i).setValue (v);
            EXPECT_NEAR (processor.parameter (i).getValue(), v, 1.0e-5f) << processor.parameter (i).name << " at " << v;
        }
    }
}

TEST (Parameter, SwitchesTurnOnAtOneHalf)
{
    const struct
    {
        float value;
        float expected;
    } cases[] = { { 0.5f, 1.0f }, { 0.49f, 0.0f }, { 0.49999997f, 0.0f }, { 1.0f, 1.0f }, { 0.0f, 0.0f }, { 0.75f, 1.0f } };

    for (int index : { 22, 23, 24 })
    {
        KorvantaAudioProcessor processor;

        for (const auto& c : cases)
        {
            processor.parameter (index).setValue (c.value);
            EXPECT_EQ (processor.parameter (index).getValue(), c.expected) << index << " set to " << c.value;
            EXPECT_EQ (processor.getParameters()[index]->getValue(), c.expected);
        }
    }
}

// What the table answers for an index outside it, so that no caller reads past it.
TEST (Parameter, TableAnswersNeutrallyOutsideIt)
{
    using namespace ParameterTable;

    for (int index : { 26, -1, 1000 })
    {
        EXPECT_STREQ (nameOf (index), "");
        EXPECT_EQ (kindOf (index), Kind::none);
        EXPECT_EQ (defaultValueOf (index), 0.0f);
        EXPECT_EQ (toNormalised (index, 0.7f), 0.0f);
        EXPECT_EQ (textForStored (index, 0.7f), "0 %");
        EXPECT_EQ (normalisedForText (index, "70 %"), std::nullopt);
    }

    EXPECT_EQ (indexOf ("NoSuchParameter"), -1);
}

TEST (Parameter, ObjectsCarryTheNamesAsIdsAndTheTableDefaults)
{
    KorvantaAudioProcessor processor;
    const auto& parameters = processor.getParameters();

    for (int i = 0; i < 26; ++i)
    {
        SCOPED_TRACE (i);
        auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterIndex(), i);
        EXPECT_EQ (parameter->paramID, kTable[i].name);
        EXPECT_EQ (parameter->getName (100), kTable[i].name);
        EXPECT_EQ (parameter->getDefaultValue(), kTable[i].defaultValue);
        // The text hosts show for the current value (VST2 and VST3 ask for it) is the
        // processor's, not that of the value read back through the position.
        EXPECT_EQ (parameter->getCurrentValueAsText(), kTable[i].constructionText);
        EXPECT_TRUE (parameter->isAutomatable());
    }

    EXPECT_EQ (processor.getBypassParameter(), parameters[24]);
}

TEST (Parameter, HostWritesReachTheValueAndTheListeners)
{
    struct Recorder final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            changes.push_back ({ index, value });
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        std::vector<std::pair<int, float>> changes;
    };

    KorvantaAudioProcessor processor;
    Recorder recorder;
    processor.addListener (&recorder);

    processor.getParameters()[11]->setValueNotifyingHost (0.25f);
    EXPECT_NEAR (processor.parameter (11).getValue(), 0.25f, 1.0e-6f);
    EXPECT_EQ (processor.parameter (11).getCurrentValueAsText(), "-30.00 dB");
    EXPECT_EQ (processor.getLastChangedParameter(), 11);

    // The host's bypass button drives the Bypass parameter.
    processor.getBypassParameter()->setValueNotifyingHost (1.0f);
    EXPECT_EQ (processor.parameter (24).getValue(), 1.0f);
    EXPECT_EQ (processor.parameter (24).getCurrentValueAsText(), "ON");
    EXPECT_EQ (processor.getLastChangedParameter(), 24);

    const std::vector<std::pair<int, float>> expected { { 11, 0.25f }, { 24, 1.0f } };
    EXPECT_EQ (recorder.changes, expected);

    processor.removeListener (&recorder);
}

TEST (Parameter, TypedTextsReadBackAsTheirValues)
{
    KorvantaAudioProcessor processor;
    const TextCase cases[] = {
        { 0, 0.0f, "631 Hz" },
        { 1, 0.0f, "20" },
        { 2, 0.0f, "-INF dB" },
        { 3, 1.0f, "100 ms" },
        { 4, 1.0f, "5000 ms" },
        { 5, 0.5f, "-20 dB" },
        { 6, 0.5f, "2:1" },
        { 6, 1.0f, "+Inf:1" },
        { 20, 0.4f, "40 %" },
        { 22, 0.0f, "OFF" },
        { 25, 1.0f, "+15 dB" },
        { 25, 0.0f, "-15.00 dB" },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (processor.getParameters()[c.index]->getValueForText (c.text), c.value, 1.0e-3f) << c.index << " " << c.text;
}

// The model reads typed numbers without the framework, as the framework's strings have always
// read them, so that every text a host stored still means the same value: the very same float.
TEST (Parameter, TypedNumbersReadAsTheFrameworksStringsReadThem)
{
    // clang-format off
    const char* const texts[] = {
        "0", "-0", "+0", "-0.0", "0.", ".", "-", "+-5", "00012.50 dB", " \t 7.25%", "-.5", "5.", "1e3", "1E-3 ms", "2e+2",
        "1e", "3e-", "1.5e999", "-1.5e999", "1e-400", "-1e-400", "1e-310", "123456789012345678901234567890", "0.1234567890123456789012",
        "12345678901234567890.5e-10", "9.87654321e37", "4e38", "nan", "-NaN3", "inf", "-Inf dB", "infinite", "n5", "i5",
        "abc", "1.2.3", "1,5", "\xc2\xa0\x35", "\xef\xbc\x95", "0x1F", "301 ms", "-0.00 dB", "+Inf:1", "4.00:1",
    };
    // clang-format on

    for (const auto* text : texts)
    {
        const auto framework = juce::String (juce::CharPointer_UTF8 (text)).getFloatValue();
        const auto model = ParameterTable::numberAtStartOf (text);
        EXPECT_TRUE (std::memcmp (&framework, &model, sizeof (float)) == 0 || (std::isnan (framework) && std::isnan (model)))
            << '"' << text << "\" reads " << model << ", the framework " << framework;
    }

    const std::string longWholeNumber (1200, '7'); // its scale runs past the three exponent places the reader writes
    EXPECT_EQ (ParameterTable::numberAtStartOf (longWholeNumber), juce::String (longWholeNumber).getFloatValue());
}

// The time curves' cube roots are the project's own (every platform reads the same
// positions back): the correctly rounded float powers, which the platform's powf is
// not always (one ulp off at 9 of these 10001 positions), so the reference is long double.
TEST (Parameter, TimeCurvesReadBackTheCorrectlyRoundedCubeRoot)
{
    const auto cubeRootReference = [] (float x)
    { return (float) std::pow ((long double) x, (long double) 0.33333334f); };
    using namespace ParameterTable;
    const auto attack = bandParameterIndex (0, BandField::attack);
    const auto release = bandParameterIndex (2, BandField::release);

    for (float p = 0.0f; p <= 1.0f; p += 0.0001f)
    {
        const auto attackSeconds = toStored (attack, p);
        const auto releaseSeconds = toStored (release, p);
        ASSERT_EQ (toNormalised (attack, attackSeconds), cubeRootReference (attackSeconds * 10.0f)) << p;
        ASSERT_EQ (toNormalised (release, releaseSeconds), cubeRootReference (releaseSeconds / 5.0f)) << p;
    }

    EXPECT_EQ (toNormalised (attack, 0.0f), 0.0f);
}

// A text the parameter shows, typed back in (into a host's text field or korvanta-render's
// --set), gives a value that shows the same text: over the whole range of every parameter,
// and for the construction values, whose texts no position gives exactly ("301 ms").
TEST (Parameter, EveryShownTextReadsBackAsAValueWithThatText)
{
    using namespace ParameterTable;
    constexpr int kSteps = 4096;

    for (int index = 0; index < kNumParameters; ++index)
    {
        SCOPED_TRACE (nameOf (index));
        std::vector<float> storedValues { constructionValueOf (index) };

        for (int step = 0; step <= kSteps; ++step)
            storedValues.push_back (toStored (index, (float) step / (float) kSteps));

        for (const auto stored : storedValues)
        {
            const juce::String text = textForStored (index, stored);
            const auto position = normalisedForText (index, text.toStdString());
            ASSERT_TRUE (position.has_value()) << text;

            KorvantaAudioProcessor processor;
            processor.parameter (index).setValue (*position);
            ASSERT_EQ (processor.parameter (index).getCurrentValueAsText(), text) << "stored " << juce::String (stored, 9) << " read back at " << juce::String (*position, 9);
        }
    }
}

// What a user means by a round number in the knob's units: the value itself, not one shifted
// by the texts' offsets or by float rounding.
TEST (Parameter, RoundNumbersInTheKnobsUnitsReadBackAsThemselves)
{
    using namespace ParameterTable;
    const auto threshold = bandParameterIndex (0, BandField::threshold);
    const auto attack = bandParameterIndex (0, BandField::attack);
    const auto release = bandParameterIndex (1, BandField::release);
    const auto ratio = bandParameterIndex (2, BandField::ratio);

    struct Case
    {
        int index;
        const char* text;
        const char* shownText;
    };

    const Case cases[] {
        { threshold, "-12 dB", "-12.00 dB" },
        { attack, "10 ms", "10.000 ms" },
        { attack, "0.010 ms", "0.010 ms" }, // the shortest attack, zero seconds
        { release, "300 ms", "300 ms" },
        { release, "301 ms", "301 ms" },
        { release, "1 ms", "1 ms" }, // the shortest release, zero seconds
        { ratio, "4:1", "4.00:1" },
        { driveIndex, "70 %", "70 %" },
        { shapeIndex, "29 %", "29 %" },
        { levelIndex, "-3 dB", "-3.00 dB" },
        { highFrequencyIndex, "2000 Hz", "2000 Hz" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        KorvantaAudioProcessor processor;
        processor.parameter (c.index).setValue (normalisedForText (c.index, c.text).value_or (-1.0f));
        EXPECT_EQ (processor.parameter (c.index).getCurrentValueAsText(), c.shownText);
    }

    // Exact values where the conversions allow them.
    EXPECT_EQ (normalisedForText (driveIndex, "70 %"), 0.7f);
    EXPECT_EQ (normalisedForText (ratio, "4:1"), 0.75f);
    EXPECT_LT (toStored (attack, normalisedForText (attack, "0.010 ms").value_or (-1.0f)), 1.0e-9f);
    EXPECT_EQ (toStored (release, normalisedForText (release, "1 ms").value_or (-1.0f)), 0.0f);
    EXPECT_NEAR (toStored (release, normalisedForText (release, "301 ms").value_or (-1.0f)), 0.3f, 1.0e-7f);
}
