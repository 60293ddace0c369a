#pragma once

#include <juce_core/juce_core.h>

namespace korvanta::test
{
/** Every file and folder below a folder, as paths relative to it, sorted: what a run left behind. */
inline juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (folder));
    names.sort (false);
    return names;
}
} // namespace korvanta::test
