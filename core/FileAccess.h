#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

/** Reading and writing files that a user or a host names, safely whatever the name is:
    a FIFO, a device, a socket or a folder is refused before anything opens it (opening a
    FIFO waits for a writer forever, a device never ends), small files are read with a cap
    checked before reading, and a file is written under a temporary name beside it that is
    short, so every name the file system takes works. Any thread. */
namespace FileAccess
{
/** Why file cannot be read as a file of data, or empty when it can: it is a regular
    file (after symbolic links). For example "it is a FIFO (named pipe)", "no such file". */
juce::String whyNotRegularFile (const juce::File& file);

/** Why folder cannot be listed as a folder, or empty when it can (after symbolic links). */
juce::String whyNotFolder (const juce::File& folder);

/** A regular file's bytes if it holds at most maxBytes; else std::nullopt, and error says
    why (whyNotRegularFile's words, "it is too large (N bytes; at most M)", a read error).
    Never blocks on opening, never holds more than maxBytes + 1 bytes, whatever the file's
    size says or however it grows while read. */
std::optional<juce::MemoryBlock> readSmallFile (const juce::File& file, std::size_t maxBytes, juce::String& error);

/** A hidden name of 12 bytes beside target that does not exist yet, for a file to be
    completed there and then moved onto target (juce::TemporaryFile (target, temporaryBeside (target))):
    a name of the file system's longest still works, which a longer temporary name would not. */
juce::File temporaryBeside (const juce::File& target);
} // namespace FileAccess
