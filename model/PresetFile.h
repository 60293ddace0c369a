#pragma once

#include "dsp/Quality.h"
#include "model/FactoryPresets.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** What a user preset file holds: the saved-state block (model/SavedStateBlock.h) with a
    value for every parameter, read as strictly as a project's saved state. Reading and
    writing the files themselves is the front end's (core/UserPresetStore). */
namespace PresetFile
{
using Values = FactoryPresets::Values;

/** The file's bytes for these normalised values and quality mode (written only when high). */
std::vector<std::uint8_t> contentsOf (const Values& values, Quality quality = Quality::vintage);

struct Reading
{
    std::optional<Values> values;
    Quality quality = Quality::vintage;
    std::string problem; // when there are no values: how the sentence "The preset file <name> ..." goes on
};

/** The values and quality mode a file's bytes hold; no values, and why, when the bytes are not a saved-state
    block of ours or leave a parameter without a valid value. */
Reading read (const void* data, std::size_t sizeInBytes);
} // namespace PresetFile
