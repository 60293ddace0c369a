// The chunk walker on WAV, RF64 and AIFF structures built byte by byte in memory: where
// it finds the format and the samples, what a file cut short still holds, and the one
// line it gives for each structure it refuses.
#include <gtest/gtest.h>

#include "audiofiles/ChunkWalker.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// A ByteSource over a byte vector held by reference, so the vector must outlive it; walk keeps
// both alive for the call.
class MemoryBytes final : public ChunkWalker::ByteSource
{
public:
    explicit MemoryBytes (const Bytes& source)
        : bytes (source) {}

    std::size_t readAt (std::uint64_t offset, void* destination, std::size_t size) override
    {
        // At or past the end nothing is read; near it the read is short, e.g. 10 bytes asked at
        // offset 195 of 200 give 5, which is how a file cut short looks to the walker.
        if (offset >= bytes.size())
            return 0;
        const auto n = std::min (size, (std::size_t) (bytes.size() - offset));
        std::memcpy (destination, bytes.data() + offset, n);
        return n;
    }

private:
    const Bytes& bytes;
};

void append (Bytes& out, const Bytes& more)
{
    out.insert (out.end(), more.begin(), more.end());
}
// Takes exactly four characters; every literal passed has four, spaces included as in "fmt ".
Bytes id (const char* fourCc)
{
    return Bytes (fourCc, fourCc + 4);
}
// Low four bytes of v, least significant first; anything above bit 31 is dropped.
Bytes le32 (std::uint64_t v)
{
    return { (std::uint8_t) v, (std::uint8_t) (v >> 8), (std::uint8_t) (v >> 16), (std::uint8_t) (v >> 24) };
}
Bytes le64 (std::uint64_t v)
{
    auto out = le32 (v);
    append (out, le32 (v >> 32));
    return out;
}
// Most significant byte first, the order of FORM sizes.
Bytes be32 (std::uint64_t v)
{
    return { (std::uint8_t) (v >> 24), (std::uint8_t) (v >> 16), (std::uint8_t) (v >> 8), (std::uint8_t) v };
}

/** A chunk: its id, a size field (its body's size unless claimed), the body and a pad byte when odd. */
Bytes chunk (const char* fourCc, const Bytes& body, bool bigEndian, std::int64_t claimed = -1)
{
    // The size field is the body's size or the claimed value; the pad byte of an odd body is added
    // but never counted, e.g. a 3-byte junk body makes 8 + 3 + 1 = 12 bytes. A claimed size lets a
    // chunk say it is longer than the bytes that follow.
    auto out = id (fourCc);
    const auto size = claimed >= 0 ? (std::uint64_t) claimed : body.size();
    append (out, bigEndian ? be32 (size) : le32 (size));
    append (out, body);
    if (body.size() % 2 != 0)
        out.push_back (0);
    return out;
}
Bytes riff (const char* fourCc, const Bytes& body, std::int64_t claimed = -1)
{
    return chunk (fourCc, body, false, claimed);
}
Bytes form (const char* fourCc, const Bytes& body, std::int64_t claimed = -1)
{
    return chunk (fourCc, body, true, claimed);
}

Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        append (all, part);
    return all;
}

// A 16-byte PCM fmt body (mono, 16-bit, 48 kHz) with another encoding where asked.
Bytes wavFormat (std::uint16_t encoding = 1)
{
    // The encoding goes in the first two bytes, low byte first; the other fourteen bytes are
    // fixed.
    return { (std::uint8_t) encoding, (std::uint8_t) (encoding >> 8), 1, 0, 0x80, 0xbb, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0 };
}
Bytes wavFile (const Bytes& chunks)
{
    return riff ("RIFF", join ({ id ("WAVE"), chunks }));
}
// An 18-byte COMM body: mono, 100 frames, 16-bit, 48 kHz.
Bytes aiffCommon()
{
    return { 0, 1, 0, 0, 0, 100, 0, 16, 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
}
Bytes aiffFile (const char* type, const Bytes& chunks)
{
    return form ("FORM", join ({ id (type), chunks }));
}

// The source borrows file, which lives for the whole call; the walker is given the file's full
// size.
ChunkWalker::Result walk (const Bytes& file)
{
    MemoryBytes source (file);
    return ChunkWalker::walk (source, file.size());
}

TEST (ChunkWalkerTest, FindsTheFormatAndTheSamplesAndWhatOfThemTheFileHolds)
{
    using ChunkWalker::Container;
    const Bytes samples (200, 0x11);

    struct Case
    {
        const char* what;
        Bytes file;
        Container container;
        std::uint64_t sampleStart, claimed, present;
    };

    // Sample starts: 12 bytes of RIFF header and type, 24 of fmt and 8 of data header give 44; the
    // padded junk chunk adds 12 for 56; RF64 adds a 36-byte ds64 for 80, its data size field of
    // 0xffffffff leaving ds64 to give the 200. The AIFF is 12 + 26 of COMM + 8 of SSND header + 8
    // of offset and block size + the offset of 4, so 58; the AIFC's 24-byte COMM makes 60.
    const Case cases[] {
        { "WAV", wavFile (join ({ riff ("fmt ", wavFormat()), riff ("data", samples) })), Container::wav, 44, 200, 200 },
        { "WAV with an odd chunk before the format, padded",
          wavFile (join ({ riff ("junk", Bytes (3, 0)), riff ("fmt ", wavFormat()), riff ("data", samples) })), Container::wav, 56, 200, 200 },
        { "WAV with metadata after the samples",
          wavFile (join ({ riff ("fmt ", wavFormat()), riff ("data", samples), riff ("LIST", Bytes (10, 0)) })), Container::wav, 44, 200, 200 },
        { "WAV cut inside its samples", wavFile (join ({ riff ("fmt ", wavFormat()), riff ("data", samples, 1000) })), Container::wav, 44, 1000, 200 },
        { "IEEE float WAV", wavFile (join ({ riff ("fmt ", wavFormat (3)), riff ("data", samples) })), Container::wav, 44, 200, 200 },
        { "RF64: the sizes in ds64",
          join ({ id ("RF64"), le32 (0xffffffff), id ("WAVE"), riff ("ds64", join ({ le64 (4 + 36 + 24 + 8 + 200), le64 (200), le64 (100), le32 (0) })),
                  riff ("fmt ", wavFormat()), riff ("data", samples, 0xffffffff) }),
          Container::wav, 80, 200, 200 },
        { "AIFF, samples after an offset of 4",
          aiffFile ("AIFF", join ({ form ("COMM", aiffCommon()), form ("SSND", join ({ be32 (4), be32 (0), Bytes (4, 0), samples })) })), Container::aiff, 58, 200, 200 },
        { "AIFC cut inside its samples",
          aiffFile ("AIFC", join ({ form ("COMM", join ({ aiffCommon(), id ("NONE"), Bytes (2, 0) })), form ("SSND", join ({ be32 (0), be32 (0), samples }), 8 + 1000) })),
          Container::aiff, 60, 1000, 200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = walk (c.file);
        // An empty error string marks a successful walk.
        EXPECT_EQ (result.error, "");
        EXPECT_EQ (result.layout.container, c.container);
        EXPECT_EQ (result.layout.sampleStart, c.sampleStart);
        EXPECT_EQ (result.layout.sampleBytesClaimed, c.claimed);
        EXPECT_EQ (result.layout.sampleBytesPresent, c.present);
    }
}

TEST (ChunkWalkerTest, RefusesEachBrokenStructureWithOneLine)
{
    const Bytes samples (20, 0);
    const auto fmt = riff ("fmt ", wavFormat()), data = riff ("data", samples);
    const auto comm = form ("COMM", aiffCommon()), ssnd = form ("SSND", join ({ be32 (0), be32 (0), samples }));

    struct Case
    {
        Bytes file;
        const char* error;
    };

    // A data chunk before any fmt gives the order message even when no fmt follows; "no fmt chunk"
    // comes only when there is neither. The LIST chunk sits at byte 12, after header and type, and
    // 4 + 24 + 28 = 56 bytes follow its header. The SSND body is 8 + 20 = 28 bytes, so an offset
    // of 100 lies past it. The last file is 8 bytes, ending before its type.
    const Case cases[] {
        { wavFile (join ({ data, fmt })), "the data chunk comes before the fmt chunk" },
        { wavFile (join ({ fmt, fmt, data })), "more than one fmt chunk" },
        { wavFile (join ({ fmt, data, data })), "more than one data chunk" },
        { wavFile (fmt), "no data chunk" },
        { wavFile (data), "the data chunk comes before the fmt chunk" },
        { wavFile (riff ("LIST", {})), "no fmt chunk" },
        { wavFile (join ({ riff ("LIST", Bytes (4, 0), 4000), fmt, data })), "chunk 'LIST' at byte 12 claims 4000 bytes, but the file ends 56 bytes after its header" },
        { wavFile (join ({ riff ("fmt ", Bytes (12, 0)), data })), "a fmt chunk of 12 bytes" },
        { wavFile (join ({ riff ("fmt ", wavFormat (0x55)), data })), "WAV encoding 0x0055 (PCM and IEEE float are read)" },
        { wavFile (join ({ riff ("fmt ", wavFormat (0xfffe)), data })), "an extensible fmt chunk of 16 bytes" },
        { riff ("RIFF", join ({ id ("AVI "), fmt })), "a RIFF file of type 'AVI ', not WAVE" },
        { join ({ id ("RF64"), le32 (0xffffffff), id ("WAVE"), fmt, data }), "an RF64 file without its ds64 chunk" },
        { aiffFile ("AIFF", join ({ ssnd, comm })), "the SSND chunk comes before the COMM chunk" },
        { aiffFile ("AIFF", join ({ comm, form ("SSND", join ({ be32 (100), be32 (0), samples })) })), "SSND offset 100 beyond its chunk of 28 bytes" },
        { aiffFile ("AIFF", join ({ form ("COMM", Bytes (20, 0)), ssnd })), "a COMM chunk of 20 bytes" },
        { aiffFile ("AIFF", comm), "no SSND chunk" },
        { aiffFile ("AIFX", comm), "a FORM file of type 'AIFX', not AIFF" },
        { join ({ id ("RIFF"), le32 (4) }), "the file ends inside its first header" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        // Compared as whole strings, so each message's wording is part of what is checked.
        EXPECT_EQ (walk (c.file).error, c.error);
    }

    // Neither a RIFF nor a FORM file is for other readers: no container, no error.
    const auto other = walk (join ({ id ("fLaC"), Bytes (40, 0) }));
    EXPECT_EQ (other.layout.container, ChunkWalker::Container::none);
    // An empty error here is not a success as above; the container none tells the two apart.
    EXPECT_EQ (other.error, "");
}
} // namespace
