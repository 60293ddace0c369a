#pragma once

#include <juce_core/juce_core.h>

#include "core/ParameterTable.h"

#include <array>
#include <vector>

/** The presets that ship with the plug-in: saved states with a name, not programs.
    Each is a full set of the 26 normalised values and a one-line description. */
namespace FactoryPresets
{
using Values = std::array<float, ParameterTable::kNumParameters>;

struct Preset
{
    juce::String name, description;
    Values values; // normalised, by parameter index
};

/** Every factory preset, "Default" (the values of a new instance) first. */
const std::vector<Preset>& all();

/** The factory preset of that name, in any case; nullptr if there is none. */
const Preset* find (const juce::String& name);
} // namespace FactoryPresets
