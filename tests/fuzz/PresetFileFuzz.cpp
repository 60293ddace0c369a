// libFuzzer target: arbitrary bytes as a user preset file in the preset folder. Listing
// and loading must return (no hang, no crash, no sanitizer report), agree with each
// other, and every value they hand over must be a normalised value.
#include "core/UserPresetStore.h"

#include <cstdlib>

namespace
{
const juce::File& folder()
{
    static const juce::File dir = []
    {
        const auto made = juce::File::createTempFile ("korvanta-preset-fuzz");
        made.createDirectory();
        return made;
    }();
    return dir;
}

void checkValues (const FactoryPresets::Values& values)
{
    for (const auto value : values)
        if (! (value >= 0.0f && value <= 1.0f))
            std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto file = folder().getChildFile (juce::String ("Fuzz") + UserPresetStore::kFileSuffix);
    if (! file.replaceWithData (data, size))
        std::abort();

    const UserPresetStore store (folder());
    const auto listing = store.list();
    juce::String error;
    const auto loaded = store.load ("Fuzz", error);

    if (loaded.has_value() != (listing.presets.size() == 1) || loaded.has_value() == error.isNotEmpty())
        std::abort();

    for (const auto& preset : listing.presets)
        checkValues (preset.values);
    if (loaded)
        checkValues (loaded->values);

    return 0;
}
