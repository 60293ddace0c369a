/*
 * Reads a FLAC file through libFLAC in two passes. The constructor's first pass decodes every
 * frame with MD5 checking but only counts samples, then compares the count with the stream
 * header's total. Only if every check passes does it set lengthInSamples and restart the decoder
 * for a second pass. In that pass `readSamples` pulls frames one at a time, and `takeFrame` stores
 * each frame. Callback faults go through `fail`, which keeps the first; once an error is set,
 * decoding stops and `readSamples` returns false.
 */
#include "audiofiles/FlacFileReader.h"

#include <algorithm>

namespace
{
// Statuses not listed here are reported as "decode error".
juce::String describe (FLAC__StreamDecoderErrorStatus status)
{
    switch (status)
    {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: return "lost sync";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return "bad frame header";
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "frame checksum mismatch";
        case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: return "unparseable stream";
        default: return "decode error";
    }
}
} // namespace

// The base reader gets no stream: libFLAC opens the file itself by its path.
FlacFileReader::FlacFileReader (const juce::File& fileToRead)
    : juce::AudioFormatReader (nullptr, "FLAC file"),
      file (fileToRead),
      decoder (FLAC__stream_decoder_new())
{
    if (decoder == nullptr)
    {
        fail ("out of memory");
        return;
    }

    // First pass: every frame decoded and checked, only counted.
    counting = true;

    // The first pass checks the MD5 over the whole stream.
    if (! start (true))
        return;

    // Runs until the end of the stream or the first error.
    while (decodeNextFrame())
    {
    }

    // Metadata alone holds no audio, whatever its header and checksum claim: the caller says so.
    if (error.isEmpty() && decodedLength == 0)
        return;

    // Only a stream decoded to its end can be checked against its MD5.
    // `FLAC__stream_decoder_finish` returns false on a mismatch.
    if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM && ! FLAC__stream_decoder_finish (decoder))
        fail ("audio checksum (MD5) mismatch");

    if (error.isNotEmpty())
        return;

    // A total of 0 in STREAMINFO means unknown, so the count is not compared.
    if (claimedLength != 0 && decodedLength != claimedLength)
    {
        fail ("header claims " + juce::String (claimedLength) + " samples, the stream ends after " + juce::String (decodedLength));
        return;
    }

    lengthInSamples = decodedLength;

    // Second pass, the one read: the same frames again, kept one at a time.
    counting = false;
    // Reopens the file without MD5 checking; a failure here is left in error.
    start (false);
}

FlacFileReader::~FlacFileReader()
{
    if (decoder != nullptr)
        FLAC__stream_decoder_delete (decoder);
}

// Resets the counters, opens the file and reads the metadata. The capture-less lambdas become C
// callbacks, with this passed as their client data.
bool FlacFileReader::start (bool checkWholeStream)
{
    static constexpr auto onWrite = [] (const FLAC__StreamDecoder*, const FLAC__Frame* decoded, const FLAC__int32* const buffer[], void* self)
    {
        const auto& header = decoded->header;
        return static_cast<FlacFileReader*> (self)->takeFrame (header.channels, header.bits_per_sample, header.sample_rate, (int) header.blocksize, buffer)
                   ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                   : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    };
    static constexpr auto onMetadata = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* self)
    {
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        auto& reader = *static_cast<FlacFileReader*> (self);
        const auto& info = block->data.stream_info;
        // `takeFrame` compares every later frame against these STREAMINFO fields.
        reader.sampleRate = info.sample_rate;
        reader.numChannels = info.channels;
        reader.bitsPerSample = info.bits_per_sample;
        reader.claimedLength = (juce::int64) info.total_samples;
    };
    static constexpr auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
    {
        auto& reader = *static_cast<FlacFileReader*> (self);
        reader.fail (describe (status) + " after sample " + juce::String (reader.decodedLength));
    };

    // Both passes count from zero.
    decodedLength = 0;
    frameLength = framePosition = 0;
    FLAC__stream_decoder_set_md5_checking (decoder, checkWholeStream);

    if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), onWrite, onMetadata, onError, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        fail ("cannot open the file");
        return false;
    }

    // A failure without a callback error still gets a reason; numChannels of 0 means no STREAMINFO
    // arrived.
    if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder) && error.isEmpty())
        fail ("damaged metadata");
    else if (numChannels == 0 && error.isEmpty())
        fail ("no stream header");

    return error.isEmpty();
}

// Decodes one frame per call. It can return false right after delivering the stream's last frame,
// which is why `readSamples` checks framePosition again.
bool FlacFileReader::decodeNextFrame()
{
    if (error.isNotEmpty() || FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
        return false;

    if (! FLAC__stream_decoder_process_single (decoder) && error.isEmpty())
        fail ("decoding stopped after sample " + juce::String (decodedLength));

    return error.isEmpty() && FLAC__stream_decoder_get_state (decoder) != FLAC__STREAM_DECODER_END_OF_STREAM;
}

void FlacFileReader::fail (const juce::String& reason)
{
    if (error.isEmpty()) // the first fault is the one worth reporting
        error = reason;
}

// Returning false makes the write callback abort decoding.
bool FlacFileReader::takeFrame (unsigned int channels, unsigned int bits, unsigned int rate, int length, const int* const* samples)
{
    if (error.isNotEmpty()) // libFLAC may still hand over a damaged frame (as silence)
        return false;

    if (channels != numChannels || bits != bitsPerSample || rate != (unsigned int) sampleRate)
    {
        fail ("a frame's format differs from the stream header after sample " + juce::String (decodedLength));
        return false;
    }

    // For example, claimed 1000, decoded 900 and a frame of 200 give 1100, so the frame is
    // refused.
    if (claimedLength != 0 && decodedLength + length > claimedLength)
    {
        fail ("the stream holds more samples than its header claims (" + juce::String (claimedLength) + ")");
        return false;
    }

    decodedLength += length;

    if (counting)
        return true;

    // As JUCE's reader stores them: shifted to the top of a 32-bit int (unsigned, so the shift is defined).
    const auto shift = 32 - (int) bitsPerSample;
    // The frame buffers are reused from frame to frame, only resized.
    frame.resize (numChannels);

    for (unsigned int c = 0; c < numChannels; ++c)
    {
        frame[c].resize ((size_t) length);

        for (int i = 0; i < length; ++i)
            frame[c][(size_t) i] = (int) ((juce::uint32) samples[c][i] << shift);
    }

    frameLength = length;
    framePosition = 0;
    return true;
}

bool FlacFileReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    // Reads must continue where the last one ended. The next unread sample is decodedLength minus
    // what remains of the frame: 8192 - (4096 - 1000) = 5096.
    if (error.isNotEmpty() || startSampleInFile != decodedLength - (frameLength - framePosition))
        return false;

    for (int done = 0; done < numSamples;)
    {
        // Stops only if no new frame arrived; `takeFrame` resets framePosition to 0 when it does.
        if (framePosition == frameLength && ! decodeNextFrame() && framePosition == frameLength)
            return false; // the stream ended or broke before the samples asked for

        const auto n = std::min (numSamples - done, frameLength - framePosition);

        // Copies only the channels both sides have; null destinations are skipped and extra
        // destination channels are left untouched.
        for (int c = 0; c < std::min (numDestChannels, (int) numChannels); ++c)
            if (destChannels[c] != nullptr)
                std::copy_n (frame[(size_t) c].data() + framePosition, n, destChannels[c] + startOffsetInDestBuffer + done);

        framePosition += n;
        done += n;
    }

    return true;
}
