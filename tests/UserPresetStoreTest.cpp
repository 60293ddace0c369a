/*
 * Tests a store that saves, lists and loads user presets as files in one folder. Each test makes a
 * fresh temporary folder, saves through the store, then checks three things: the bytes on disk
 * against SavedState::write, the listing (presets with values and quality, plus problem lines),
 * and loads by name in any letter case. Other tests cover refusals with a message: a duplicate
 * saved without Overwrite::yes, names that cannot be file names, damaged files, and a folder path
 * that is really a file. On non-Windows builds a last test checks where the default folder comes
 * from.
 */
#include <gtest/gtest.h>

#include "model/FactoryPresets.h"
#include "core/SavedState.h"
#include "core/UserPresetStore.h"

#include <cstdlib>

namespace
{
// createTempFile only picks the path, the constructor makes it a directory, and the destructor
// deletes it with everything inside, so each test starts from an empty folder and leaves nothing
// behind.
struct TemporaryFolder
{
    juce::File folder = juce::File::createTempFile ("presets");
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }
};

// The name must be a factory preset, since the result of find is dereferenced unchecked.
const FactoryPresets::Values& valuesOf (const char* factoryName)
{
    return FactoryPresets::find (factoryName)->values;
}

// Keeps the listing's order, so comparing against a StringArray checks the order as well as the
// names.
juce::StringArray namesOf (const UserPresetStore::Listing& listing)
{
    juce::StringArray names;
    for (const auto& preset : listing.presets)
        names.add (preset.name);
    return names;
}
} // namespace

TEST (UserPresetStore, SavesListsAndLoadsInAnyCase)
{
    TemporaryFolder temporary;
    // The folder is two levels below one that exists, so the first list call must return nothing
    // for a folder not yet created.
    const UserPresetStore store (temporary.folder.getChildFile ("Korvanta").getChildFile ("Presets")); // created on first save

    EXPECT_TRUE (store.list().presets.empty());
    EXPECT_EQ (store.save ("my Kick", valuesOf ("Drum Bus Punch"), Quality::vintage, UserPresetStore::Overwrite::no).status, UserPresetStore::SaveStatus::saved);
    EXPECT_EQ (store.save ("Airy vocal", valuesOf ("Vocal Presence"), Quality::high, UserPresetStore::Overwrite::no).status, UserPresetStore::SaveStatus::saved);

    // Each file is the saved state the processor reads, under the name, with its quality mode.
    juce::MemoryBlock kick, vocal;
    ASSERT_TRUE (store.getFolder().getChildFile ("my Kick.korvantapreset").loadFileAsData (kick));
    // A preset saved as vintage matches write called without a quality, while the high one at the
    // next comparison needs Quality::high passed.
    EXPECT_EQ (kick, SavedState::write (valuesOf ("Drum Bus Punch")));
    ASSERT_TRUE (store.getFolder().getChildFile ("Airy vocal.korvantapreset").loadFileAsData (vocal));
    EXPECT_EQ (vocal, SavedState::write (valuesOf ("Vocal Presence"), Quality::high));

    const auto listing = store.list();
    // "Airy vocal" comes before "my Kick", so presets[0] is the vocal preset and presets[1] the
    // kick.
    EXPECT_EQ (namesOf (listing), juce::StringArray ({ "Airy vocal", "my Kick" }));
    EXPECT_TRUE (listing.problems.isEmpty());
    EXPECT_EQ (listing.presets[0].values, valuesOf ("Vocal Presence"));
    EXPECT_EQ (listing.presets[0].quality, Quality::high);
    EXPECT_EQ (listing.presets[1].quality, Quality::vintage);

    juce::String error;
    // "MY KICK" finds the file saved as "my Kick", and the loaded name is the stored spelling, not
    // the one asked for.
    const auto loaded = store.load ("MY KICK", error);
    ASSERT_TRUE (loaded.has_value()) << error;
    EXPECT_EQ (loaded->name, "my Kick");
    EXPECT_EQ (loaded->values, valuesOf ("Drum Bus Punch"));
    EXPECT_EQ (loaded->quality, Quality::vintage);
    EXPECT_EQ (store.load ("airy VOCAL", error)->quality, Quality::high);

    EXPECT_FALSE (store.load ("Snare", error).has_value());
    // On failure load fills error and returns an empty optional.
    EXPECT_TRUE (error.contains ("no preset named \"Snare\"")) << error;
}

TEST (UserPresetStore, OverwritesOnlyWhenAsked)
{
    TemporaryFolder temporary;
    const UserPresetStore store (temporary.folder);
    ASSERT_EQ (store.save ("Bass", valuesOf ("Bass Tightener"), Quality::vintage, UserPresetStore::Overwrite::no).status, UserPresetStore::SaveStatus::saved);

    // A duplicate in any case is reported, and the preset there stays.
    const auto refused = store.save ("BASS", valuesOf ("Broadcast Loud"), Quality::vintage, UserPresetStore::Overwrite::no);
    // The message quotes the stored spelling "Bass", not the "BASS" that was asked for.
    EXPECT_EQ (refused.status, UserPresetStore::SaveStatus::exists);
    EXPECT_TRUE (refused.message.contains ("\"Bass\" already exists")) << refused.message;
    juce::String error;
    EXPECT_EQ (store.load ("bass", error)->values, valuesOf ("Bass Tightener"));

    // Confirmed: one preset, with the new values and the new spelling.
    EXPECT_EQ (store.save ("BASS", valuesOf ("Broadcast Loud"), Quality::vintage, UserPresetStore::Overwrite::yes).status, UserPresetStore::SaveStatus::saved);
    const auto listing = store.list();
    // The overwrite replaces the old file, so exactly one preset remains and it takes the new
    // spelling.
    EXPECT_EQ (namesOf (listing), juce::StringArray ({ "BASS" }));
    EXPECT_EQ (listing.presets[0].values, valuesOf ("Broadcast Loud"));

    // No temporary file is left beside it.
    EXPECT_EQ (temporary.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // The first count skips hidden files and this one includes them, so a hidden temporary file
    // left by the write would make this one 2.
    EXPECT_EQ (temporary.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (UserPresetStore, NamesThatCannotBeFileNamesAreRefusedWithAMessage)
{
    TemporaryFolder temporary;
    const UserPresetStore store (temporary.folder);

    // Each case pairs a refused name with a fragment its message must contain.
    struct Case
    {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        { "", "needs a name" },
        { "   ", "needs a name" },
        { "a/b", "cannot contain" },
        { "..", "end with a dot" },
        { "drums\\kick", "cannot contain" },
        { "what?", "cannot contain" },
        { " lead", "begin or end with a space" },
        { "tab\there", "control characters" },
        { "con", "reserved for a device" },
        { "LPT1.txt", "reserved for a device" },
        { "default", "factory preset" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Overwrite::yes is passed so that every refusal comes from the name check, never from an
        // existing file.
        const auto result = store.save (juce::String::fromUTF8 (c.name), valuesOf ("Default"), Quality::vintage, UserPresetStore::Overwrite::yes);
        EXPECT_EQ (result.status, UserPresetStore::SaveStatus::failed);
        EXPECT_TRUE (result.message.contains (c.message)) << result.message;
    }

    // A name of 201 characters is over the limit.
    EXPECT_TRUE (store.save (juce::String ("x").repeatedString ("x", 201), valuesOf ("Default"), Quality::vintage, UserPresetStore::Overwrite::no).message.contains ("too long"));
    // No refused save may leave any file behind.
    EXPECT_EQ (temporary.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);

    // Names in any script are fine.
    EXPECT_EQ (store.save (juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                   "e \xe6\x97\xa5\xe6\x9c\xac"),
                           valuesOf ("Default"), Quality::vintage, UserPresetStore::Overwrite::no)
                   .status,
               UserPresetStore::SaveStatus::saved);
}

TEST (UserPresetStore, ADamagedFileIsRefusedWithAMessageAndTheOthersStillListed)
{
    TemporaryFolder temporary;
    const UserPresetStore store (temporary.folder);
    ASSERT_EQ (store.save ("Good", valuesOf ("Mix Bus Glue"), Quality::vintage, UserPresetStore::Overwrite::no).status, UserPresetStore::SaveStatus::saved);

    // These are the bytes of a good state; the Cut file gets all of them but the last 20.
    const auto good = SavedState::write (valuesOf ("Mix Bus Glue"));
    // Cut short, not a state at all, a state that lacks a value, and one too large to read.
    temporary.folder.getChildFile ("Cut.korvantapreset").replaceWithData (good.getData(), good.getSize() - 20);
    temporary.folder.getChildFile ("Text.korvantapreset").replaceWithText ("<VKTKORVSETTINGS Drive=\"0.5\"/>");
    const juce::String partial = "<VKTKORVSETTINGS Drive=\"0.5\"/>";
    juce::MemoryOutputStream out;
    // Partial is built by hand as the magic, the UTF-8 length, the text and a zero byte, so it
    // reads as a state but lacks values, and the problem lists the missing ones by name instead of
    // calling the file damaged.
    out.writeInt ((int) SavedState::kMagic);
    out.writeInt ((int) partial.getNumBytesAsUTF8());
    out << partial;
    out.writeByte (0);
    temporary.folder.getChildFile ("Partial.korvantapreset").replaceWithData (out.getData(), out.getDataSize());
    // 1 << 20 is 1048576 zero bytes, above the 65545-byte cap in the expected message.
    juce::MemoryBlock huge (1 << 20, true);
    temporary.folder.getChildFile ("Huge.korvantapreset").replaceWithData (huge.getData(), huge.getSize());
    // Files of other kinds in the folder are not presets.
    temporary.folder.getChildFile ("notes.txt").replaceWithText ("hello");

    // notes.txt has another suffix, so only the four damaged preset files give problems.
    const auto listing = store.list();
    EXPECT_EQ (namesOf (listing), juce::StringArray ({ "Good" }));
    ASSERT_EQ (listing.problems.size(), 4) << listing.problems.joinIntoString ("\n");
    EXPECT_TRUE (listing.problems.joinIntoString ("\n").contains ("Cut.korvantapreset is damaged"));
    EXPECT_TRUE (listing.problems.joinIntoString ("\n").contains ("Text.korvantapreset is damaged"));
    EXPECT_TRUE (listing.problems.joinIntoString ("\n").contains ("Partial.korvantapreset has no valid value for HighFrequency, LowFrequency"));
    EXPECT_TRUE (listing.problems.joinIntoString ("\n").contains ("Huge.korvantapreset cannot be read: it is too large (1048576 bytes; at most 65545)."));

    juce::String error;
    // "cut" still finds Cut.korvantapreset case-insensitively, and the error reports damage rather
    // than a missing name.
    EXPECT_FALSE (store.load ("cut", error).has_value());
    EXPECT_TRUE (error.contains ("damaged")) << error;

    // Saving over a damaged preset (when asked) mends it.
    EXPECT_EQ (store.save ("Cut", valuesOf ("Default"), Quality::vintage, UserPresetStore::Overwrite::yes).status, UserPresetStore::SaveStatus::saved);
    // The overwrite replaced the damaged bytes, so the load now succeeds.
    EXPECT_EQ (store.load ("Cut", error)->values, valuesOf ("Default"));
}

TEST (UserPresetStore, AFailedWriteKeepsThePresetThatWasThere)
{
    TemporaryFolder temporary;
    const UserPresetStore store (temporary.folder);
    ASSERT_EQ (store.save ("Keep", valuesOf ("Mix Bus Glue"), Quality::vintage, UserPresetStore::Overwrite::no).status, UserPresetStore::SaveStatus::saved);

    // The preset folder is a file: nothing can be written in it, and what was elsewhere stays.
    const UserPresetStore blocked (temporary.folder.getChildFile ("Keep.korvantapreset"));
    // This store's folder path is the existing Keep file, so the folder cannot be created and the
    // save fails before writing anything.
    const auto result = blocked.save ("Other", valuesOf ("Default"), Quality::vintage, UserPresetStore::Overwrite::yes);
    EXPECT_EQ (result.status, UserPresetStore::SaveStatus::failed);
    EXPECT_TRUE (result.message.contains ("Cannot create the preset folder")) << result.message;
    // Listing a folder path that is a file gives no presets.
    EXPECT_TRUE (blocked.list().presets.empty());

    juce::String error;
    // The failed save elsewhere left the first store's preset unchanged.
    EXPECT_EQ (store.load ("Keep", error)->values, valuesOf ("Mix Bus Glue"));
}

#if ! JUCE_WINDOWS
TEST (UserPresetStore, TheFolderFollowsXdgConfigHome)
{
    const auto* old = std::getenv ("XDG_CONFIG_HOME");
    // The value is copied because later setenv calls may invalidate the pointer getenv returned.
    const std::string saved = old != nullptr ? old : "";

    setenv ("XDG_CONFIG_HOME", "/tmp/korvanta-config", 1);
    // An absolute XDG_CONFIG_HOME is used as the base, with Korvanta/Presets appended.
    EXPECT_EQ (UserPresetStore::defaultFolder().getFullPathName(), "/tmp/korvanta-config/Korvanta/Presets");
    setenv ("XDG_CONFIG_HOME", "relative/ignored", 1);
    // A relative value is ignored, and the folder falls back to ~/.config as when the variable is
    // unset.
    EXPECT_EQ (UserPresetStore::defaultFolder(), juce::File ("~/.config/Korvanta/Presets"));
    unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (UserPresetStore::defaultFolder(), juce::File ("~/.config/Korvanta/Presets"));

    // If the variable was unset before the test, it stays unset after the unsetenv call above.
    if (old != nullptr)
        setenv ("XDG_CONFIG_HOME", saved.c_str(), 1);
}
#endif
