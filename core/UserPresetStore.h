#pragma once

#include <juce_core/juce_core.h>

#include "dsp/Quality.h"
#include "model/FactoryPresets.h"

#include <optional>
#include <vector>

/** The user's own presets: one file per preset, "<name>.korvantapreset", in the saved-state
    format the processor writes and reads strictly (the quality mode included, so a preset
    saved in the high mode brings it back), so a damaged or hostile preset file gets
    the protection a damaged project gets. Saving writes a temporary file beside the preset
    and moves it into place only once it is complete: a full disk or a failed write leaves
    any preset that was there as it was. Message thread (or a tool's only thread). */
class UserPresetStore
{
public:
    static constexpr const char* kFileSuffix = ".korvantapreset";

    /** $XDG_CONFIG_HOME/Korvanta/Presets (or ~/.config/...); %APPDATA%\Korvanta\Presets on Windows. */
    static juce::File defaultFolder();

    explicit UserPresetStore (juce::File folder = defaultFolder());

    const juce::File& getFolder() const noexcept { return folder; }

    struct Preset
    {
        juce::String name;
        FactoryPresets::Values values;
        Quality quality = Quality::vintage;
    };

    struct Listing
    {
        std::vector<Preset> presets; // sorted by name, in any case
        juce::StringArray problems; // one line per preset file that was refused
    };

    /** Every preset that reads, and a message for each file that does not. */
    Listing list() const;

    /** The preset of that name in any case; std::nullopt and a message in error otherwise. */
    std::optional<Preset> load (const juce::String& name, juce::String& error) const;

    enum class Overwrite
    {
        no,
        yes
    };

    enum class SaveStatus
    {
        saved,
        exists, // a preset of that name (in any case) is there; ask, then save with Overwrite::yes
        failed
    };

    struct SaveResult
    {
        SaveStatus status;
        juce::String message;
    };

    SaveResult save (const juce::String& name, const FactoryPresets::Values& values, Quality quality, Overwrite overwrite) const;

    /** Why a name cannot be a preset's file name, or empty if it can. */
    static juce::String problemWithName (const juce::String& name);

private:
    /** Why the folder cannot be listed, when something other than a folder is in its place; else empty. */
    juce::String problemWithFolder() const;
    juce::File fileOf (const juce::String& name) const;
    /** The existing file whose preset name equals name in any case, or a null File. */
    juce::File existingFileOf (const juce::String& name) const;
    static std::optional<Preset> read (const juce::File& file, juce::String& error);

    juce::File folder;
};
