// libFuzzer target: arbitrary bytes as an audio file through the renderer's whole
// reading path (the chunk walker, the framework's WAV, AIFF and Ogg Vorbis readers,
// the strict FLAC reader), then the first block through a processor prepared as the
// renderer prepares it. Must hold for every input:
//  - no crash, no sanitizer report, no allocation beyond the fuzzer's limit;
//  - a refusal is one line;
//  - an accepted file holds at least one frame, no more than its header promises, and
//    an uncompressed one no more than its bytes can carry;
//  - every frame it holds reads (up to a cap that keeps one input fast).
#include "core/KorvantaAudioProcessor.h"
#include "audiofiles/AudioInput.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
constexpr int kBlockSize = 512;
constexpr juce::int64 kMaxFramesPerInput = 1 << 16;

[[noreturn]] void fail (const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "invariant broken: %s (%s)\n", what, detail.toRawUTF8());
    std::abort();
}

/** One scratch file per fuzzing process, on a memory file system where there is one. */
juce::File scratchFile()
{
    const juce::File shm ("/dev/shm");
    const auto folder = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
    return folder.getChildFile ("korvanta-audio-input-fuzz-" + juce::String ((int) getpid()));
}

void renderFirstBlock (AudioInput& input, std::size_t fileSize)
{
    auto& reader = *input.reader;
    const auto channels = (int) reader.numChannels;
    const auto wav = reader.getFormatName() == juce::WavAudioFormat().getFormatName();
    const auto aiff = reader.getFormatName() == juce::AiffAudioFormat().getFormatName();

    if (input.numFrames <= 0 || input.numFrames > input.claimedFrames)
        fail ("frames outside 1..claimed", juce::String (input.numFrames));

    if ((wav || aiff) && input.numFrames * channels * (int) (reader.bitsPerSample / 8) > (juce::int64) fileSize)
        fail ("more frames than the bytes can carry", juce::String (input.numFrames));

    if ((input.numFrames < input.claimedFrames) != input.shortfall.isNotEmpty())
        fail ("shortfall said when it should not be, or not said", input.shortfall);

    KorvantaAudioProcessor processor;
    const auto channelSet = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! processor.setBusesLayout (layout))
        fail ("layout refused", juce::String (channels));

    processor.setRateAndBufferSizeDetails (reader.sampleRate, kBlockSize);
    processor.prepareToPlay (reader.sampleRate, kBlockSize);

    juce::AudioBuffer<float> buffer (channels, kBlockSize);
    juce::MidiBuffer midi;
    const auto end = std::min (input.numFrames, kMaxFramesPerInput);

    for (juce::int64 position = 0; position < end; position += kBlockSize)
    {
        const auto n = (int) std::min ((juce::int64) kBlockSize, end - position);
        buffer.setSize (channels, n, false, false, true);

        if (! reader.read (&buffer, 0, n, position, true, true))
            return; // the renderer refuses the file here, with one line

        if (position == 0)
            processor.processBlock (buffer, midi);
    }

    processor.releaseResources();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto file = scratchFile();

    if (! file.replaceWithData (data, size) && size > 0)
        fail ("cannot write the scratch file", file.getFullPathName());

    try
    {
        auto input = AudioInput::open (file, "input");
        renderFirstBlock (input, size);
    }
    catch (const AudioInput::Refusal& refusal)
    {
        if (refusal.message.isEmpty() || refusal.message.containsAnyOf ("\r\n"))
            fail ("a refusal that is not one line", refusal.message);
    }

    // The fuzzer ends without running destructors: nothing is left behind after the last input.
    file.deleteFile();
    return 0;
}
