#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

/** Checks the chunk structure of a WAV (RIFF or RF64) or AIFF/AIFC file against the
    file's real size before any audio reader sees it, and finds the two chunks the
    audio needs: the format (fmt / COMM) and the samples (data / SSND).

    One pass over the chunk headers, no recursion, no allocation: every step moves
    forward by at least a chunk header, so the work is bounded by the file's size, and
    no chunk body is read except the first bytes of the format chunk. A chunk that
    claims more bytes than the file holds is refused, except the sample chunk, which
    is cut to what is there (a file cut short still renders what it holds). */
namespace ChunkWalker
{
/** Reads up to size bytes at offset; returns how many it read. */
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual std::size_t readAt (std::uint64_t offset, void* destination, std::size_t size) = 0;
};

enum class Container
{
    none, // neither RIFF/RF64 nor FORM: not for this walker
    wav,
    aiff
};

/** The first bytes of the format chunk that the audio readers look at: 40 for a WAV
    fmt chunk (up to the sub-format of WAVE_FORMAT_EXTENSIBLE), 22 for an AIFF COMM
    chunk (up to its compression type). */
constexpr std::size_t kMaxFormatBytes = 40;

struct Layout
{
    Container container = Container::none;
    bool aifc = false; // an AIFF file of the AIFC form
    std::array<std::uint8_t, kMaxFormatBytes> format {}; // the format chunk's first bytes
    std::uint32_t formatSize = 0; // how many of them: the chunk's size, at most the bytes the readers use
    std::uint64_t sampleStart = 0; // file offset of the first sample byte
    std::uint64_t sampleBytesClaimed = 0; // what the header says the sample chunk holds
    std::uint64_t sampleBytesPresent = 0; // what the file really holds of it
    std::uint32_t aiffSoundChunkSize = 0; // AIFF: the SSND chunk's own size field
    std::uint32_t aiffBlockSize = 0; // AIFF: the SSND chunk's block size field
};

struct Result
{
    Layout layout;
    std::string error; // empty when the structure is sound
};

/** Which container the first four bytes name. */
Container containerOf (const std::uint8_t* firstBytes, std::size_t size);

/** Walks the chunks of a file of fileSize bytes. layout.container is none when the file
    is neither a RIFF nor a FORM file (and error is empty then). */
Result walk (ByteSource& source, std::uint64_t fileSize);

/** The width of the samples when the format chunk says they are floats, else 0: WAV
    encoding 3 or the extensible IEEE float sub-format, AIFC fl32 or fl64. */
int floatSampleBits (const Layout& layout);
} // namespace ChunkWalker
