#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>

#include <vector>

/** Reads a FLAC file front to back with libFLAC and refuses what it cannot decode
    faithfully: lost sync, damaged frame headers, checksum mismatches, frames unlike the
    stream header, and a stream that ends before (or runs past) the length its header
    claims. The length is what really decodes, counted by a first pass over the whole
    file, so a lying header can neither stretch a render nor pass unnoticed. Samples come
    out exactly as JUCE's FLAC reader gives them (sample / 2^(bits - 1) as float). */
class FlacFileReader final : public juce::AudioFormatReader
{
public:
    /** Checks the whole file; read only when getError() is empty. */
    explicit FlacFileReader (const juce::File& file);
    ~FlacFileReader() override;

    /** Why the file cannot be read faithfully, in a few words; empty when it can. */
    const juce::String& getError() const noexcept { return error; }

    /** Reads forward only: each call starts where the previous one ended. */
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    bool start (bool checkWholeStream);
    bool decodeNextFrame();
    void fail (const juce::String& reason);
    bool takeFrame (unsigned int channels, unsigned int bits, unsigned int rate, int length, const int* const* samples);

    const juce::File file;
    FLAC__StreamDecoder* decoder = nullptr;
    juce::String error;
    bool counting = false;
    juce::int64 claimedLength = 0; // from the header; 0 when it does not say
    juce::int64 decodedLength = 0; // samples decoded so far in this pass
    std::vector<std::vector<int>> frame; // the last decoded frame, per channel, as JUCE stores it
    int frameLength = 0, framePosition = 0;

    JUCE_DECLARE_NON_COPYABLE (FlacFileReader)
};
