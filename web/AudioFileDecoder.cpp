/*
 * Decodes a WAV or AIFF file held in memory into float samples and gives the same one-line
 * refusals as the renderer's input. The constructor runs open, which walks the chunks through
 * MemoryBytes. It refuses unknown containers, damaged chunks, unsupported channel counts, float
 * widths, rates and bit depths, and has readWavFormat or readAiffFormat fill the encoding, byte
 * order, bits and frame size. Open then sets the held and claimed frame counts and the sample
 * start. A refusal leaves its message in refusal, and the constructor then zeroes the channels and
 * frames; otherwise read uses those fields to turn any frame range of the caller's bytes into
 * floats.
 */
#include "web/AudioFileDecoder.h"

#include "audiofiles/ChunkWalker.h"
#include "dsp/SignalPath.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// The framework's readers take integers as 32-bit values and scale them by this (2^-31).
constexpr float kIntegerScale = 1.0f / static_cast<float> (0x7fffffff);

// Lets ChunkWalker read the caller's buffer: a read from past the end gets 0 bytes and one
// crossing the end is cut short, e.g. size 100, offset 96, 8 wanted gives 4.
class MemoryBytes final : public ChunkWalker::ByteSource
{
public:
    MemoryBytes (const u8* data, std::size_t length)
        : bytes (data), size (length) {}

    std::size_t readAt (u64 offset, void* destination, std::size_t wanted) override
    {
        if (offset >= size)
            return 0;

        const auto n = (std::size_t) std::min<u64> (wanted, size - offset);
        std::memcpy (destination, bytes + offset, n);
        return n;
    }

private:
    const u8* bytes;
    std::size_t size;
};

u32 littleEndian32 (const u8* p)
{
    return (u32) p[0] | (u32) p[1] << 8 | (u32) p[2] << 16 | (u32) p[3] << 24;
}
u32 bigEndian32 (const u8* p)
{
    return (u32) p[3] | (u32) p[2] << 8 | (u32) p[1] << 16 | (u32) p[0] << 24;
}
// The framework reads these fields as signed shorts.
short littleEndianShort (const u8* p)
{
    // Going through uint16_t makes the top bit the sign, so bytes ff ff read as -1, as the
    // framework's signed fields do.
    return (short) (std::uint16_t) (p[0] | p[1] << 8);
}
short bigEndianShort (const u8* p)
{
    return (short) (std::uint16_t) (p[0] << 8 | p[1]);
}

/** A number as the framework's String (double, decimals) writes it: with no decimals
    as a stream's default ("%g": "44100", "1.68908e+07"), else in fixed notation. */
std::string number (double value, int decimals)
{
    char text[64];
    if (decimals > 0)
        std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    else
        std::snprintf (text, sizeof (text), "%g", value);
    return text;
}

} // namespace

AudioFileDecoder::AudioFileDecoder (const std::uint8_t* fileBytes, std::size_t fileSize, const std::string& name)
    : bytes (fileBytes), size (fileSize)
{
    open (name);

    // A refused file reports no channels and no frames, so read returns at once for any range.
    if (! refusal.empty())
        numChannels = 0, numFrames = 0;
}

void AudioFileDecoder::open (const std::string& name)
{
    MemoryBytes source (bytes, size);
    const auto walked = ChunkWalker::walk (source, size);
    const auto& layout = walked.layout;

    if (layout.container == ChunkWalker::Container::none)
    {
        const auto startsWith = [this] (const char* magic)
        { return size >= 4 && std::memcmp (bytes, magic, std::strlen (magic)) == 0; };

        // The renderer reads these through libFLAC and libvorbis, which the page does not hold.
        if (startsWith ("fLaC") || startsWith ("ID3") || startsWith ("OggS"))
            refusal = name + ": FLAC and Ogg Vorbis files are not read here yet (WAV and AIFF are)";
        else
            refusal = name + ": unknown or damaged audio format (WAV, AIFF, FLAC and Ogg Vorbis are read)";
        return;
    }

    const auto wav = layout.container == ChunkWalker::Container::wav;
    const std::string kind = wav ? "WAV" : "AIFF";

    if (! walked.error.empty())
    {
        refusal = name + ": damaged " + kind + " file: " + walked.error;
        return;
    }

    const auto& format = layout.format;
    // The count is taken straight from the chunk (little-endian bytes 2..3 for WAV, big-endian
    // 0..1 for AIFF), so a 6-channel file is refused by count before its format is parsed.
    const auto channels = wav ? format[2] | format[3] << 8 : format[0] << 8 | format[1];

    if (channels != 1 && channels != 2)
    {
        refusal = name + " has " + std::to_string (channels) + " channels; only mono and stereo are rendered";
        return;
    }

    // A result of 0 passes this check; any other width but 32 is refused.
    if (const auto bits = ChunkWalker::floatSampleBits (layout); bits != 0 && bits != 32)
    {
        refusal = name + ": " + std::to_string (bits) + "-bit float samples are not supported (float samples are read at 32 bits)";
        return;
    }

    if (! (wav ? readWavFormat (format.data(), layout.formatSize) : readAiffFormat (format.data(), layout.formatSize)))
    {
        refusal = name + ": unsupported or damaged " + kind + " format chunk";
        return;
    }

    if (! SignalPath::isSupportedSampleRate (sampleRate))
    {
        refusal = name + ": sample rate " + number (sampleRate, 0) + " Hz is outside the supported " + number (SignalPath::kMinSampleRate, 0) + " to " + number (SignalPath::kMaxSampleRate, 0) + " Hz";
        return;
    }

    const auto bits = bitsPerSample;

    // bitsPerSample is what the format reader left, which for WAV may be derived from the byte
    // rate, so the width is checked here for both containers.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
    {
        refusal = name + ": " + std::to_string (bits) + "-bit samples are not supported (8, 16, 24 or 32 bits are read)";
        return;
    }

    // What the header promises (unsigned, 64-bit) and what the file holds, which may be less.
    const auto frameBytes = (u64) (numChannels * (int) bits / 8);
    // WAV divides the claimed data bytes by the frame size, e.g. 600000 bytes of stereo 24-bit (6
    // per frame) give 100000 frames; AIFF's frame count is the big-endian word at bytes 2..5 of
    // its format chunk. Only whole frames present count.
    const auto claimed = wav ? layout.sampleBytesClaimed / frameBytes : (u64) bigEndian32 (format.data() + 2);
    const auto present = std::min (claimed, layout.sampleBytesPresent / frameBytes);
    // Capped at the int64 maximum so a huge unsigned claim never turns negative.
    claimedFrames = (std::int64_t) std::min (claimed, (u64) std::numeric_limits<std::int64_t>::max());
    numFrames = (std::int64_t) present;
    sampleStart = layout.sampleStart;

    if (numFrames <= 0)
    {
        refusal = name + ": holds no audio";
        return;
    }

    // A short file still opens; the shortfall is only a message, e.g. 1.50 s held of 3.00 s
    // promised.
    if (numFrames < claimedFrames)
        shortfall = name + " ends after " + number ((double) numFrames / sampleRate, 2) + " s although its header promises " + number ((double) claimedFrames / sampleRate, 2) + " s; rendered what it holds";
}

bool AudioFileDecoder::readWavFormat (const std::uint8_t* format, std::uint32_t formatSize)
{
    // The framework's WAV reader, field by field, with its types.
    const auto tag = (unsigned short) littleEndianShort (format);
    const auto channels = (unsigned int) littleEndianShort (format + 2);
    const auto rate = (int) littleEndian32 (format + 4);
    const auto bytesPerSecond = (int) littleEndian32 (format + 8);
    bitsPerSample = (unsigned int) (int) littleEndianShort (format + 14);

    // The renderer refuses a rate below 1 here, as the framework's reader does further on.
    if (rate <= 0)
        return false;

    // A bits field over 64 is replaced: bytes per frame come from bytes per second over rate, and
    // bits from that per channel, e.g. 176400 at 44100 Hz in stereo gives 4 bytes and 16 bits.
    if (bitsPerSample > 64)
    {
        bytesPerFrame = bytesPerSecond / rate;

        if (channels != 0)
            bitsPerSample = 8 * (unsigned int) bytesPerFrame / channels;
    }
    else
    {
        bytesPerFrame = (int) (channels * bitsPerSample / 8);
    }

    // 8-bit samples are unsigned, wider ones signed, unless the tag below makes them float.
    encoding = bitsPerSample == 8 ? Encoding::unsignedInt : Encoding::signedInt;

    if (tag == 3)
    {
        encoding = Encoding::float32;
    }
    else if (tag == 0xfffe)
    {
        static constexpr u8 guidTail[] { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        static constexpr u8 ambisonic[] { 0x01, 0x00, 0x00, 0x00, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };
        // The sub-format at byte 24 is read only in a chunk of at least 40 bytes: its first word
        // picks float32 (3) or integer (1) when the next twelve bytes match guidTail, and the full
        // ambisonic pattern also passes as integer; anything else zeroes bytesPerFrame.
        const auto* subFormat = format + 24;
        const auto standard = formatSize >= 40 && std::memcmp (subFormat + 4, guidTail, sizeof (guidTail)) == 0;

        if (formatSize < 40)
            bytesPerFrame = 0;
        else if (standard && littleEndian32 (subFormat) == 3)
            encoding = Encoding::float32;
        else if (! (standard && littleEndian32 (subFormat) == 1) && std::memcmp (subFormat, ambisonic, sizeof (ambisonic)) != 0)
            bytesPerFrame = 0;
    }
    else if (tag != 1)
    {
        // Any other tag but 1 gets a zero frame size, which makes the result below false.
        bytesPerFrame = 0;
    }

    numChannels = (int) channels;
    sampleRate = rate;
    littleEndian = true;
    return sampleRate > 0 && numChannels > 0 && bytesPerFrame > 0 && bitsPerSample <= 32;
}

bool AudioFileDecoder::readAiffFormat (const std::uint8_t* format, std::uint32_t formatSize)
{
    // The framework's AIFF reader, field by field, with its types.
    const auto channels = (unsigned int) bigEndianShort (format);
    bitsPerSample = (unsigned int) bigEndianShort (format + 6);
    bytesPerFrame = (int) ((channels * bitsPerSample) >> 3);
    numChannels = (int) channels;
    encoding = Encoding::signedInt;
    littleEndian = false;

    // The rate: an 80-bit extended float whose exponent must give 2^1 to 2^29.
    const auto* rateBytes = format + 8;
    const int exponentHigh = rateBytes[0];

    if ((exponentHigh & 0x80) != 0 || exponentHigh <= 0x3f || exponentHigh > 0x40 || (exponentHigh == 0x40 && rateBytes[1] > 0x1c))
        return false;

    auto rate = bigEndian32 (rateBytes + 2);
    // The 32 mantissa bits from byte 2 shift right by 16414 minus the 16-bit exponent; the check
    // above keeps that shift between 2 and 30, e.g. 44100 Hz stores exponent 16398, so 0xAC440000
    // shifts by 16 to 44100.
    rate >>= (16414 - (int) (std::uint16_t) bigEndianShort (rateBytes));
    sampleRate = (int) rate;

    // Only a chunk longer than 18 bytes carries a compression type: sowt switches to
    // little-endian, fl32 or FL32 to float, NONE and twos keep big-endian integers, anything else
    // is refused.
    if (formatSize > 18)
    {
        const auto compressionIs = [format] (const char* type)
        { return std::memcmp (format + 18, type, 4) == 0; };

        if (compressionIs ("sowt"))
            littleEndian = true;
        else if (compressionIs ("fl32") || compressionIs ("FL32"))
            encoding = Encoding::float32;
        else if (! compressionIs ("NONE") && ! compressionIs ("twos"))
            return false;
    }

    return sampleRate > 0 && numChannels > 0;
}

void AudioFileDecoder::read (float* const* channels, std::int64_t start, int count) const noexcept
{
    // Comparing start with numFrames - count rather than with a sum keeps a huge start from
    // overflowing; on any bad range the arrays are left untouched.
    if (numFrames <= 0 || start < 0 || count <= 0 || start > numFrames - count)
        return;

    // Within what the file holds, checked again so that no read leaves the bytes.
    if ((u64) (start + count) * (u64) bytesPerFrame > size - sampleStart)
    {
        for (int c = 0; c < numChannels; ++c)
            std::fill (channels[c], channels[c] + count, 0.0f);
        return;
    }

    const auto bytesPerSample = (int) bitsPerSample / 8;
    const auto* frame = bytes + sampleStart + (u64) start * (u64) bytesPerFrame;

    for (int i = 0; i < count; ++i, frame += bytesPerFrame)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const auto* p = frame + c * bytesPerSample;
            u32 word = 0; // the sample in the top bits of a 32-bit word

            // Bytes fill the word from the top down, so a little-endian 16-bit sample 34 12
            // becomes 0x12340000.
            for (int b = 0; b < bytesPerSample; ++b)
                word |= (u32) p[littleEndian ? b : bytesPerSample - 1 - b] << (32 - 8 * bytesPerSample + 8 * b);

            if (encoding == Encoding::float32)
            {
                std::memcpy (&channels[c][i], &word, sizeof (float));
                continue;
            }

            // Flipping the top bit centres 8-bit unsigned samples: 0x80 becomes 0.0 and 0x00 about
            // -1.0.
            if (encoding == Encoding::unsignedInt)
                word ^= 0x80000000u;

            // Dividing by 0x7fffffff maps the largest positive word to 1.0.
            channels[c][i] = (float) (std::int32_t) word * kIntegerScale;
        }
    }
}
