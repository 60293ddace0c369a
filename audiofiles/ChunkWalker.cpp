/*
 * Checks a RIFF/RF64 or FORM file's chunk structure and records what the audio readers need.
 * `walk` reads the first 12 bytes, and `containerOf` picks the container from them. A `Walk` then
 * steps from byte 12 over chunk headers only, up to the smaller of the form's own end and the real
 * file size. Along the way it records the format chunk's first bytes and the sample chunk's start,
 * claimed size and present size in its `Result`. The first structural fault sets `error` and
 * returns the layout found so far. `floatSampleBits` later reads only the stored format bytes.
 */
#include "audiofiles/ChunkWalker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ChunkWalker
{
namespace
{
    using u8 = std::uint8_t;
    using u32 = std::uint32_t;
    using u64 = std::uint64_t;

    constexpr std::size_t kHeaderBytes = 8; // a chunk's id and size
    // At most 40 fmt bytes are kept, the size of `Layout::format`; a fmt chunk under 16 bytes is
    // refused.
    constexpr u32 kWavFormatBytes = 40;
    constexpr u32 kWavMinFormatBytes = 16;
    constexpr u32 kAiffFormatBytes = 22; // up to the AIFC compression type
    // A plain AIFF COMM chunk has 18 bytes; an AIFC one needs 22 to include its compression type.
    constexpr u32 kAiffMinFormatBytes = 18;
    constexpr u32 kAiffSoundHeaderBytes = 8; // offset and block size

    // RIFF fields are little-endian: the bytes 01 00 00 00 give 1.
    u32 littleEndian32 (const u8* p)
    {
        return (u32) p[0] | (u32) p[1] << 8 | (u32) p[2] << 16 | (u32) p[3] << 24;
    }
    // FORM fields are big-endian: the bytes 00 00 00 01 give 1.
    u32 bigEndian32 (const u8* p)
    {
        return (u32) p[3] | (u32) p[2] << 8 | (u32) p[1] << 16 | (u32) p[0] << 24;
    }
    u64 littleEndian64 (const u8* p)
    {
        return (u64) littleEndian32 (p) | (u64) littleEndian32 (p + 4) << 32;
    }

    // Compares exactly four bytes, so id must point at four readable bytes.
    bool is (const u8* id, const char* name)
    {
        return std::memcmp (id, name, 4) == 0;
    }

    // Non-printable bytes become '?', so an id from a damaged file prints as plain text in a
    // message.
    std::string quoted (const u8* id)
    {
        std::string text = "'";
        for (int i = 0; i < 4; ++i)
            text += (id[i] >= 0x20 && id[i] < 0x7f) ? (char) id[i] : '?';
        return text + "'";
    }

    /** One walk over one file: the bytes, their real size and what was found so far. */
    class Walk
    {
    public:
        Walk (ByteSource& bytes, u64 size)
            : source (bytes), fileSize (size) {}

        Result wav (const u8* head);
        Result aiff (const u8* head);

    private:
        // Compares by subtraction so offset + size cannot wrap. A short read from the source
        // counts as failure.
        bool read (u64 offset, u8* destination, std::size_t size)
        {
            return offset <= fileSize && size <= fileSize - offset && source.readAt (offset, destination, size) == size;
        }

        // Keeps the layout found so far together with the reason; every caller returns the result
        // at once.
        Result fail (const std::string& reason)
        {
            result.error = reason;
            return result;
        }

        // Callers have already read at least the chunk header at position, so fileSize - position
        // - 8 cannot wrap.
        Result failChunkTooLong (const u8* id, u64 position, u32 size)
        {
            return fail ("chunk " + quoted (id) + " at byte " + std::to_string (position) + " claims " + std::to_string (size) + " bytes, but the file ends " + std::to_string (fileSize - position - kHeaderBytes) + " bytes after its header");
        }

        // Present bytes are the claimed bytes cut at the file's end. For example, start 44,
        // claimed 1000 and fileSize 544 give 500 present; a start at or past the end gives 0.
        void setSamples (u64 start, u64 claimed)
        {
            result.layout.sampleStart = start;
            result.layout.sampleBytesClaimed = claimed;
            result.layout.sampleBytesPresent = start < fileSize ? std::min (claimed, fileSize - start) : 0;
        }

        ByteSource& source;
        const u64 fileSize;
        Result result;
    };

    Result Walk::wav (const u8* head)
    {
        auto& layout = result.layout;
        layout.container = Container::wav;

        if (! is (head + 8, "WAVE"))
            return fail ("a RIFF file of type " + quoted (head + 8) + ", not WAVE");

        const auto rf64 = is (head, "RF64");
        // The form's size field excludes its own id and size, hence + 8. Chunks start after the
        // id, size and form type, at byte 12.
        u64 position = 12, end = (u64) littleEndian32 (head + 4) + 8, rf64SampleBytes = 0;

        if (rf64)
        {
            // The 64-bit sizes come first, in a ds64 chunk right after the form type.
            u8 ds64[kHeaderBytes + 16];

            // The ds64 header is followed by the 64-bit form size and the 64-bit sample size; a
            // ds64 body under 28 bytes is refused.
            if (! read (position, ds64, sizeof (ds64)) || ! is (ds64, "ds64") || littleEndian32 (ds64 + 4) < 28)
                return fail ("an RF64 file without its ds64 chunk");

            const auto size = littleEndian32 (ds64 + 4);

            // The 24-byte read above succeeded, so fileSize - position - 8 does not wrap.
            if (size > fileSize - position - kHeaderBytes)
                return failChunkTooLong (ds64, position, size);

            // The max with 4 keeps the end at 12 or beyond, past the form type.
            end = std::max (littleEndian64 (ds64 + 8), (u64) 4) + 8;
            end = end < 8 ? fileSize : end; // a size near 2^64 wrapped: the file's own end bounds the walk
            rf64SampleBytes = littleEndian64 (ds64 + 16);
            // Moves past ds64 and its pad byte.
            position += kHeaderBytes + size + (size & 1);
        }

        // A form that claims more than the file holds is walked only as far as the file goes.
        end = std::min (end, fileSize);
        bool haveFormat = false, haveSamples = false;

        // Each step moves forward by at least a header's 8 bytes, so the loop ends within the
        // file's size.
        while (position + kHeaderBytes <= end)
        {
            u8 header[kHeaderBytes];

            if (! read (position, header, sizeof (header)))
                return fail ("cannot read the chunk header at byte " + std::to_string (position));

            const auto size = littleEndian32 (header + 4);
            const auto body = position + kHeaderBytes;

            // The data chunk is handled before the overlong check below, so that a file cut inside
            // its samples is accepted rather than refused.
            if (is (header, "data"))
            {
                if (haveSamples)
                    return fail ("more than one data chunk");
                if (! haveFormat)
                    return fail ("the data chunk comes before the fmt chunk");

                haveSamples = true;
                // RF64 keeps the size in ds64; its data chunk's own size field is a placeholder.
                const auto claimed = rf64 ? rf64SampleBytes : (u64) size;
                // Extent is how far to step over the chunk: the ds64 size when it is nonzero,
                // otherwise the chunk's own 32-bit size field.
                const auto extent = rf64 && rf64SampleBytes > 0 ? rf64SampleBytes : (u64) size;
                setSamples (body, claimed);

                // No chunk after a cut sample chunk can be reached, so the walk ends here.
                if (extent > fileSize - body)
                    break; // cut short inside the samples: render what is there

                // Chunks are word-aligned: a size of 3 puts the next chunk at body + 4.
                position = body + extent + (extent & 1);
                continue;
            }

            // Every chunk other than the sample chunk must fit inside the file.
            if (size > fileSize - body)
                return failChunkTooLong (header, position, size);

            if (is (header, "fmt "))
            {
                if (haveFormat)
                    return fail ("more than one fmt chunk");
                if (size < kWavMinFormatBytes)
                    return fail ("a fmt chunk of " + std::to_string (size) + " bytes");

                layout.formatSize = std::min (size, kWavFormatBytes);

                if (! read (body, layout.format.data(), layout.formatSize))
                    return fail ("cannot read the fmt chunk");

                // The encoding tag is the fmt chunk's first two bytes, little-endian.
                const auto encoding = (u32) layout.format[0] | (u32) layout.format[1] << 8;
                constexpr u32 pcm = 1, ieeeFloat = 3, extensible = 0xfffe;

                if (encoding != pcm && encoding != ieeeFloat && encoding != extensible)
                {
                    char code[8];
                    std::snprintf (code, sizeof (code), "0x%04x", (unsigned int) encoding);
                    return fail (std::string ("WAV encoding ") + code + " (PCM and IEEE float are read)");
                }

                // An extensible fmt chunk must hold all 40 bytes, so that its sub-format at bytes
                // 24 to 39 is stored for `floatSampleBits`.
                if (encoding == extensible && size < kWavFormatBytes)
                    return fail ("an extensible fmt chunk of " + std::to_string (size) + " bytes");

                haveFormat = true;
            }

            // Unknown chunks, metadata included, are skipped by their size without being read.
            position = body + size + (size & 1);
        }

        if (! haveFormat)
            return fail ("no fmt chunk");
        if (! haveSamples)
            return fail ("no data chunk");

        return result;
    }

    Result Walk::aiff (const u8* head)
    {
        auto& layout = result.layout;
        layout.container = Container::aiff;
        // AIFC and AIFF are the two form types accepted; layout.aifc records which one it is.
        layout.aifc = is (head + 8, "AIFC");

        if (! layout.aifc && ! is (head + 8, "AIFF"))
            return fail ("a FORM file of type " + quoted (head + 8) + ", not AIFF");

        u64 position = 12;
        // As for RIFF, the form's size plus its 8-byte header, capped at the file's size.
        const auto end = std::min ((u64) bigEndian32 (head + 4) + 8, fileSize);
        bool haveFormat = false, haveSamples = false;

        while (position + kHeaderBytes <= end)
        {
            u8 header[kHeaderBytes];

            if (! read (position, header, sizeof (header)))
                return fail ("cannot read the chunk header at byte " + std::to_string (position));

            const auto size = bigEndian32 (header + 4);
            const auto body = position + kHeaderBytes;

            if (is (header, "SSND"))
            {
                if (haveSamples)
                    return fail ("more than one SSND chunk");
                if (! haveFormat)
                    return fail ("the SSND chunk comes before the COMM chunk");

                u8 fields[kAiffSoundHeaderBytes];

                // The SSND body begins with a 32-bit offset and a 32-bit block size before any
                // sample byte.
                if (size < kAiffSoundHeaderBytes || ! read (body, fields, sizeof (fields)))
                    return fail ("an SSND chunk without its offset and block size");

                const auto offset = bigEndian32 (fields);

                // Size is known to be at least 8 here, so size - 8 does not wrap.
                if (offset > size - kAiffSoundHeaderBytes)
                    return fail ("SSND offset " + std::to_string (offset) + " beyond its chunk of " + std::to_string (size) + " bytes");

                haveSamples = true;
                layout.aiffSoundChunkSize = size;
                layout.aiffBlockSize = bigEndian32 (fields + 4);
                // Samples start after the 8 field bytes and the offset. For example, size 1008
                // with offset 0 gives 1000 sample bytes, starting at body + 8.
                setSamples (body + kAiffSoundHeaderBytes + offset, size - kAiffSoundHeaderBytes - offset);

                // The cut is judged by the chunk's whole size, as the sample bytes lie inside it.
                if (size > fileSize - body)
                    break; // cut short inside the samples: render what is there

                position = body + size + (size & 1);
                continue;
            }

            if (size > fileSize - body)
                return failChunkTooLong (header, position, size);

            if (is (header, "COMM"))
            {
                if (haveFormat)
                    return fail ("more than one COMM chunk");
                // Accepts exactly 18 bytes (AIFF) or 22 and more (AIFC); 19 to 21 bytes would cut
                // the compression type.
                if (size < kAiffMinFormatBytes || (size > kAiffMinFormatBytes && size < kAiffFormatBytes))
                    return fail ("a COMM chunk of " + std::to_string (size) + " bytes");

                layout.formatSize = std::min (size, kAiffFormatBytes);

                if (! read (body, layout.format.data(), layout.formatSize))
                    return fail ("cannot read the COMM chunk");

                haveFormat = true;
            }

            position = body + size + (size & 1);
        }

        if (! haveFormat)
            return fail ("no COMM chunk");
        if (! haveSamples)
            return fail ("no SSND chunk");

        return result;
    }
} // namespace

// Fewer than four bytes name no container.
Container containerOf (const std::uint8_t* firstBytes, std::size_t size)
{
    if (size >= 4 && (is (firstBytes, "RIFF") || is (firstBytes, "RF64")))
        return Container::wav;
    if (size >= 4 && is (firstBytes, "FORM"))
        return Container::aiff;
    return Container::none;
}

Result walk (ByteSource& source, std::uint64_t fileSize)
{
    u8 head[12] {};
    // Reads at most 12 bytes, fewer for a shorter file; head starts zeroed.
    const auto got = source.readAt (0, head, (std::size_t) std::min<u64> (fileSize, sizeof (head)));
    const auto container = containerOf (head, got);
    Walk walk (source, fileSize);

    // Not a RIFF or FORM file: an empty `Result`, with container none and no error.
    if (container == Container::none)
        return {};

    // A recognised container that is shorter than its 12-byte form header is refused with the
    // container set.
    if (got < sizeof (head))
    {
        Result cut;
        cut.layout.container = container;
        cut.error = "the file ends inside its first header";
        return cut;
    }

    return container == Container::wav ? walk.wav (head) : walk.aiff (head);
}

int floatSampleBits (const Layout& layout)
{
    const auto& format = layout.format;

    if (layout.container == Container::wav)
    {
        // Compared with the fmt chunk's bytes 24 to 39; the formatSize check ensures those bytes
        // were read.
        static constexpr std::uint8_t ieeeFloat[] { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        const auto encoding = format[0] | format[1] << 8;
        const auto extensibleFloat = encoding == 0xfffe && layout.formatSize >= 40 && std::memcmp (format.data() + 24, ieeeFloat, sizeof (ieeeFloat)) == 0;
        // Bits per sample are fmt bytes 14 and 15, little-endian: 20 00 gives 32.
        return encoding == 3 || extensibleFloat ? format[14] | format[15] << 8 : 0;
    }

    // The AIFC compression type sits at COMM bytes 18 to 21.
    const auto compressionIs = [&] (const char* type)
    { return std::memcmp (format.data() + 18, type, 4) == 0; };
    const auto isFloat = compressionIs ("fl32") || compressionIs ("FL32") || compressionIs ("fl64") || compressionIs ("FL64");
    // The sample size is COMM bytes 6 and 7, big-endian, and counts only when all 22 bytes,
    // compression type included, were read.
    return layout.aifc && layout.formatSize >= 22 && isFloat ? format[6] << 8 | format[7] : 0;
}
} // namespace ChunkWalker
