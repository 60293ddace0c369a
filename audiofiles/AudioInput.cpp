#include "audiofiles/AudioInput.h"

#include "audiofiles/ChunkWalker.h"
#include "audiofiles/FlacFileReader.h"
#include "core/FileAccess.h"
#include "dsp/SignalPath.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

namespace
{
// A Vorbis audio packet of one byte at least decodes to at most half the longest block (8192).
constexpr juce::int64 kMaxVorbisFramesPerByte = 4096;

AudioInput::Refusal fileError (const juce::String& message)
{
    return { message };
}

class FileBytes final : public ChunkWalker::ByteSource
{
public:
    explicit FileBytes (juce::FileInputStream& fileStream)
        : stream (fileStream) {}

    std::size_t readAt (std::uint64_t offset, void* destination, std::size_t size) override
    {
        if (! stream.setPosition ((juce::int64) offset))
            return 0;

        const auto got = stream.read (destination, (int) size);
        return got > 0 ? (std::size_t) got : 0;
    }

private:
    juce::FileInputStream& stream;
};

/** What the framework's WAV or AIFF reader is given: a header written from the walker's
    layout (the format chunk's first bytes and the sample chunk's header, nothing else),
    followed by the file's sample bytes, as many as the file holds. The readers decode
    the samples exactly as from the whole file and never see a metadata chunk. */
class SplicedStream final : public juce::InputStream
{
public:
    SplicedStream (juce::MemoryBlock headerBytes, std::unique_ptr<juce::FileInputStream> fileStream,
                   juce::int64 sampleStartInFile, juce::int64 sampleBytes)
        : header (std::move (headerBytes)),
          file (std::move (fileStream)),
          sampleStart (sampleStartInFile),
          total ((juce::int64) header.getSize() + sampleBytes)
    {
    }

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, total, newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*> (destination);
        const auto headerSize = (juce::int64) header.getSize();
        int done = 0;

        if (maxBytes > 0 && position < headerSize)
        {
            const auto n = (int) std::min ((juce::int64) maxBytes, headerSize - position);
            std::memcpy (out, static_cast<const char*> (header.getData()) + position, (size_t) n);
            done += n;
            position += n;
        }

        if (done < maxBytes && position < total)
        {
            const auto n = (int) std::min ((juce::int64) (maxBytes - done), total - position);

            if (! file->setPosition (sampleStart + position - headerSize))
                return done;

            const auto got = file->read (out + done, n);

            if (got > 0)
            {
                done += got;
                position += got;
            }
        }

        return done;
    }

private:
    const juce::MemoryBlock header;
    const std::unique_ptr<juce::FileInputStream> file;
    const juce::int64 sampleStart, total;
    juce::int64 position = 0;
};

juce::MemoryBlock wavHeader (const ChunkWalker::Layout& layout)
{
    juce::MemoryOutputStream out;
    const auto formatBytes = (juce::int64) layout.formatSize + (layout.formatSize & 1);
    // Capped well below the int64 range, so that the sizes below cannot overflow.
    const auto claimed = (juce::int64) std::min (layout.sampleBytesClaimed, (std::uint64_t) std::numeric_limits<juce::int64>::max() / 2);
    const auto riffSize = 4 + 8 + formatBytes + 8 + claimed;
    const auto rf64 = claimed > 0xffffffffLL;

    out.write (rf64 ? "RF64" : "RIFF", 4);
    out.writeInt ((int) (juce::uint32) std::min (riffSize, (juce::int64) 0xffffffffLL));
    out.write ("WAVE", 4);

    if (rf64)
    {
        out.write ("ds64", 4);
        out.writeInt (28);
        out.writeInt64 (riffSize);
        out.writeInt64 (claimed);
        out.writeInt64 (0); // sample count: not used by the reader
        out.writeInt (0); // table length
    }

    out.write ("fmt ", 4);
    out.writeInt ((int) layout.formatSize);
    out.write (layout.format.data(), layout.formatSize);
    out.writeRepeatedByte (0, (size_t) (formatBytes - layout.formatSize));
    out.write ("data", 4);
    out.writeInt (rf64 ? -1 : (int) (juce::uint32) claimed);
    return out.getMemoryBlock();
}

juce::MemoryBlock aiffHeader (const ChunkWalker::Layout& layout)
{
    juce::MemoryOutputStream out;
    const auto formSize = 4 + 8 + (juce::int64) layout.formatSize + 8 + (juce::int64) layout.aiffSoundChunkSize;

    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) std::min (formSize, (juce::int64) 0x7fffffff)); // the reader takes it as signed
    out.write (layout.aifc ? "AIFC" : "AIFF", 4);
    out.write ("COMM", 4);
    out.writeIntBigEndian ((int) layout.formatSize);
    out.write (layout.format.data(), layout.formatSize);
    // The chunk's own size, so the reader computes the same length as from the file;
    // offset 0, since the samples follow right after the block size.
    out.write ("SSND", 4);
    out.writeIntBigEndian ((int) layout.aiffSoundChunkSize);
    out.writeIntBigEndian (0);
    out.writeIntBigEndian ((int) layout.aiffBlockSize);
    return out.getMemoryBlock();
}

/** What a WAV or AIFF header promises and what the file holds of its samples. */
struct SampleExtent
{
    juce::uint64 claimedBytes = 0, presentBytes = 0;
    std::optional<juce::uint32> aiffClaimedFrames; // AIFF: the COMM chunk's frame count, unsigned
};

/** A WAV or AIFF file through the walker and then the framework's reader, or nothing
    when the file is neither. Fills extent from the walker's layout. */
std::unique_ptr<juce::AudioFormatReader> openChunkFile (const juce::File& file, const juce::String& name, std::optional<SampleExtent>& extent)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen())
        throw fileError ("cannot read " + name + ": permission denied or unreadable");

    FileBytes bytes (*stream);
    const auto walked = ChunkWalker::walk (bytes, (std::uint64_t) stream->getTotalLength());
    const auto& layout = walked.layout;

    if (layout.container == ChunkWalker::Container::none)
        return {};

    const auto wav = layout.container == ChunkWalker::Container::wav;

    if (! walked.error.empty())
        throw fileError (name + ": damaged " + (wav ? "WAV" : "AIFF") + " file: " + juce::String (walked.error));

    // Checked before the framework's reader sees them: a WAV reader fills its channel
    // layout one channel at a time, past the names its channel types have.
    const auto& format = layout.format;
    const auto channels = wav ? format[2] | format[3] << 8 : format[0] << 8 | format[1];

    if (channels != 1 && channels != 2)
        throw fileError (name + " has " + juce::String (channels) + " channels; only mono and stereo are rendered");

    // The framework's readers would take integers as the bit patterns of floats.
    if (const auto bits = ChunkWalker::floatSampleBits (layout); bits != 0 && bits != 32)
        throw fileError (name + ": " + juce::String (bits) + "-bit float samples are not supported (float samples are read at 32 bits)");

    // The framework's WAV reader takes the rate field as a signed int and, for a sample
    // width beyond 64 bits, divides by it: -1 traps (INT_MIN / -1). A rate beyond the int
    // range is refused as that reader refuses every rate below 1.
    if (wav && (format[7] & 0x80) != 0)
        throw fileError (name + ": unsupported or damaged WAV format chunk");

    extent = SampleExtent { layout.sampleBytesClaimed, layout.sampleBytesPresent,
                            std::nullopt };
    if (! wav)
        extent->aiffClaimedFrames = (juce::uint32) format[2] << 24 | (juce::uint32) format[3] << 16 | (juce::uint32) format[4] << 8 | format[5];
    auto spliced = std::make_unique<SplicedStream> (wav ? wavHeader (layout) : aiffHeader (layout), std::move (stream),
                                                    (juce::int64) layout.sampleStart, (juce::int64) layout.sampleBytesPresent);
    std::unique_ptr<juce::AudioFormatReader> reader (wav ? juce::WavAudioFormat().createReaderFor (spliced.release(), true)
                                                         : juce::AiffAudioFormat().createReaderFor (spliced.release(), true));

    if (reader == nullptr)
        throw fileError (name + ": unsupported or damaged " + (wav ? "WAV" : "AIFF") + " format chunk");

    return reader;
}

/** Refuses an Ogg Vorbis file whose chained streams differ in format (the framework's
    reader copies as many channels as the first stream has from every later one) or
    whose length is beyond what its size can hold. */
void checkOggVorbis (const juce::File& file, const juce::String& name, const juce::AudioFormatReader& reader)
{
    // Through a stream of ours, not a C file, so that any file name opens on every platform.
    juce::FileInputStream stream (file);
    ov_callbacks callbacks {};
    callbacks.read_func = [] (void* destination, size_t size, size_t count, void* source) -> size_t
    {
        const auto bytes = std::min (size * count, (size_t) std::numeric_limits<int>::max());
        const auto got = size > 0 ? static_cast<juce::InputStream*> (source)->read (destination, (int) bytes) : 0;
        return got > 0 ? (size_t) got / size : 0;
    };
    callbacks.seek_func = [] (void* source, ogg_int64_t offset, int whence)
    {
        auto& in = *static_cast<juce::InputStream*> (source);
        const auto base = whence == SEEK_CUR ? in.getPosition() : whence == SEEK_END ? in.getTotalLength()
                                                                                     : 0;
        return in.setPosition (base + offset) ? 0 : -1;
    };
    callbacks.tell_func = [] (void* source)
    { return (long) static_cast<juce::InputStream*> (source)->getPosition(); };

    OggVorbis_File vorbis;

    if (stream.failedToOpen() || ov_open_callbacks (&stream, &vorbis, nullptr, 0, callbacks) != 0)
        throw fileError (name + ": damaged Ogg Vorbis file");

    const std::unique_ptr<OggVorbis_File, decltype (&ov_clear)> closer (&vorbis, &ov_clear);
    const auto describeStream = [&vorbis] (int link)
    {
        const auto* info = ov_info (&vorbis, link);
        return juce::String (info->channels) + (info->channels == 1 ? " channel at " : " channels at ") + juce::String (info->rate) + " Hz";
    };

    const auto links = ov_streams (&vorbis);

    for (int link = 1; link < links; ++link)
    {
        const auto* first = ov_info (&vorbis, 0);
        const auto* info = ov_info (&vorbis, link);

        if (first == nullptr || info == nullptr)
            throw fileError (name + ": damaged Ogg Vorbis file");

        if (info->channels != first->channels || info->rate != first->rate)
            throw fileError (name + " chains Ogg Vorbis streams of different formats (stream " + juce::String (link + 1) + " of " + juce::String (links) + ": " + describeStream (link) + ", stream 1: " + describeStream (0) + "); render each stream as a file of its own");
    }

    const auto total = (juce::int64) ov_pcm_total (&vorbis, -1);

    if (total < 0 || total != reader.lengthInSamples || total > kMaxVorbisFramesPerByte * file.getSize())
        throw fileError (name + ": damaged Ogg Vorbis file: its length of " + juce::String (total) + " samples cannot be right for " + juce::String (file.getSize()) + " bytes");
}
} // namespace

AudioInput AudioInput::open (const juce::File& file, const juce::String& name)
{
    // Checked before anything opens it: opening a FIFO waits for a writer.
    if (const auto why = FileAccess::whyNotRegularFile (file); why.isNotEmpty())
        throw fileError ("cannot read " + name + ": " + why);

    AudioInput input;
    std::optional<SampleExtent> extent; // a WAV or AIFF file's, from its chunks
    input.reader = openChunkFile (file, name, extent);

    if (input.reader == nullptr)
    {
        auto stream = file.createInputStream();

        if (stream == nullptr)
            throw fileError ("cannot read " + name + ": permission denied or unreadable");

        juce::AudioFormatManager formats;
        formats.registerFormat (new juce::FlacAudioFormat(), true);
        formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
        input.reader.reset (formats.createReaderFor (std::move (stream)));

        if (input.reader == nullptr)
            throw fileError (name + ": unknown or damaged audio format (WAV, AIFF, FLAC and Ogg Vorbis are read)");

        // The framework's FLAC reader hides damage (it fills silence) and trusts the header's length: ours refuses both.
        if (input.reader->getFormatName() == juce::FlacAudioFormat().getFormatName())
        {
            auto flac = std::make_unique<FlacFileReader> (file);

            if (flac->getError().isNotEmpty())
                throw fileError (name + ": damaged FLAC file: " + flac->getError());

            input.reader = std::move (flac);
        }
        else
        {
            checkOggVorbis (file, name, *input.reader);
        }
    }

    auto& reader = *input.reader;

    if (reader.numChannels != 1 && reader.numChannels != 2)
        throw fileError (name + " has " + juce::String (reader.numChannels) + " channels; only mono and stereo are rendered");

    if (! SignalPath::isSupportedSampleRate (reader.sampleRate))
        throw fileError (name + ": sample rate " + juce::String (reader.sampleRate) + " Hz is outside the supported " + juce::String (SignalPath::kMinSampleRate) + " to " + juce::String (SignalPath::kMaxSampleRate) + " Hz");

    input.claimedFrames = input.numFrames = reader.lengthInSamples;

    if (extent)
    {
        const auto bits = reader.bitsPerSample;

        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            throw fileError (name + ": " + juce::String (bits) + "-bit samples are not supported (8, 16, 24 or 32 bits are read)");

        // What the header promises, unsigned and 64-bit where the framework's readers take a
        // signed field; and what the file really holds, which may be less.
        const auto bytesPerFrame = (juce::uint64) (reader.numChannels * bits / 8);
        const auto claimed = extent->aiffClaimedFrames ? (juce::uint64) *extent->aiffClaimedFrames
                                                       : extent->claimedBytes / bytesPerFrame;
        const auto present = std::min (claimed, extent->presentBytes / bytesPerFrame);
        input.claimedFrames = (juce::int64) std::min (claimed, (juce::uint64) std::numeric_limits<juce::int64>::max());
        input.numFrames = (juce::int64) present;
        reader.lengthInSamples = input.numFrames; // the reader reads what is there, no more
    }

    if (input.numFrames <= 0)
        throw fileError (name + ": holds no audio");

    if (input.numFrames < input.claimedFrames)
        input.shortfall = name + " ends after " + juce::String ((double) input.numFrames / reader.sampleRate, 2) + " s although its header promises " + juce::String ((double) input.claimedFrames / reader.sampleRate, 2) + " s; rendered what it holds";

    return input;
}
