// libFuzzer target: arbitrary bytes as an audio file, read both by the web page's decoder
// (web/AudioFileDecoder, no framework) and by the renderer's input (AudioInput, the
// framework's readers). Must hold for every input:
//  - no crash, no sanitizer report;
//  - the two refuse the same WAV and AIFF files (RIFF, RF64 or FORM at the start) with
//    the same line; the page refuses every other file (it reads no FLAC or Ogg Vorbis,
//    whose libraries also find their streams after bytes of anything else);
//  - of a file both read: the same channels, rate, length, promised length, shortfall
//    line, and the same samples, bit for bit (the first and the last frames, up to a cap).
#include "audiofiles/AudioInput.h"
#include "audiofiles/ChunkWalker.h"
#include "web/AudioFileDecoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
constexpr int kMaxFramesCompared = 1 << 13;

[[noreturn]] void fail (const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "invariant broken: %s (%s)\n", what, detail.toRawUTF8());
    std::abort();
}

juce::File scratchFile()
{
    const juce::File shm ("/dev/shm");
    const auto folder = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
    return folder.getChildFile ("korvanta-web-decoder-fuzz-" + juce::String ((int) getpid()));
}

/** Frames start to start + n from both readers, compared bit for bit. */
void compareFrames (AudioInput& input, const AudioFileDecoder& decoder, juce::int64 start, int n)
{
    const auto channels = (int) input.reader->numChannels;
    juce::AudioBuffer<float> expected (channels, n), got (channels, n);

    if (! input.reader->read (&expected, 0, n, start, true, true))
        fail ("the renderer's reader failed on a file it opened");

    decoder.read (got.getArrayOfWritePointers(), start, n);

    for (int c = 0; c < channels; ++c)
        if (std::memcmp (expected.getReadPointer (c), got.getReadPointer (c), sizeof (float) * (size_t) n) != 0)
            fail ("different samples", "channel " + juce::String (c) + " from frame " + juce::String (start));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto file = scratchFile();

    // An empty input is an empty file (replaceWithData deletes the file for no bytes).
    if (size > 0 ? ! file.replaceWithData (data, size) : ! (file.deleteFile() && file.create()))
        fail ("cannot write the scratch file", file.getFullPathName());

    const AudioFileDecoder decoder (data, size, "input");
    const auto chunkFile = ChunkWalker::containerOf (data, size) != ChunkWalker::Container::none;

    try
    {
        auto input = AudioInput::open (file, "input");

        if (! chunkFile)
        {
            if (decoder.error().empty())
                fail ("the page read a file that is neither WAV nor AIFF");
        }
        else
        {
            if (! decoder.error().empty())
                fail ("the page refused what the renderer reads", decoder.error());

            if (decoder.getNumChannels() != (int) input.reader->numChannels || decoder.getSampleRate() != input.reader->sampleRate || decoder.getNumFrames() != input.numFrames || decoder.getClaimedFrames() != input.claimedFrames || juce::String (decoder.getShortfall()) != input.shortfall)
                fail ("a different format or length", juce::String (decoder.getNumChannels()) + " channels, " + juce::String (decoder.getSampleRate()) + " Hz, " + juce::String (decoder.getNumFrames()) + " frames");

            const auto n = (int) std::min ((juce::int64) kMaxFramesCompared, input.numFrames);
            compareFrames (input, decoder, 0, n);
            compareFrames (input, decoder, input.numFrames - n, n);
        }
    }
    catch (const AudioInput::Refusal& refusal)
    {
        if (decoder.error().empty())
            fail ("the page read what the renderer refuses", refusal.message);

        if (chunkFile && juce::String (decoder.error()) != refusal.message)
            fail ("a different refusal", juce::String (decoder.error()) + " | " + refusal.message);
    }

    file.deleteFile();
    return 0;
}
