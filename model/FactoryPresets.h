#pragma once

#include "model/ParameterTable.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

/** The presets that ship with the plug-in: saved states with a name, not programs.
    Each is a full set of the 26 normalised values and a one-line description. */
namespace FactoryPresets
{
using Values = std::array<float, ParameterTable::kNumParameters>;

struct Preset
{
    std::string name, description;
    Values values; // normalised, by parameter index
};

/** Every factory preset, "Default" (the values of a new instance) first. */
const std::vector<Preset>& all();

/** The factory preset of that name (UTF-8), in any case of its letters and with white
    space around it; nullptr if there is none. */
const Preset* find (std::string_view name);
} // namespace FactoryPresets
