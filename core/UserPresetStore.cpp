/*
 * Keeps user presets as one file each in a folder, named by the preset name plus the suffix. Names
 * are matched without regard to case by scanning the folder, so listing, loading and saving treat
 * "Bass" and "bass" as one preset. Reading goes through a size-bounded file read and the strict
 * preset-file parser. Saving first checks the name and the values, then writes a temporary file
 * beside the target. The temporary file replaces the target only after the write and a size check
 * pass, and then any old file spelled differently is removed.
 */
#include "core/UserPresetStore.h"

#include "core/FileAccess.h"
#include "model/PresetFile.h"
#include "model/SavedStateReader.h"

#include <algorithm>
#include <cstring>

namespace
{
// Leaves room for the suffix within the 255 bytes most file systems allow for a name.
constexpr int kMaxNameBytes = 200;

juce::String nameOfFile (const juce::File& file)
{
    // The suffix's length is dropped from the end, so "Bass.korvantapreset" gives "Bass". The
    // callers here pass only files found with the suffix pattern.
    return file.getFileName().dropLastCharacters ((int) strlen (UserPresetStore::kFileSuffix));
}
} // namespace

juce::File UserPresetStore::defaultFolder()
{
#if JUCE_WINDOWS
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#else
    // An unset variable gives an empty string, which is not absolute, so the folder falls back to
    // ~/.config.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // The XDG rules ignore a relative path here.
    const auto base = juce::File::isAbsolutePath (configHome) ? juce::File (configHome)
                                                              : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
#endif
    return base.getChildFile ("Korvanta").getChildFile ("Presets");
}

UserPresetStore::UserPresetStore (juce::File folderToUse)
    : folder (std::move (folderToUse)) {}

juce::String UserPresetStore::problemWithName (const juce::String& name)
{
    const auto quoted = "\"" + name + "\"";

    // The rules are checked in order and the first one broken supplies the message. An empty
    // result means the name can be used.
    if (name.trim().isEmpty())
        return "A preset needs a name.";
    if (name != name.trim() || name.endsWithChar ('.'))
        return "The preset name " + quoted + " cannot begin or end with a space or end with a dot.";
    if (name.containsAnyOf ("/\\:*?\"<>|"))
        return "The preset name " + quoted + " cannot contain any of / \\ : * ? \" < > |.";

    for (const auto c : name)
        if (c < 32 || c == 127)
            return "The preset name cannot contain control characters.";

    // The limit counts UTF-8 bytes, not characters: 100 two-byte characters already reach 200.
    if (name.getNumBytesAsUTF8() > (size_t) kMaxNameBytes)
        return "The preset name is too long (at most " + juce::String (kMaxNameBytes) + " bytes).";

    // Names Windows keeps for devices, with or without an extension.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).trim().toUpperCase();
    static const juce::StringArray reserved { "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
                                              "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
    if (reserved.contains (stem))
        return "The preset name " + quoted + " is reserved for a device on Windows.";

    // Any name that FactoryPresets::find resolves is refused, which keeps those names for the
    // factory set.
    if (FactoryPresets::find (name.toStdString()) != nullptr)
        return "The preset name " + quoted + " is a factory preset's: choose another.";

    return {};
}

juce::String UserPresetStore::problemWithFolder() const
{
    // No folder is no presets yet; anything else in its place is worth a word.
    if (folder.isDirectory() || ! (folder.exists() || folder.isSymbolicLink()))
        return {};

    // This is reached only when something other than a directory stands at the folder's path, such
    // as a file or a link (even a broken one).
    return "The preset folder " + folder.getFullPathName() + " cannot be read: " + FileAccess::whyNotFolder (folder) + ".";
}

juce::File UserPresetStore::fileOf (const juce::String& name) const
{
    // Builds the path for exactly this spelling. Finding a file under another case is
    // existingFileOf's job.
    return folder.getChildFile (name + kFileSuffix);
}

juce::File UserPresetStore::existingFileOf (const juce::String& name) const
{
    // Scans the folder without recursion for files with the suffix, comparing names without regard
    // to case. The first match is returned, so among several case variants the iterator's order
    // decides.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String ("*") + kFileSuffix, juce::File::findFiles))
        if (nameOfFile (entry.getFile()).equalsIgnoreCase (name))
            return entry.getFile();

    return {};
}

std::optional<UserPresetStore::Preset> UserPresetStore::read (const juce::File& file, juce::String& error)
{
    const auto refuse = [&] (const juce::String& why)
    {
        // Every refusal message begins with the file's full path, followed by the reason.
        error = "The preset file " + file.getFullPathName() + " " + why;
        return std::nullopt;
    };

    juce::String why;
    // The read is capped at the saved-state reader's block limit. Any failure leaves its reason in
    // why.
    const auto block = FileAccess::readSmallFile (file, SavedStateReader::kMaxBlockBytes, why);
    if (! block)
        return refuse ("cannot be read: " + why + ".");

    auto reading = PresetFile::read (block->getData(), block->getSize());
    if (! reading.values)
        return refuse (reading.problem);

    // The preset's name comes from its file name, not from anything inside the file.
    return Preset { nameOfFile (file), *reading.values, reading.quality };
}

UserPresetStore::Listing UserPresetStore::list() const
{
    Listing listing;

    // Without a directory the listing is empty, and it carries a problem only when something else
    // occupies the path.
    if (! folder.isDirectory())
    {
        if (const auto problem = problemWithFolder(); problem.isNotEmpty())
            listing.problems.add (problem);
        return listing;
    }

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String ("*") + kFileSuffix, juce::File::findFiles))
    {
        juce::String error;

        // A file that cannot be read does not stop the listing; its message goes to problems.
        if (auto preset = read (entry.getFile(), error))
            listing.presets.push_back (std::move (*preset));
        else
            listing.problems.add (error);
    }

    // Presets are sorted ignoring case, matching how names are compared elsewhere here. The
    // problems are also sorted ignoring case.
    std::sort (listing.presets.begin(), listing.presets.end(), [] (const Preset& a, const Preset& b)
               { return a.name.compareIgnoreCase (b.name) < 0; });
    listing.problems.sort (true);
    return listing;
}

std::optional<UserPresetStore::Preset> UserPresetStore::load (const juce::String& name, juce::String& error) const
{
    // The name is trimmed, so "Bass " finds "Bass". A folder problem still wins over a missing
    // file in the reply.
    const auto file = folder.isDirectory() ? existingFileOf (name.trim()) : juce::File();

    if (const auto problem = problemWithFolder(); problem.isNotEmpty())
    {
        error = problem;
        return std::nullopt;
    }

    // A null File means either existingFileOf found no match or there was no directory to search.
    if (file == juce::File())
    {
        error = "There is no preset named \"" + name + "\" in " + folder.getFullPathName() + ".";
        return std::nullopt;
    }

    return read (file, error);
}

UserPresetStore::SaveResult UserPresetStore::save (const juce::String& name, const FactoryPresets::Values& values, Quality quality,
                                                   Overwrite overwrite) const
{
    // The name rules come first, so an invalid name never reaches the disk.
    if (const auto problem = problemWithName (name); problem.isNotEmpty())
        return { SaveStatus::failed, problem };

    for (const auto value : values)
        if (! (value >= 0.0f && value <= 1.0f))
            return { SaveStatus::failed, "The preset \"" + name + "\" has a value outside 0..1 and was not saved." };

    // The folder is created on the first save.
    if (! folder.isDirectory())
        if (const auto created = folder.createDirectory(); created.failed())
            return { SaveStatus::failed, "Cannot create the preset folder " + folder.getFullPathName() + ": " + created.getErrorMessage() };

    // One preset per name in any case: overwriting "bass" replaces "Bass", under the new spelling.
    const auto existing = existingFileOf (name);
    if (existing != juce::File() && overwrite == Overwrite::no)
        return { SaveStatus::exists, "A preset named \"" + nameOfFile (existing) + "\" already exists." };

    // The new file takes the new spelling even when an old file with another case exists.
    const auto target = fileOf (name);
    const auto block = PresetFile::contentsOf (values, quality);
    const auto failed = [&] (const juce::String& why) -> SaveResult
    {
        // When a preset was already there, the message says it is unchanged. That holds because
        // until the move only the temporary file was written.
        return { SaveStatus::failed, "The preset \"" + name + "\" was not saved (" + why + ")" + (existing != juce::File() ? "; the one there is unchanged." : ".") };
    };

    // FileAccess::temporaryBeside chooses where the temporary file goes next to the target. The
    // TemporaryFile deletes it on every early return below.
    juce::TemporaryFile temporary (target, FileAccess::temporaryBeside (target));
    {
        // The inner scope closes the stream before the size check and the move.
        juce::FileOutputStream out (temporary.getFile());

        if (out.failedToOpen())
            return failed (out.getStatus().getErrorMessage());

        if (! out.write (block.data(), block.size()))
            return failed ("the disk may be full");

        // Flushing first makes a late write error show in the status while the stream is still
        // open.
        out.flush();

        if (out.getStatus().failed())
            return failed (out.getStatus().getErrorMessage());
    }

    // Checking the size on disk after closing catches a short file that the stream did not report.
    if (temporary.getFile().getSize() != (juce::int64) block.size())
        return failed ("the disk may be full");

    if (! temporary.overwriteTargetFileWithTemporary())
        return failed ("cannot move it into " + folder.getFullPathName());

    // A differently spelt old file of the same name goes once the new one is in place
    // (on file systems that ignore case it is the same file, and File's == knows that).
    if (existing != juce::File() && existing != target)
        existing.deleteFile();

    return { SaveStatus::saved, "Saved the preset \"" + name + "\" in " + target.getFullPathName() + "." };
}
