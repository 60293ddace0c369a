#include <gtest/gtest.h>

#include "model/FactoryPresets.h"
#include "core/KorvantaAudioProcessor.h"
#include "core/SavedState.h"
#include "tests/support/TestSignals.h"

#include <cmath>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

void apply (KorvantaAudioProcessor& processor, const FactoryPresets::Values& values)
{
    const auto block = SavedState::write (values);
    processor.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

TEST (FactoryPresets, AboutTwelveWithUniqueNamesAndOneLineDescriptions)
{
    const auto& presets = FactoryPresets::all();
    ASSERT_GE (presets.size(), 10u);
    EXPECT_EQ (presets.front().name, "Default");

    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (presets[i].name);
        const juce::String name (presets[i].name), description (presets[i].description);
        EXPECT_TRUE (description.isNotEmpty());
        EXPECT_FALSE (description.containsAnyOf ("\r\n"));
        EXPECT_EQ (FactoryPresets::find ((" " + name.toUpperCase() + "\t").toStdString()), &presets[i]) << "as typed";

        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE (name.equalsIgnoreCase (juce::String (presets[j].name)));
    }

    EXPECT_EQ (FactoryPresets::find ("No Such Preset"), nullptr);
}

/** "Default" is what a new instance saves. (A new instance's release and attack, 0.3 s and
    2.7 ms, lie between the values any normalised value reaches, so any reload of its state,
    Default too, lands one float step from them, and its release then shows "300 ms".) */
TEST (FactoryPresets, DefaultIsANewInstance)
{
    KorvantaAudioProcessor fresh, reloaded, loaded;
    juce::MemoryBlock freshState, reloadedState, loadedState;
    fresh.getStateInformation (freshState);
    EXPECT_EQ (SavedState::write (FactoryPresets::find ("default")->values), freshState);

    // Loaded over another preset, Default leaves exactly what reloading a new instance's state does.
    reloaded.setStateInformation (freshState.getData(), (int) freshState.getSize());
    apply (loaded, FactoryPresets::all()[1].values);
    apply (loaded, FactoryPresets::find ("default")->values);
    reloaded.getStateInformation (reloadedState);
    loaded.getStateInformation (loadedState);
    EXPECT_EQ (reloadedState, loadedState);

    for (int i = 0; i < ParameterTable::kNumParameters; ++i)
        EXPECT_NEAR (loaded.parameter (i).getValue(), fresh.parameter (i).getValue(), 1.0e-6f) << ParameterTable::nameOf (i);
}

/** Every factory preset: its values are all in 0..1 (a text in the table that does not
    read gives NaN), it differs from every other one, it comes back through the saved state
    exactly, and it renders music without a non-finite sample. */
TEST (FactoryPresets, EveryPresetLoadsRoundTripsAndRenders)
{
    const auto& presets = FactoryPresets::all();
    const auto input = TestSignals::music (2, (int) kRate * 2, kRate, 0.9f);

    for (size_t p = 0; p < presets.size(); ++p)
    {
        const auto& preset = presets[p];
        SCOPED_TRACE (preset.name);

        for (int i = 0; i < ParameterTable::kNumParameters; ++i)
        {
            EXPECT_TRUE (preset.values[(size_t) i] >= 0.0f && preset.values[(size_t) i] <= 1.0f) << ParameterTable::nameOf (i);
        }

        for (size_t q = 0; q < p; ++q)
            EXPECT_NE (preset.values, presets[q].values) << "same values as " << presets[q].name;

        KorvantaAudioProcessor processor;
        apply (processor, preset.values);

        // The processor holds what the preset says, and writes it back the same.
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        const auto reread = SavedState::read (state.getData(), state.getSize());
        ASSERT_TRUE (reread.has_value());

        for (int i = 0; i < ParameterTable::kNumParameters; ++i)
        {
            ASSERT_TRUE (reread->values[(size_t) i].has_value());
            EXPECT_EQ (*reread->values[(size_t) i], processor.parameter (i).getValue()) << ParameterTable::nameOf (i);
            // Within the rounding of the stored form (cube roots of attack and release).
            EXPECT_NEAR (processor.parameter (i).getValue(), preset.values[(size_t) i], 1.0e-6f) << ParameterTable::nameOf (i);
        }

        processor.setPlayConfigDetails (2, 2, kRate, kBlock);
        processor.prepareToPlay (kRate, kBlock);
        auto audio = input;
        juce::MidiBuffer midi;
        bool finite = true;
        float peak = 0.0f;

        for (int start = 0; start < audio.getNumSamples(); start += kBlock)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, std::min (kBlock, audio.getNumSamples() - start));
            processor.processBlock (block, midi);
        }

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                finite = finite && std::isfinite (audio.getSample (channel, i));
                peak = std::max (peak, std::abs (audio.getSample (channel, i)));
            }

        EXPECT_TRUE (finite);
        EXPECT_GT (peak, 0.01f) << "a preset that silences music";
    }
}
