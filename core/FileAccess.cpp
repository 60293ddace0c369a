/*
 * Tells why a path cannot be used as a regular file or a folder, reads small files under a byte
 * cap, and picks an unused hidden name beside a target file. An empty string means the path is
 * usable; otherwise the string is a short phrase saying why not. Outside Windows the checks go
 * through stat, open and fstat, turning node kinds and errno values into those phrases; on Windows
 * they use juce::File queries. readSmallFile checks the kind and the reported size first, then
 * reads at most one byte past the cap and checks the size again.
 */
#include "core/FileAccess.h"

#if ! JUCE_WINDOWS
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace FileAccess
{
namespace
{
    juce::String tooLarge (juce::int64 size, std::size_t maxBytes)
    {
        // With size 2048 and maxBytes 1024 this reads "it is too large (2048 bytes; at most
        // 1024)".
        return "it is too large (" + juce::String (size) + " bytes; at most " + juce::String ((juce::int64) maxBytes) + ")";
    }

#if ! JUCE_WINDOWS
    juce::String describeKind (mode_t mode)
    {
        // A regular file gives an empty string, which every caller treats as "no objection" by
        // testing isNotEmpty.
        if (S_ISREG (mode))
            return {};
        if (S_ISDIR (mode))
            return "it is a folder";
        if (S_ISFIFO (mode))
            return "it is a FIFO (named pipe)";
        if (S_ISCHR (mode))
            return "it is a character device";
        if (S_ISBLK (mode))
            return "it is a block device";
        if (S_ISSOCK (mode))
            return "it is a socket";
        return "it is not a regular file";
    }

    juce::String describeErrno (int code)
    {
        switch (code)
        {
            case ENOENT: return "no such file";
            case ENOTDIR: return "a folder on its path is a file";
            case ELOOP: return "its symbolic links form a loop";
            case EACCES: return "permission denied";
            case ENAMETOOLONG: return "its name is too long";
            // Any code without its own phrase falls back to the C library's message for it.
            default: return juce::String (std::strerror (code));
        }
    }
#endif
} // namespace

juce::String whyNotRegularFile (const juce::File& file)
{
#if JUCE_WINDOWS
    if (file.isDirectory())
        return "it is a folder";
    return file.existsAsFile() ? juce::String() : juce::String ("no such file");
#else
    struct stat status;
    // stat follows symbolic links, so a link to a regular file passes and a broken link reports
    // the errno of its missing target.
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return describeErrno (errno);
    return describeKind (status.st_mode);
#endif
}

juce::String whyNotFolder (const juce::File& folder)
{
#if JUCE_WINDOWS
    if (folder.isDirectory())
        return {};
    return folder.exists() ? juce::String ("it is a file") : juce::String ("no such folder");
#else
    struct stat status;
    if (::stat (folder.getFullPathName().toRawUTF8(), &status) != 0)
        return errno == ENOENT ? juce::String ("no such folder") : describeErrno (errno);
    if (S_ISDIR (status.st_mode))
        return {};
    // A regular file gets its own phrase, and any other kind reuses describeKind's words.
    return S_ISREG (status.st_mode) ? juce::String ("it is a file") : describeKind (status.st_mode);
#endif
}

std::optional<juce::MemoryBlock> readSmallFile (const juce::File& file, std::size_t maxBytes, juce::String& error)
{
    juce::MemoryBlock bytes;
#if JUCE_WINDOWS
    if (error = whyNotRegularFile (file); error.isNotEmpty())
        return std::nullopt;
    if (file.getSize() > (juce::int64) maxBytes)
    {
        error = tooLarge (file.getSize(), maxBytes);
        return std::nullopt;
    }
    juce::FileInputStream in (file);
    if (in.failedToOpen())
    {
        error = in.getStatus().getErrorMessage();
        return std::nullopt;
    }
    // Reads up to maxBytes + 1 bytes, so a file that holds more than its reported size fails the
    // final check.
    in.readIntoMemoryBlock (bytes, (ssize_t) maxBytes + 1);
#else
    // Opened without waiting (a FIFO would wait for a writer), then judged by what was opened.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        // Opening a socket fails with ENXIO, so that errno is reported as the node's kind.
        error = errno == ENXIO ? juce::String ("it is a socket") : describeErrno (errno);
        return std::nullopt;
    }
    // Closes the descriptor on every return after a successful open.
    const struct Closer
    {
        int fd;
        ~Closer() { ::close (fd); }
    } closer { fd };
    struct stat status;
    // fstat checks the very node that was opened, so the kind and size tested belong to what is
    // read.
    if (::fstat (fd, &status) != 0)
    {
        error = describeErrno (errno);
        return std::nullopt;
    }
    if (error = describeKind (status.st_mode); error.isNotEmpty())
        return std::nullopt;
    if (status.st_size > (off_t) maxBytes)
    {
        error = tooLarge ((juce::int64) status.st_size, maxBytes);
        return std::nullopt;
    }

    // One byte past the cap is enough to prove the file too large: with maxBytes 100, reading 101
    // bytes fails the final check.
    bytes.setSize (maxBytes + 1);
    std::size_t got = 0;
    while (got < bytes.getSize())
    {
        const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + got, bytes.getSize() - got);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            error = describeErrno (errno);
            return std::nullopt;
        }
        // Zero bytes means end of file, which ends the read before the buffer is full.
        if (n == 0)
            break;
        got += (std::size_t) n;
    }
    // Shrinks the buffer to the bytes actually read.
    bytes.setSize (got);
#endif
    // The size may have lied, or the file grown while read.
    if (bytes.getSize() > maxBytes)
    {
        error = tooLarge ((juce::int64) bytes.getSize(), maxBytes);
        return std::nullopt;
    }
    return bytes;
}

// Draws ".k" plus 10 hex digits, 12 characters in all, until it finds a name with nothing beside
// target under it.
juce::File temporaryBeside (const juce::File& target)
{
    // 12 bytes: no longer than any name of the file system's longest, and unlikely to be taken.
    constexpr int kRandomDigits = 10;
    auto& random = juce::Random::getSystemRandom();

    for (;;)
    {
        juce::String name (".k");
        // nextInt (16) gives 0 to 15, one hex digit each.
        for (int i = 0; i < kRandomDigits; ++i)
            name << juce::String::toHexString (random.nextInt (16));

        const auto candidate = target.getSiblingFile (name);
        if (! candidate.exists())
            return candidate;
    }
}
} // namespace FileAccess
