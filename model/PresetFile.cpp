/*
 * Turns a full set of normalised values into preset-file bytes by handing them to the saved-state
 * block writer, and reads such bytes back, accepting them only when the block parses and all
 * parameters have a valid value.
 */
#include "model/PresetFile.h"

#include "model/SavedStateBlock.h"

namespace PresetFile
{
std::vector<std::uint8_t> contentsOf (const Values& values, Quality quality)
{
    return SavedStateBlock::write (values, quality);
}

Reading read (const void* data, std::size_t sizeInBytes)
{
    const auto state = SavedStateBlock::read (data, sizeInBytes);
    // A failed reading still carries a quality, the vintage default, but no values.
    if (! state)
        return { std::nullopt, Quality::vintage, "is damaged or not a Korvanta preset." };

    Values values {};
    std::string missing;

    for (int i = 0; i < ParameterTable::kNumParameters; ++i)
    {
        if (const auto value = state->values[(size_t) i])
            values[(size_t) i] = *value;
        else
            missing += (missing.empty() ? "" : ", ") + std::string (ParameterTable::nameOf (i));
    }

    if (! missing.empty())
        return { std::nullopt, Quality::vintage, "has no valid value for " + missing + "." };

    return { values, state->quality, {} };
}
} // namespace PresetFile
