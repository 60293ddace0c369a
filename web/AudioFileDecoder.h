#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/** A WAV or AIFF file held in memory, read into the very samples korvanta-render's
    input gives (audiofiles/AudioInput: the chunk walker, then the framework's WAV and
    AIFF readers), with the same one-line refusals, without the framework.

    The chunk structure is checked by ChunkWalker, as for the renderer; the format chunk
    is then read field by field as the framework's readers read it (signed 16-bit
    fields, the AIFF rate's exponent limits, the extensible sub-formats), and samples
    become floats as they do there: integers widened to 32 bits, scaled by 2^-31; float
    samples bit for bit. Time and memory stay bounded by the file's size; the bytes are
    the caller's and must outlive the decoder. */
class AudioFileDecoder
{
public:
    /** Opens the bytes of a file, called name in messages; error() says why not. */
    AudioFileDecoder (const std::uint8_t* bytes, std::size_t size, const std::string& name);

    /** Empty when the file is read; else the renderer's one-line refusal. */
    const std::string& error() const noexcept { return refusal; }

    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }
    std::int64_t getNumFrames() const noexcept { return numFrames; } // what the file holds: what is rendered
    std::int64_t getClaimedFrames() const noexcept { return claimedFrames; } // what its header promises
    /** One line when the file holds less than its header promises, else empty. */
    const std::string& getShortfall() const noexcept { return shortfall; }

    /** Frames start to start + count (within getNumFrames) into one array per channel. */
    void read (float* const* channels, std::int64_t start, int count) const noexcept;

private:
    enum class Encoding
    {
        unsignedInt, // WAV 8-bit
        signedInt,
        float32
    };

    void open (const std::string& name);
    bool readWavFormat (const std::uint8_t* format, std::uint32_t formatSize);
    bool readAiffFormat (const std::uint8_t* format, std::uint32_t formatSize);

    const std::uint8_t* bytes;
    std::size_t size;
    std::string refusal, shortfall;

    int numChannels = 0;
    double sampleRate = 0.0;
    std::int64_t numFrames = 0, claimedFrames = 0;

    // As the framework's reader holds them.
    unsigned int bitsPerSample = 0;
    int bytesPerFrame = 0;
    Encoding encoding = Encoding::signedInt;
    bool littleEndian = true;
    std::uint64_t sampleStart = 0;
};
