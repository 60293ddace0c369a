// korvanta-render, run as a program on real audio files in a temporary folder:
// its output equals the processor run in-process after the warm-up a host gives it,
// block sizes do not change it, saved settings come back, bad input fails with one
// line and leaves no file, and the demo writes its three files.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include "model/FactoryPresets.h"
#include "core/KorvantaAudioProcessor.h"
#include "model/ParameterTable.h"
#include "tests/support/FolderContents.h"
#include "tests/support/RenderTool.h"

#include <cmath>
#include <csignal>
#include <functional>
#include <map>
#include <spawn.h>
#include <sys/wait.h>

// The process environment, handed to posix_spawn so a spawned tool sees XDG_CONFIG_HOME as SetUp
// sets it.
extern char** environ;

namespace
{
// Every file written here, and every in-process reference run, uses this rate.
constexpr double kRate = 48000.0;

using korvanta::test::filesIn;
using korvanta::test::renderTool;
using korvanta::test::RunResult;

/** A loud three-band test signal that never comes near silence, so the crossover
    states never snap to zero and any block size must give the same samples. */
juce::AudioBuffer<float> testSignal (int numChannels, int numFrames)
{
    juce::AudioBuffer<float> buffer (numChannels, numFrames);
    constexpr double twoPi = 6.283185307179586;

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numFrames; ++i)
        {
            // The phase offsets by channel index make the channels of a stereo buffer differ from
            // each other.
            const auto t = (double) i / kRate;
            const auto swell = 0.6 + 0.4 * std::sin (twoPi * 3.0 * t + c);
            // A 3 Hz swell between 0.2 and 1.0 scales tones at 90, 900 and 6000 Hz weighted 0.45,
            // 0.3 and 0.2, plus an offset of 0.05; the peak is at most 1.0 × 0.95 + 0.05 = 1.0.
            buffer.setSample (c, i, (float) (swell * (0.45 * std::sin (twoPi * 90.0 * t) + 0.3 * std::sin (twoPi * 900.0 * t + 1.0 + c) + 0.2 * std::sin (twoPi * 6000.0 * t + 2.0)) + 0.05));
        }

    return buffer;
}

void writeWav (const juce::AudioBuffer<float>& buffer, const juce::File& file)
{
    // The old file is removed first, because JUCE's file output stream writes after any existing
    // contents instead of replacing them.
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), kRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer now owns and deletes the stream, so the unique_ptr gives it up; this comes only
    // after the writer exists, so a failed create still frees the stream.
    stream.release();
    // The writer is destroyed at the end of the function, and that completes the file.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

// What a reader reports about a file, together with its samples as float.
struct AudioFile
{
    juce::String formatName;
    unsigned int bitsPerSample = 0;
    bool floatingPoint = false;
    double sampleRate = 0.0;
    juce::AudioBuffer<float> samples;
};

AudioFile readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // createReaderFor gives null for a missing file or one no registered format recognises.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    AudioFile result;

    // On failure the result has no samples and an empty format name, so the caller's checks fail
    // on those fields rather than crashing.
    if (reader == nullptr)
        return result;

    result.formatName = reader->getFormatName();
    result.bitsPerSample = reader->bitsPerSample;
    result.floatingPoint = reader->usesFloatingPointData;
    result.sampleRate = reader->sampleRate;
    result.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return result;
}

/** The reference: the processor driven in-process, the way a host drives it, after
    running on silence for silenceFirst samples (a host's time before playback). */
juce::AudioBuffer<float> processInProcess (const juce::AudioBuffer<float>& input, int blockSize,
                                           const std::function<void (KorvantaAudioProcessor&)>& configure,
                                           int silenceFirst = (int) kRate)
{
    KorvantaAudioProcessor processor;
    // configure runs on the fresh processor before the layout is set and the processor is
    // prepared.
    configure (processor);

    // One channel gives a mono layout; any other count is set up as stereo.
    const auto set = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (processor.setBusesLayout (layout));
    // blockSize is the largest block announced here, and the loop below never passes a bigger one.
    processor.prepareToPlay (kRate, blockSize);
    // As a host does, the output is taken as many samples later as the processor reports.
    const auto latency = processor.getLatencySamples();

    // The buffer holds silenceFirst zeros, then the input, then latency more zeros so the delayed
    // tail still comes out; for a 9000-frame input with the default one second that is 57000
    // frames plus the latency.
    juce::AudioBuffer<float> output (input.getNumChannels(), silenceFirst + input.getNumSamples() + latency);
    output.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
        output.copyFrom (c, silenceFirst, input, c, 0, input.getNumSamples());
    juce::MidiBuffer midi;

    // Processing happens in place, block by block, with a shorter last block: 57000 frames in
    // blocks of 512 are 111 full blocks and one of 168.
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const auto n = std::min (blockSize, output.getNumSamples() - start);
        // This buffer refers to the output's own memory from start onwards without copying, so
        // processBlock writes straight back into output.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        processor.processBlock (block, midi);
    }

    processor.releaseResources();
    juce::AudioBuffer<float> afterSilence (input.getNumChannels(), input.getNumSamples());
    for (int c = 0; c < input.getNumChannels(); ++c)
        afterSilence.copyFrom (c, 0, output, c, silenceFirst + latency, input.getNumSamples());
    return afterSilence;
}

/** A PCM WAV file as bytes: a header that claims dataBytes of samples, then
    actualBytes of a ramp, so a header can lie about what follows. */
juce::MemoryBlock wavBytes (int channels, int bits, juce::uint32 rate, juce::uint32 dataBytes, int actualBytes)
{
    juce::MemoryOutputStream out;
    // Bytes per frame: 2 channels of 16 bits give 4.
    const auto blockAlign = channels * bits / 8;
    out.write ("RIFF", 4);
    // The RIFF size counts the data plus the 36 header bytes after this field; a claim of
    // 0xFFFFFFF0 would overflow 32 bits by 36, so it is held at 0xFFFFFFFF.
    out.writeInt ((int) std::min<juce::uint64> ((juce::uint64) dataBytes + 36, 0xffffffffu));
    out.write ("WAVEfmt ", 8);
    // A 16-byte fmt chunk with format tag 1, plain PCM.
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    // Bytes per second, rate times frame size: 48000 × 4 = 192000 for 16-bit stereo.
    out.writeInt ((int) rate * blockAlign);
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    // The claimed size can differ from the bytes written after it, which is how a header is made
    // to promise more or less than the file holds.
    out.writeInt ((int) dataBytes);
    for (int i = 0; i < actualBytes; ++i)
        out.writeByte ((char) (i * 7));
    return out.getMemoryBlock();
}

/** buffer as a FLAC file of 16 or 24 bits, written by JUCE's writer. */
juce::MemoryBlock flacBytes (const juce::AudioBuffer<float>& buffer, int bits)
{
    juce::MemoryBlock bytes;
    {
        juce::FlacAudioFormat flac;
        // The stream writes into bytes; false means it starts the block afresh rather than
        // appending to its contents.
        auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (stream.get(), kRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        // On failure the expectation has already been flagged, and an empty block comes back.
        if (writer == nullptr)
            return {};
        // The writer now owns the stream and deletes it when it is destroyed.
        stream.release();
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    } // the writer completes the stream header when it closes
    return bytes;
}

/** Rewrites the total sample count in a FLAC file's stream header (0: "not known"). */
void setFlacTotalSamples (juce::MemoryBlock& flac, juce::uint64 total)
{
    // After "fLaC" and the 4-byte block header: 10 bytes of block and frame sizes, 20 bits
    // of rate, 3 of channels, 5 of bit depth, then the 36-bit total from the low half of byte 13.
    auto* streamInfo = static_cast<juce::uint8*> (flac.getData()) + 8;
    // Byte 13's high nibble belongs to the bit depth and is kept; its low nibble takes bits 32 to
    // 35 of the total, and bytes 14 to 17 take the low 32 bits big-endian, so a total of 1000
    // gives a low nibble of 0 and bytes 0, 0, 3, 232.
    streamInfo[13] = (juce::uint8) ((streamInfo[13] & 0xf0) | ((total >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        streamInfo[14 + i] = (juce::uint8) (total >> (24 - 8 * i));
}

/** Index of the first differing sample, or -1 when both buffers hold the same bits. */
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Buffers of different shapes count as differing at sample 0, so -1 cannot come from them.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 0;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return i;

    return -1;
}

class RenderToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test needs the built tool; its full path is printed when it is missing.
        ASSERT_TRUE (renderTool().existsAsFile()) << renderTool().getFullPathName();
        // getNonexistentChildFile adds a suffix when the name is taken, so each test starts with
        // an empty folder of its own.
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("korvanta-render-test", "", false);
        ASSERT_TRUE (dir.createDirectory());
        // The tool's user presets live here, never in the real configuration of whoever runs the tests.
        setenv ("XDG_CONFIG_HOME", configHome().getFullPathName().toRawUTF8(), 1);
    }

    // Removing the whole folder also removes the config folder and any user presets saved during
    // the test.
    void TearDown() override { dir.deleteRecursively(); }

    juce::File configHome() const { return dir.getChildFile ("config"); }
    // Where the tool keeps user presets under the config folder that SetUp points XDG_CONFIG_HOME
    // at.
    juce::File userPresets() const { return configHome().getChildFile ("Korvanta/Presets"); }

    RunResult run (const juce::StringArray& args) const
    {
        // The tool's full path comes first, then the test's own arguments.
        juce::StringArray command { renderTool().getFullPathName() };
        command.addArray (args);
        return korvanta::test::runCommand (command, 60000);
    }

    // Full paths, since the tool gets them as arguments.
    juce::String path (const juce::String& name) const { return dir.getChildFile (name).getFullPathName(); }

    juce::File dir;
};

//==============================================================================
TEST_F (RenderToolTest, OutputEqualsTheProcessorInProcess)
{
    struct Case
    {
        const char* name;
        int channels;
        juce::StringArray args;
        std::function<void (KorvantaAudioProcessor&)> configure;
    };

    // Makes a configure step that sets one parameter, found by name, to a normalised value,
    // mirroring what --set does in the tool.
    const auto set = [] (const char* name, float value)
    {
        return [=] (KorvantaAudioProcessor& p)
        { p.parameter (ParameterTable::indexOf (name)).setValue (value); };
    };

    const Case cases[] {
        { "stereo defaults", 2, {}, [] (KorvantaAudioProcessor&) {} },
        { "mono defaults", 1, {}, [] (KorvantaAudioProcessor&) {} },
        { "stereo settings", 2, { "--set", "Drive=0.8", "--set", "MidThreshold=0.3", "--set", "Tape=0" }, [&] (KorvantaAudioProcessor& p)
          {
              set ("Drive", 0.8f) (p);
              set ("MidThreshold", 0.3f) (p);
              set ("Tape", 0.0f) (p);
          } },
        { "treble solo", 2, { "--set", "Shape=0", "--solo", "treble" }, [&] (KorvantaAudioProcessor& p)
          {
              set ("Shape", 0.0f) (p);
              // --solo treble corresponds to band 2, as the options parser maps it.
              p.setBandSolo (2, true);
          } },
        { "preset, then --set", 2, { "--set", "Drive=0.2", "--preset", "BROADCAST loud" }, [&] (KorvantaAudioProcessor& p)
          {
              for (int i = 0; i < ParameterTable::kNumParameters; ++i)
                  p.parameter (i).setValue (FactoryPresets::find ("Broadcast Loud")->values[(size_t) i]);
              set ("Drive", 0.2f) (p);
          } },
        { "high quality", 2, { "--quality", "high" }, [] (KorvantaAudioProcessor& p)
          { p.setQuality (Quality::high); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // 9000 frames is not a multiple of 512, so the last block of each render is a short one.
        const auto input = testSignal (c.channels, 9000);
        writeWav (input, dir.getChildFile ("in.wav"));

        auto args = c.args;
        // --quiet and the two files come after the case's own options.
        args.addArray ({ "--quiet", path ("in.wav"), path ("out.wav") });
        const auto result = run (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (result.output, "") << "--quiet prints nothing, and no progress bar goes to a pipe";

        const auto written = readAudio (dir.getChildFile ("out.wav"));
        EXPECT_EQ (written.formatName, "WAV file");
        // A .wav output is written as 32-bit float.
        EXPECT_EQ (written.bitsPerSample, 32u);
        EXPECT_TRUE (written.floatingPoint);
        EXPECT_EQ (written.sampleRate, kRate);
        EXPECT_EQ (written.samples.getNumChannels(), c.channels);

        // The reference uses blocks of 512 and one second of silence first, the tool's default
        // block size and warm-up.
        const auto expected = processInProcess (input, 512, c.configure);
        EXPECT_EQ (firstDifference (written.samples, expected), -1);
        // Guards against a render that only copies its input through.
        EXPECT_NE (firstDifference (written.samples, input), -1) << "the render must change the signal";
    }
}

TEST_F (RenderToolTest, TheHighModeLinesUpWithTheVintageMode)
{
    // Noise below about 3 kHz through a nearly linear setting (no Drive, no Tape, no
    // compression), in both modes: the high mode's filters delay the audio by what it
    // reports, which the renderer takes off, so the two renders agree best at no lag (the
    // band split's own phase is the same in both), and each is as long as the input.
    juce::AudioBuffer<float> input (1, 24000);
    // A fixed seed gives the same noise on every run.
    juce::Random random (3);
    float low = 0.0f, lower = 0.0f;
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        // Two one-pole low-pass stages, each moving 30% of the way to its input every sample, keep
        // the noise mostly below about 3 kHz.
        low += 0.3f * (random.nextFloat() * 2.0f - 1.0f - low);
        lower += 0.3f * (low - lower);
        input.setSample (0, i, lower);
    }
    writeWav (input, dir.getChildFile ("in.wav"));

    const auto render = [&] (const char* quality)
    {
        // Drive and Tape at 0, with every threshold at 1, keep the path nearly linear, so the two
        // modes can be compared sample by sample.
        const auto result = run ({ "--quiet", "--quality", quality, "--set", "Drive=0", "--set", "Tape=0", "--set", "BassThreshold=1",
                                   "--set", "MidThreshold=1", "--set", "TrebleThreshold=1", path ("in.wav"), path ("out.wav") });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return readAudio (dir.getChildFile ("out.wav")).samples;
    };
    // Both renders write out.wav in turn; each lambda call reads the file before the next one
    // overwrites it, so the order here matters.
    const auto vintage = render ("vintage"), high = render ("high");
    ASSERT_EQ (vintage.getNumSamples(), input.getNumSamples());
    ASSERT_EQ (high.getNumSamples(), input.getNumSamples());

    int bestLag = 0;
    double best = -1.0;
    // The correlation is tried at lags from -20 to 20 samples; 100 samples are left out at each
    // end, so i + lag stays within the 24000 frames.
    for (int lag = -20; lag <= 20; ++lag)
    {
        double sum = 0.0;
        for (int i = 100; i < input.getNumSamples() - 100; ++i)
            sum += (double) vintage.getSample (0, i) * (double) high.getSample (0, i + lag);
        if (sum > best)
            best = sum, bestLag = lag;
    }
    EXPECT_EQ (bestLag, 0);
}

TEST_F (RenderToolTest, WarmUpMakesTheRenderMatchAHostFromTheFirstSample)
{
    // A host that ran the plug-in on silence for a long time before playback, against the
    // renderer's default warm-up and its cold start. Without Tape everything settles to the
    // same state on silence; the tape stage settles slowly, within -60 dBFS.
    const auto input = testSignal (2, 24000);
    writeWav (input, dir.getChildFile ("in.wav"));
    // Thirty seconds of silence, 1,440,000 frames, stand for a host that ran the plug-in long
    // before playback.
    const auto longRunningHost = [&] (bool tape)
    {
        const auto setTape = [=] (KorvantaAudioProcessor& p)
        { p.parameter (ParameterTable::tapeIndex).setValue (tape ? 1.0f : 0.0f); };
        return processInProcess (input, 512, setTape, (int) (30 * kRate));
    };
    const auto render = [&] (const juce::StringArray& options)
    {
        auto args = options;
        args.addArray ({ "--quiet", path ("in.wav"), path ("out.wav") });
        const auto result = run (args);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return readAudio (dir.getChildFile ("out.wav")).samples;
    };
    // The largest absolute difference over the first length frames of every channel, in decibels;
    // identical buffers give the floor of -200 dB.
    const auto largestDifferenceDecibels = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int length)
    {
        float largest = 0.0f;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < length; ++i)
                largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return juce::Decibels::gainToDecibels (largest, -200.0f);
    };

    const auto hostWithoutTape = longRunningHost (false);
    // With Tape off, the default one-second warm-up must already give the same bits as thirty
    // seconds.
    EXPECT_EQ (firstDifference (render ({ "--set", "Tape=0" }), hostWithoutTape), -1);

    const auto hostWithTape = longRunningHost (true);
    // The render with no options is held against the host with Tape at 1; with tape the states
    // only come within -60 dBFS of each other, not equal.
    const auto warm = render ({});
    ASSERT_EQ (warm.getNumSamples(), input.getNumSamples());
    EXPECT_LT (largestDifferenceDecibels (warm, hostWithTape, input.getNumSamples()), -60.0f);

    // The cold start: exactly the freshly prepared processor, compressing its first moments harder.
    const auto cold = render ({ "--warm-up", "0" });
    // A warm-up of 0 must equal the processor with no silence before the input at all.
    const auto coldProcessor = processInProcess (
        input, 512, [] (KorvantaAudioProcessor&) {}, 0);
    EXPECT_EQ (firstDifference (cold, coldProcessor), -1);
    // Only the first 0.02 s, 960 frames, is checked, where the cold start must differ from the
    // settled host by more than -40 dB.
    EXPECT_GT (largestDifferenceDecibels (cold, hostWithTape, (int) (0.02 * kRate)), -40.0f);
}

TEST_F (RenderToolTest, OutputFormatFollowsTheExtension)
{
    struct Case
    {
        const char* file;
        const char* formatName;
        unsigned int bits;
    };

    // Both .aiff and .aif give AIFF, and both integer formats are written at 24 bits.
    const Case cases[] { { "out.flac", "FLAC file", 24 }, { "out.aiff", "AIFF file", 24 }, { "out.aif", "AIFF file", 24 } };

    const auto input = testSignal (2, 4000);
    writeWav (input, dir.getChildFile ("in.wav"));
    // The float render is the reference that each integer file is measured against.
    ASSERT_EQ (run ({ "--quiet", path ("in.wav"), path ("out.wav") }).exitCode, 0);
    const auto reference = readAudio (dir.getChildFile ("out.wav")).samples;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto result = run ({ "--quiet", path ("in.wav"), path (c.file) });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto written = readAudio (dir.getChildFile (c.file));
        EXPECT_EQ (written.formatName, c.formatName);
        EXPECT_EQ (written.bitsPerSample, c.bits);
        EXPECT_FALSE (written.floatingPoint);
        ASSERT_EQ (written.samples.getNumSamples(), reference.getNumSamples());

        // 24-bit: within one step of 2^-23 of the float render.
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < reference.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (written.samples.getSample (ch, i) - juce::jlimit (-1.0f, 1.0f, reference.getSample (ch, i))));
        // 1/8388608 is 2^-23, one step of a 24-bit sample.
        EXPECT_LE (worst, 1.0f / 8388608.0f);
    }
}

TEST_F (RenderToolTest, BlockSizeDoesNotChangeTheOutput)
{
    writeWav (testSignal (2, 12000), dir.getChildFile ("in.wav"));
    // Settings that change the compressors and the drive, so any state carried differently across
    // block boundaries would show in the samples.
    const juce::StringArray settings { "--set", "BassThreshold=0.5", "--set", "TrebleThreshold=0.4", "--set", "Drive=0.7" };

    const auto render = [&] (const char* block)
    {
        auto args = settings;
        // Each block size writes its own file, so the 512 reference is not overwritten.
        const auto name = juce::String ("out-") + block + ".wav";
        args.addArray ({ "--quiet", "--block", block, path ("in.wav"), path (name) });
        const auto result = run (args);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return readAudio (dir.getChildFile (name)).samples;
    };

    const auto reference = render ("512");
    ASSERT_EQ (reference.getNumSamples(), 12000);

    // A single sample, sizes below and above 512, and one that is not a power of two must all give
    // the 512 render bit for bit.
    for (const auto* block : { "1", "64", "1000", "4096" })
    {
        SCOPED_TRACE (block);
        EXPECT_EQ (firstDifference (render (block), reference), -1);
    }
}

TEST_F (RenderToolTest, SavedStateReproducesTheSettings)
{
    const juce::StringArray settings { "--set", "Drive=0.3", "--set", "Tape=0", "--set", "TrebleRatio=0.9", "--set", "HighFrequency=0.6" };

    auto save = settings;
    // With no input or output, the tool only saves the state.
    save.addArray ({ "--save-state", path ("settings.state") });
    const auto saved = run (save);
    ASSERT_EQ (saved.exitCode, 0) << saved.output;
    ASSERT_TRUE (dir.getChildFile ("settings.state").existsAsFile());

    // --state, then --set on top of it; --list-params shows the result.
    const auto listed = run ({ "--state", path ("settings.state"), "--set", "Level=0.8", "--list-params" });
    ASSERT_EQ (listed.exitCode, 0) << listed.output;

    // What a host gets: the same settings saved, restored into a fresh processor, then Level on top.
    KorvantaAudioProcessor original, expected;
    for (const auto& [name, value] : { std::pair { "Drive", 0.3f }, { "Tape", 0.0f }, { "TrebleRatio", 0.9f }, { "HighFrequency", 0.6f } })
        original.parameter (ParameterTable::indexOf (name)).setValue (value);
    juce::MemoryBlock state;
    original.getStateInformation (state);
    expected.setStateInformation (state.getData(), (int) state.getSize());
    expected.parameter (ParameterTable::levelIndex).setValue (0.8f);

    auto lines = juce::StringArray::fromLines (listed.output.trimEnd());
    // The header, one row for each parameter, and the quality line.
    ASSERT_EQ (lines.size(), ParameterTable::kNumParameters + 2);
    EXPECT_EQ (lines[0], "index\tname\tdefault\tvalue\ttext\trange");
    EXPECT_EQ (lines.strings.getLast(), "quality: vintage");
    lines.remove (0);
    lines.remove (lines.size() - 1);

    for (int i = 0; i < lines.size(); ++i)
    {
        // The empty third argument means no quote characters, so only tabs split the fields.
        const auto fields = juce::StringArray::fromTokens (lines[i], "\t", "");
        ASSERT_EQ (fields.size(), 6) << lines[i];
        EXPECT_EQ (fields[0].getIntValue(), i);
        EXPECT_EQ (fields[1], ParameterTable::nameOf (i));
        // The printed values are text, so they are compared as numbers to within 1e-6.
        EXPECT_NEAR (fields[2].getFloatValue(), expected.parameter (i).getDefaultValue(), 1.0e-6f) << fields[1];
        EXPECT_NEAR (fields[3].getFloatValue(), expected.parameter (i).getValue(), 1.0e-6f) << fields[1];
        // The range column is not checked in this test.
        EXPECT_EQ (fields[4], expected.parameter (i).getCurrentValueAsText()) << fields[1];
    }

    juce::MemoryBlock savedBytes;
    dir.getChildFile ("settings.state").loadFileAsData (savedBytes);
    // The file must hold exactly the bytes the processor itself saves.
    EXPECT_TRUE (savedBytes == state) << "the tool saves what the processor saves";
}

TEST_F (RenderToolTest, PresetsFromTheFactoryAndTheUser)
{
    // Every factory preset with its description, and where the user's would be.
    const auto listed = run ({ "--list-presets" });
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    auto lines = juce::StringArray::fromLines (listed.output.trimEnd());
    const auto& factory = FactoryPresets::all();
    // One heading line, one line for each factory preset, and one line for user presets.
    ASSERT_EQ (lines.size(), (int) factory.size() + 2) << listed.output;
    EXPECT_EQ (lines[0], "Factory presets:");
    for (size_t i = 0; i < factory.size(); ++i)
        EXPECT_EQ (lines[(int) i + 1].toStdString(), "  " + factory[i].name + "\t" + factory[i].description);
    // The fresh config folder from SetUp holds no user presets yet.
    EXPECT_EQ (lines.strings.getLast(), "User presets (" + userPresets().getFullPathName() + "): none");

    // A user preset from a factory one with a change, saved once; a second save asks for --overwrite.
    const juce::StringArray save { "--preset", "drum bus punch", "--set", "Drive=0.3", "--save-preset", "My Drums" };
    const auto saved = run (save);
    ASSERT_EQ (saved.exitCode, 0) << saved.output;
    EXPECT_TRUE (userPresets().getChildFile ("My Drums.korvantapreset").existsAsFile());

    auto again = save;
    // Index 3 is the word "Drive=0.3", after --preset, the name and --set.
    again.set (3, "Drive=0.6");
    const auto refused = run (again);
    // A name that is already taken fails with exit code 1, and the message names --overwrite.
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_EQ (refused.output.trimEnd(), "korvanta-render: A preset named \"My Drums\" already exists. (--overwrite replaces it)");

    // Runs the given options with --list-params and maps each name to its value column; any line
    // with six tab-separated fields is kept.
    const auto valuesOf = [&] (const juce::StringArray& args)
    {
        auto withList = args;
        withList.add ("--list-params");
        const auto result = run (withList);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        std::map<juce::String, float> values;
        for (const auto& line : juce::StringArray::fromLines (result.output.trimEnd()))
        {
            const auto fields = juce::StringArray::fromTokens (line, "\t", "");
            if (fields.size() == 6)
                values[fields[1]] = fields[3].getFloatValue();
        }
        return values;
    };

    // The refused second save must leave Drive at the 0.3 of the first save, and the name is
    // looked up here in upper case.
    EXPECT_NEAR (valuesOf ({ "--preset", "MY DRUMS" })["Drive"], 0.3f, 1.0e-6f) << "the refused save left the preset as it was";
    again.add ("--overwrite");
    ASSERT_EQ (run (again).exitCode, 0);

    // The user preset holds the factory preset's values with the one change.
    auto values = valuesOf ({ "--preset", "my drums" });
    const auto& punch = FactoryPresets::find ("Drum Bus Punch")->values;
    for (int i = 0; i < ParameterTable::kNumParameters; ++i)
        EXPECT_NEAR (values[ParameterTable::nameOf (i)], i == ParameterTable::driveIndex ? 0.6f : punch[(size_t) i], 1.0e-6f) << ParameterTable::nameOf (i);

    // A damaged preset file: listed as a warning while the others are still listed, refused by name.
    userPresets().getChildFile ("Broken.korvantapreset").replaceWithText ("not a preset");
    const auto withDamage = run ({ "--list-presets" });
    EXPECT_EQ (withDamage.exitCode, 0);
    // A user preset is listed as two spaces and its name alone on the line, with no tab or
    // description after it.
    EXPECT_TRUE (withDamage.output.contains ("\n  My Drums\n")) << withDamage.output;
    EXPECT_TRUE (withDamage.output.contains ("korvanta-render: warning: The preset file " + userPresets().getChildFile ("Broken.korvantapreset").getFullPathName() + " is damaged"))
        << withDamage.output;

    // Asking for the damaged preset by name fails with exit code 1, unlike listing, which only
    // warns.
    const auto broken = run ({ "--preset", "broken", "--list-params" });
    EXPECT_EQ (broken.exitCode, 1);
    EXPECT_TRUE (broken.output.startsWith ("korvanta-render: The preset file")) << broken.output;
}

/** A render prints each band's most gain reduction; a preset without compression shows none,
    a heavy one some in every band, also in the demo, which then plays the preset as it is. */
TEST_F (RenderToolTest, PresetsRenderWithTheirGainReduction)
{
    // Half a second of stereo, long enough for the compressors to act.
    writeWav (testSignal (2, 24000), dir.getChildFile ("in.wav"));

    struct Case
    {
        const char* what;
        juce::StringArray args;
        bool compresses;
    };

    // The names are given in varying case; the demo cases take an output folder instead of files.
    const Case cases[] {
        { "no compression", { "--preset", "clean start", path ("in.wav"), path ("out.wav") }, false },
        { "heavy compression", { "--preset", "Parallel Smash", path ("in.wav"), path ("out.wav") }, true },
        { "demo without compression", { "--preset", "Clean Start", "--demo", path ("demo") }, false },
        { "demo with heavy compression", { "--preset", "parallel smash", "--demo", path ("demo") }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = run (c.args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // The text after "most gain reduction:" up to the end of its line.
        const auto reductions = result.output.fromFirstOccurrenceOf ("most gain reduction:", false, false).upToFirstOccurrenceOf ("\n", false, false);
        ASSERT_TRUE (reductions.isNotEmpty()) << result.output;

        for (const auto* band : { "bass ", "mid ", "treble " })
        {
            // The number after each band word; a summary such as "bass 3.2 dB" gives 3.2.
            const auto reduction = reductions.fromFirstOccurrenceOf (band, false, false).getDoubleValue();
            if (c.compresses)
                EXPECT_GT (reduction, 1.0) << band << " in " << result.output;
            else
                EXPECT_TRUE (reductions.contains (juce::String (band) + "0.0 dB")) << band << " in " << result.output;
        }
    }
}

TEST_F (RenderToolTest, BadInputFailsWithOneLineAndLeavesNoFile)
{
    // A valid input, then one fixture for each way an input, output or setting can be refused.
    writeWav (testSignal (2, 2000), dir.getChildFile ("in.wav"));
    dir.getChildFile ("notes.wav").replaceWithText ("not audio at all\n");
    dir.getChildFile ("folder").createDirectory();
    dir.getChildFile ("plain-file").replaceWithText ("x");

    juce::MemoryBlock validState;
    // A default processor's state, of which only the first half is written below, to make a
    // truncated file.
    KorvantaAudioProcessor().getStateInformation (validState);
    // Ten bytes that are not a saved state.
    dir.getChildFile ("garbage.state").replaceWithData ("\x01\x02\x03garbage", 10);
    dir.getChildFile ("truncated.state").replaceWithData (validState.getData(), validState.getSize() / 2);

    // Hostile saved states: one that hung the XML parser, one that overflowed its stack.
    const auto regressions = juce::File (juce::SystemStats::getEnvironmentVariable ("KORVANTA_SOURCE_DIR", {})).getChildFile ("tests/fuzz/regressions/state");
    for (const auto* name : { "processing-instruction-in-content", "self-referencing-entity", "invalid-utf8" })
        ASSERT_TRUE (regressions.getChildFile (juce::String (name) + ".state").copyFileTo (dir.getChildFile (juce::String (name) + ".state")));

    // Audio files whose headers the readers cannot honour faithfully.
    const auto writeBytes = [this] (const char* name, const juce::MemoryBlock& bytes)
    { ASSERT_TRUE (dir.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize())); };
    // A mono header with 300 bytes of data that claims 12 bits per sample.
    writeBytes ("twelve-bit.wav", wavBytes (1, 12, 48000, 300, 300));
    // Rates of 4000 and 1,500,000 lie outside the 8 kHz to 768 kHz the tool accepts.
    writeBytes ("rate-4000.wav", wavBytes (1, 16, 4000, 400, 400));
    writeBytes ("rate-1500000.wav", wavBytes (2, 16, 1500000, 400, 400));
    // The header claims 0xFFFFFFF0 bytes of samples, and none follow it.
    writeBytes ("no-samples.wav", wavBytes (2, 16, 48000, 0xfffffff0u, 0));

    juce::MemoryOutputStream aiff; // 38 bytes: a COMM chunk with a rate of 0 and no sound data
    aiff.write ("FORM", 4);
    // FORM size 30 is 4 bytes for "AIFF", 8 for the COMM id and size, and 18 for its body; with
    // the 8-byte FORM header that makes 38.
    aiff.writeIntBigEndian (30);
    aiff.write ("AIFFCOMM", 8);
    aiff.writeIntBigEndian (18);
    // The COMM body: 1 channel, 1000 sample frames, 16 bits, then 10 zero bytes, the 80-bit
    // extended sample rate, here 0.
    aiff.writeShortBigEndian (1);
    aiff.writeIntBigEndian (1000);
    aiff.writeShortBigEndian (16);
    aiff.writeRepeatedByte (0, 10);
    writeBytes ("tiny.aiff", aiff.getMemoryBlock());

    // Damaged FLAC files, from 24-bit noise: big enough (over 2^31 / 6553 bytes, the most
    // samples per byte FLAC frames hold) that no bound on the header by the file's size refuses them.
    juce::AudioBuffer<float> noise (2, 80000);
    juce::Random random (17);
    // Noise between -0.9 and 0.9 from a fixed seed, so the damaged files are the same on every
    // run.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, random.nextFloat() * 1.8f - 0.9f);
    const auto flac = flacBytes (noise, 24);
    // 0x7fffffff / 6553 is about 327,710 bytes.
    ASSERT_GT (flac.getSize(), (size_t) (0x7fffffff / (65535 / 10)));

    auto flipped = flac;
    // One bit flipped in the middle byte, inside the frame data.
    static_cast<juce::uint8*> (flipped.getData())[flipped.getSize() / 2] ^= 0x10;
    writeBytes ("flipped-byte.flac", flipped);
    // Only the first half of the file.
    writeBytes ("cut.flac", juce::MemoryBlock (flac.getData(), flac.getSize() / 2));
    auto claimsTooMuch = flac, claimsTooLittle = flac;
    setFlacTotalSamples (claimsTooMuch, 0x7fffffff); // half a day at 48 kHz
    setFlacTotalSamples (claimsTooLittle, 1000);
    writeBytes ("claims-too-much.flac", claimsTooMuch);
    writeBytes ("claims-too-little.flac", claimsTooLittle);
    auto wrongChecksum = flac; // the audio's MD5 signature, the last 16 bytes of the stream header
    // Offset 8 + 20 falls inside the stream header's 16-byte MD5 signature, which takes bytes 18
    // to 33 of that 34-byte block.
    static_cast<juce::uint8*> (wrongChecksum.getData())[8 + 20] ^= 0x01;
    writeBytes ("wrong-checksum.flac", wrongChecksum);

    const auto in = path ("in.wav"), out = path ("out.wav");

    struct Case
    {
        const char* what;
        juce::StringArray args;
        int exitCode;
    };

    // Each case fixes its exit code: 1 or 2 as the table says; the message and the unchanged
    // folder are checked the same way for all of them.
    const Case cases[] {
        { "missing input", { path ("missing.wav"), out }, 1 },
        { "input is a folder", { path ("folder"), out }, 1 },
        { "unknown input format", { path ("notes.wav"), out }, 1 },
        { "unknown output format", { in, path ("out.mp3") }, 2 },
        { "unknown parameter", { "--set", "Loudness=0.5", in, out }, 2 },
        { "value not a number", { "--set", "Drive=loud", in, out }, 2 },
        { "value above 1", { "--set", "Drive=1.01", in, out }, 2 },
        { "value below 0", { "--set", "Drive=-0.1", in, out }, 2 },
        { "value in another parameter's unit", { "--set", "Drive=70ms", in, out }, 2 },
        { "value in units beyond the range", { "--set", "BassThreshold=-50dB", in, out }, 2 },
        { "no jobs", { "--jobs", "0", in, out }, 2 },
        { "more jobs than allowed", { "--jobs", "65", in, out }, 2 },
        { "jobs not a whole number", { "--jobs", "1.5", in, out }, 2 },
        { "jobs not a number", { "--jobs", "many", in, out }, 2 },
        { "out-dir is the input's own folder", { "--out-dir", dir.getFullPathName(), in, path ("notes.wav") }, 2 },
        { "block size 0", { "--block", "0", in, out }, 2 },
        { "block size above 65536", { "--block", "65537", in, out }, 2 },
        { "block size not a number", { "--block", "big", in, out }, 2 },
        { "negative warm-up", { "--warm-up", "-1", in, out }, 2 },
        { "warm-up not a number", { "--warm-up", "long", in, out }, 2 },
        { "warm-up above 600 seconds", { "--warm-up", "601", in, out }, 2 },
        { "output equals input", { in, in }, 2 },
        { "output folder missing", { in, path ("nowhere/out.wav") }, 1 },
        { "output under a plain file", { in, path ("plain-file/out.wav") }, 1 },
        { "output is a folder", { in, path ("folder") }, 2 },
        { "corrupt state file", { "--state", path ("garbage.state"), in, out }, 1 },
        { "truncated state file", { "--state", path ("truncated.state"), in, out }, 1 },
        { "missing state file", { "--state", path ("none.state"), in, out }, 1 },
        { "corrupt state before saving", { "--state", path ("garbage.state"), "--save-state", path ("new.state") }, 1 },
        { "state that hung the parser", { "--state", path ("processing-instruction-in-content.state"), in, out }, 1 },
        { "state with a self-referencing entity", { "--state", path ("self-referencing-entity.state"), in, out }, 1 },
        { "state with invalid UTF-8", { "--state", path ("invalid-utf8.state"), "--save-state", path ("new.state") }, 1 },
        { "12-bit samples", { path ("twelve-bit.wav"), out }, 1 },
        { "rate below 8 kHz", { path ("rate-4000.wav"), out }, 1 },
        { "rate above 768 kHz", { path ("rate-1500000.wav"), out }, 1 },
        { "header claiming samples that are not there", { path ("no-samples.wav"), out }, 1 },
        { "AIFF with a zero rate", { path ("tiny.aiff"), out }, 1 },
        { "FLAC with a flipped byte in a frame", { path ("flipped-byte.flac"), out }, 1 },
        { "FLAC cut mid-way", { path ("cut.flac"), out }, 1 },
        { "FLAC claiming 2^31 samples", { path ("claims-too-much.flac"), out }, 1 },
        { "FLAC claiming fewer samples than it holds", { path ("claims-too-little.flac"), out }, 1 },
        { "FLAC whose audio checksum does not match", { path ("wrong-checksum.flac"), out }, 1 },
        { "unknown option", { "--louder", in, out }, 2 },
        { "unknown preset", { "--preset", "No Such Preset", in, out }, 2 },
        { "preset and state together", { "--preset", "Default", "--state", path ("garbage.state"), in, out }, 2 },
        { "preset name that cannot be a file name", { "--save-preset", "drums/kick" }, 2 },
        { "preset name of a factory preset", { "--save-preset", "mix bus glue" }, 2 },
        { "--overwrite without --save-preset", { "--overwrite", in, out }, 2 },
        { "output missing", { in }, 2 },
    };

    // The folder after every fixture is in place; each case must leave exactly this behind.
    const auto before = filesIn (dir);
    // The input's contents, to check at the end that no case changed the file.
    const auto inputBytes = dir.getChildFile ("in.wav").loadFileAsString();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = run (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;

        const auto message = result.output.trimEnd();
        EXPECT_TRUE (message.startsWith ("korvanta-render: ")) << message;
        // The whole message must fit on one line.
        EXPECT_FALSE (message.containsChar ('\n')) << message;
        EXPECT_EQ (filesIn (dir), before) << "no output, no temporary file left behind";
    }

    EXPECT_EQ (dir.getChildFile ("in.wav").loadFileAsString(), inputBytes);
}

TEST_F (RenderToolTest, FlacRendersTheSamplesJucesReaderGives)
{
    struct Case
    {
        int bits, channels;
    };

    // 16-bit stereo, 24-bit mono and 24-bit stereo.
    for (const auto c : { Case { 16, 2 }, Case { 24, 1 }, Case { 24, 2 } })
    {
        SCOPED_TRACE (juce::String (c.bits) + " bits, " + juce::String (c.channels) + " channels");
        auto flac = flacBytes (testSignal (c.channels, 9000), c.bits);
        ASSERT_TRUE (dir.getChildFile ("in.flac").replaceWithData (flac.getData(), flac.getSize()));
        // The reference is the decoded samples, already rounded to the file's bit depth, so the
        // tool must render exactly what JUCE's reader gives.
        const auto decoded = readAudio (dir.getChildFile ("in.flac")).samples;
        ASSERT_EQ (decoded.getNumSamples(), 9000);
        const auto expected = processInProcess (decoded, 512, [] (KorvantaAudioProcessor&) {});

        // A stream header without the total is read to the stream's real end.
        setFlacTotalSamples (flac, 0);
        ASSERT_TRUE (dir.getChildFile ("no-total.flac").replaceWithData (flac.getData(), flac.getSize()));

        for (const auto* name : { "in.flac", "no-total.flac" })
        {
            SCOPED_TRACE (name);
            const auto result = run ({ "--quiet", path (name), path ("out.wav") });
            ASSERT_EQ (result.exitCode, 0) << result.output;
            EXPECT_EQ (firstDifference (readAudio (dir.getChildFile ("out.wav")).samples, expected), -1);
        }
    }
}

TEST_F (RenderToolTest, OutDirRendersEveryInputUnderItsName)
{
    writeWav (testSignal (2, 3000), dir.getChildFile ("first.wav"));
    writeWav (testSignal (1, 2000), dir.getChildFile ("second.wav"));
    // First a FLAC input is made from second.wav, so the batch below mixes formats.
    ASSERT_EQ (run ({ "--quiet", path ("second.wav"), path ("second.flac") }).exitCode, 0);

    // The .flac input keeps its name and format under the output folder.
    const auto result = run ({ "--quiet", "--out-dir", path ("rendered"), path ("first.wav"), path ("second.flac") });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto first = readAudio (dir.getChildFile ("rendered/first.wav"));
    const auto second = readAudio (dir.getChildFile ("rendered/second.flac"));
    EXPECT_EQ (first.samples.getNumChannels(), 2);
    EXPECT_EQ (first.samples.getNumSamples(), 3000);
    EXPECT_EQ (second.formatName, "FLAC file");
    EXPECT_EQ (second.samples.getNumChannels(), 1);
    EXPECT_EQ (second.samples.getNumSamples(), 2000);
}

TEST_F (RenderToolTest, DemoWritesItsThreeFilesTheSameEveryTime)
{
    const auto result = run ({ "--demo", path ("demo") });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto dry = readAudio (dir.getChildFile ("demo/demo-dry.wav"));
    const auto wet = readAudio (dir.getChildFile ("demo/demo-korvanta.wav"));
    EXPECT_EQ (dry.samples.getNumChannels(), 2);
    // About ten seconds of audio, within one second either way.
    EXPECT_NEAR (dry.samples.getNumSamples() / dry.sampleRate, 10.0, 1.0);
    EXPECT_EQ (wet.samples.getNumSamples(), dry.samples.getNumSamples());
    // The processed file must differ from the dry one.
    EXPECT_NE (firstDifference (dry.samples, wet.samples), -1);

    // The demo also writes a PNG plot, which must load as an image.
    const auto plot = juce::ImageFileFormat::loadFrom (dir.getChildFile ("demo/demo-korvanta.png"));
    EXPECT_TRUE (plot.isValid());

    // Every band compresses: the summary's last figures are the most reduction per band.
    const auto reductions = result.output.fromFirstOccurrenceOf ("most gain reduction:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    for (const auto* band : { "bass ", "mid ", "treble " })
        EXPECT_GT (reductions.fromFirstOccurrenceOf (band, false, false).getDoubleValue(), 1.0) << band << " in " << result.output;

    // A second demo into another folder; its dry file is compared byte for byte with the first.
    ASSERT_EQ (run ({ "--quiet", "--demo", path ("again") }).exitCode, 0);
    juce::MemoryBlock first, second;
    dir.getChildFile ("demo/demo-dry.wav").loadFileAsData (first);
    dir.getChildFile ("again/demo-dry.wav").loadFileAsData (second);
    EXPECT_TRUE (first == second) << "the demo signal is deterministic";
}
} // namespace

TEST_F (RenderToolTest, HeaderClaimingMoreThanTheFileHoldsRendersWhatIsThere)
{
    // 0xFFFFFFF0 bytes claimed, 400 bytes (100 stereo 16-bit frames) there.
    const auto bytes = wavBytes (2, 16, 48000, 0xfffffff0u, 400);
    ASSERT_TRUE (dir.getChildFile ("lying.wav").replaceWithData (bytes.getData(), bytes.getSize()));

    const auto result = run ({ "--quiet", path ("lying.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // 400 bytes of 16-bit stereo, 4 bytes per frame, make 100 frames.
    EXPECT_EQ (readAudio (dir.getChildFile ("out.wav")).samples.getNumSamples(), 100);
}

TEST_F (RenderToolTest, InterruptedRenderLeavesNoPartialFile)
{
    // Long enough that blocks of one sample are still running when the signal comes.
    writeWav (testSignal (2, 60 * (int) kRate), dir.getChildFile ("long.wav"));
    const auto before = filesIn (dir);

    for (const auto signalNumber : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signalNumber);
        const auto tool = renderTool().getFullPathName().toStdString();
        const auto in = path ("long.wav").toStdString(), out = path ("out.flac").toStdString();
        // posix_spawn needs an argument list that ends in a null pointer.
        const char* argv[] = { tool.c_str(), "--quiet", "--block", "1", in.c_str(), out.c_str(), nullptr };
        pid_t pid = 0;
        // Spawned directly rather than through run, so the test holds the process id it signals;
        // environ passes on XDG_CONFIG_HOME.
        ASSERT_EQ (posix_spawn (&pid, tool.c_str(), nullptr, nullptr, const_cast<char* const*> (argv), environ), 0);

        // Wait until the partial file is being written (under a hidden temporary name).
        auto hasPartialFile = [&]
        { return dir.findChildFiles (juce::File::findFiles, false, ".k*").size() > 0; };
        // Polls every 10 ms, up to 2000 times, about 20 seconds.
        for (int waited = 0; waited < 2000 && ! hasPartialFile(); ++waited)
            juce::Thread::sleep (10);
        EXPECT_TRUE (hasPartialFile());

        ASSERT_EQ (kill (pid, signalNumber), 0);
        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        // The tool must end by the same signal it was sent, not by exiting normally.
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << status;
        // Both the temporary file and the output must be gone.
        EXPECT_EQ (filesIn (dir), before) << "no output, no temporary file left behind";
    }
}

namespace
{
juce::StringArray joined (juce::StringArray first, const juce::StringArray& second)
{
    // first is taken by value, so appending changes only the copy that is returned.
    first.addArray (second);
    return first;
}

/** The rows of --list-params output (without its header and the quality line), each split into its six fields. */
std::vector<juce::StringArray> parameterRows (const RunResult& listed)
{
    auto lines = juce::StringArray::fromLines (listed.output.trimEnd());
    std::vector<juce::StringArray> rows;

    // Any other shape gives no rows, so the caller's size check fails.
    if (lines.size() != ParameterTable::kNumParameters + 2 || lines[0] != "index\tname\tdefault\tvalue\ttext\trange")
        return rows;

    for (int i = 1; i < lines.size() - 1; ++i)
        rows.push_back (juce::StringArray::fromTokens (lines[i], "\t", ""));

    return rows;
}

/** The quality line of --list-params output, the last. */
juce::String qualityLine (const RunResult& listed)
{
    // The quality line is the last one once trailing whitespace is trimmed.
    return juce::StringArray::fromLines (listed.output.trimEnd()).strings.getLast();
}

/** The samples of every channel beyond full scale, and the largest magnitude. */
std::pair<int, float> overFullScale (const juce::AudioBuffer<float>& buffer)
{
    int count = 0;
    float peak = 0.0f;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto magnitude = std::abs (buffer.getSample (c, i));
            // Each channel's samples count separately; a stereo frame over full scale on both
            // channels counts twice.
            count += magnitude > 1.0f ? 1 : 0;
            peak = std::max (peak, magnitude);
        }

    return { count, peak };
}
} // namespace

TEST_F (RenderToolTest, ListParamsPrintsEachParameterAsSetWithItsTextAndRange)
{
    // What each text means is SettingTextTest's; here, that the tool prints it as set.
    const auto listed = run ({ "--set", "Drive=70%", "--set", "BassRatio=4:1", "--list-params" });
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    const auto rows = parameterRows (listed);
    ASSERT_EQ ((int) rows.size(), ParameterTable::kNumParameters) << listed.output;

    const auto& drive = rows[(size_t) ParameterTable::indexOf ("Drive")];
    // Default and value are printed with six decimals, followed by the text in the parameter's
    // unit and its range.
    EXPECT_EQ (drive.joinIntoString ("|"), juce::String (ParameterTable::indexOf ("Drive")) + "|Drive|0.500000|0.700000|70 %|0 % to 100 %");
    const auto& ratio = rows[(size_t) ParameterTable::indexOf ("BassRatio")];
    EXPECT_EQ (ratio[4], "4.00:1");
    // The bass ratio's range runs up to infinity, printed as +Inf:1.
    EXPECT_EQ (ratio[5], "1.00:1 to +Inf:1");
}

TEST_F (RenderToolTest, QualityFollowsTheFlagOverTheStateOrPresetAndIsSavedWithThem)
{
    // A state and a user preset saved in the high mode hold it as the processor saves it.
    ASSERT_EQ (run ({ "--quality", "high", "--save-state", path ("high.state"), "--save-preset", "Clean" }).exitCode, 0);
    // The same run without --quality, so this state holds the vintage mode.
    ASSERT_EQ (run ({ "--save-state", path ("vintage.state") }).exitCode, 0);
    KorvantaAudioProcessor high;
    high.setQuality (Quality::high);
    juce::MemoryBlock expected, savedState, savedPreset;
    high.getStateInformation (expected);
    ASSERT_TRUE (dir.getChildFile ("high.state").loadFileAsData (savedState));
    // The saved state must equal what a processor set to the high mode saves, so the mode is part
    // of the state.
    EXPECT_TRUE (savedState == expected);
    ASSERT_TRUE (userPresets().getChildFile ("Clean.korvantapreset").loadFileAsData (savedPreset));
    // The user preset file holds those same bytes.
    EXPECT_TRUE (savedPreset == expected);

    struct Case
    {
        juce::StringArray args;
        const char* mode;
    };
    // --quality wins over the state or preset whichever side of it the flag is given; the user
    // preset Clean, named here in lower case, carries high, and the factory Default gives vintage.
    const Case cases[] = {
        { {}, "vintage" },
        { { "--quality", "high" }, "high" },
        { { "--state", path ("high.state") }, "high" },
        { { "--state", path ("high.state"), "--quality", "vintage" }, "vintage" },
        { { "--quality", "high", "--state", path ("vintage.state") }, "high" },
        { { "--preset", "clean" }, "high" },
        { { "--preset", "clean", "--quality=vintage" }, "vintage" },
        { { "--preset", "Default" }, "vintage" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        auto args = c.args;
        args.add ("--list-params");
        const auto listed = run (args);
        ASSERT_EQ (listed.exitCode, 0) << listed.output;
        EXPECT_EQ (qualityLine (listed), juce::String ("quality: ") + c.mode);
    }

    // A value other than vintage or high is refused with exit code 2 even though Clean names a
    // preset.
    const auto refused = run ({ "--quality", "clean", "--list-params" });
    EXPECT_EQ (refused.exitCode, 2);
    EXPECT_EQ (refused.output.trimEnd(), "korvanta-render: --quality takes vintage or high, got \"clean\"");
}

TEST_F (RenderToolTest, OutDirChecksEveryInputBeforeRenderingAny)
{
    writeWav (testSignal (2, 3000), dir.getChildFile ("a.wav"));
    writeWav (testSignal (1, 2000), dir.getChildFile ("b.wav"));
    writeWav (testSignal (2, 2500), dir.getChildFile ("c.wav"));
    dir.getChildFile ("notes.wav").replaceWithText ("not audio at all\n");
    // The bytes are a WAV file; only its name ends in .flac, and the output named after it would
    // be FLAC at 705,600 Hz.
    const auto highRate = wavBytes (2, 16, 705600, 4000, 4000); // a rate we render, beyond what FLAC holds
    ASSERT_TRUE (dir.getChildFile ("high-rate.flac").replaceWithData (highRate.getData(), highRate.getSize()));

    struct Case
    {
        const char* what;
        juce::StringArray flags, inputs;
        int exitCode;
        juce::StringArray written, failures; // file names in the output folder, and the inputs named as failed
    };

    const Case cases[] {
        { "every input fine", {}, { "a.wav", "b.wav", "c.wav" }, 0, { "a.wav", "b.wav", "c.wav" }, {} },
        { "one missing", {}, { "a.wav", "missing.wav", "c.wav" }, 1, {}, { "missing.wav" } },
        { "one not audio, the last missing", {}, { "a.wav", "notes.wav", "b.wav", "missing.wav" }, 1, {}, { "notes.wav", "missing.wav" } },
        { "an output its format cannot hold", {}, { "a.wav", "high-rate.flac" }, 1, {}, { "high-rate.flac" } },
        { "one missing, one job", { "--jobs", "1" }, { "a.wav", "missing.wav" }, 1, {}, { "missing.wav" } },
        { "keep going past two failures", { "--keep-going" }, { "a.wav", "missing.wav", "b.wav", "notes.wav", "c.wav" }, 1, { "a.wav", "b.wav", "c.wav" }, { "missing.wav", "notes.wav" } },
        { "keep going, one job", { "--keep-going", "--jobs", "1" }, { "missing.wav", "c.wav" }, 1, { "c.wav" }, { "missing.wav" } },
        { "keep going, every input fine", { "--keep-going" }, { "a.wav", "b.wav" }, 0, { "a.wav", "b.wav" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto outDir = dir.getChildFile ("rendered");
        // The output folder is removed before each case, so only that case's files are counted.
        outDir.deleteRecursively();

        auto args = c.flags;
        args.addArray ({ "--out-dir", outDir.getFullPathName() });
        for (const auto& input : c.inputs)
            args.add (path (input));
        const auto result = run (args);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;

        juce::StringArray written;
        for (const auto& entry : juce::RangedDirectoryIterator (outDir, false, "*", juce::File::findFilesAndDirectories))
            written.add (entry.getFile().getFileName());
        // A case-sensitive sort, matching the order of the expected lists.
        written.sort (false);
        EXPECT_EQ (written, c.written) << "only whole files, no temporary ones";

        // Each failure named once, on a line of its own.
        const auto lines = juce::StringArray::fromLines (result.output.trimEnd());
        for (const auto& failure : c.failures)
        {
            int mentions = 0;
            for (const auto& l : lines)
                mentions += l.contains (failure) ? 1 : 0;
            EXPECT_EQ (mentions, 1) << failure << " in\n"
                                    << result.output;
        }

        if (c.exitCode != 0)
        {
            // With --keep-going the verdict counts what was rendered, for example "3 of 5 files
            // rendered; 2 failed"; without it, "nothing rendered: 2 of 4 inputs cannot be
            // rendered".
            const auto verdict = c.flags.contains ("--keep-going") ? juce::String (c.written.size()) + " of " + juce::String (c.inputs.size()) + " files rendered; " + juce::String (c.failures.size()) + " failed"
                                                                   : "nothing rendered: " + juce::String (c.failures.size()) + " of " + juce::String (c.inputs.size()) + " inputs cannot be rendered";
            EXPECT_TRUE (result.output.contains ("korvanta-render: " + verdict)) << result.output;
        }
    }
}

TEST_F (RenderToolTest, ClippingIntoIntegerFormatsIsReportedWithTheLevelThatAvoidsIt)
{
    // Loud enough that the defaults take the output beyond full scale.
    auto loud = testSignal (2, 24000);
    // Gain 1.2 on a signal whose peak is at most 1.0 allows peaks up to 1.2.
    loud.applyGain (1.2f);
    writeWav (loud, dir.getChildFile ("loud.wav"));

    ASSERT_EQ (run ({ "--quiet", path ("loud.wav"), path ("float.wav") }).exitCode, 0);
    // A float WAV keeps the samples beyond full scale, so it shows how many there are and how far
    // they go.
    const auto [overCount, peak] = overFullScale (readAudio (dir.getChildFile ("float.wav")).samples);
    ASSERT_GT (overCount, 0) << "the test needs an output beyond full scale";
    // The excess in decibels with two decimals; a peak of 1.2 gives "1.58".
    const auto overDecibels = juce::String (20.0 * std::log10 ((double) peak), 2);

    struct Case
    {
        const char* output;
        bool warns;
    };

    for (const auto c : { Case { "out.flac", true }, Case { "out.aiff", true }, Case { "out.wav", false } })
    {
        SCOPED_TRACE (c.output);
        const auto result = run ({ "--quiet", path ("loud.wav"), path (c.output) });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        if (! c.warns)
        {
            EXPECT_EQ (result.output, "") << "a float WAV keeps every sample";
            continue;
        }

        const auto message = result.output.trimEnd();
        EXPECT_TRUE (message.startsWith ("korvanta-render: warning: ")) << message;
        EXPECT_FALSE (message.containsChar ('\n')) << message;
        EXPECT_TRUE (message.contains (c.output)) << message;
        // 24000 stereo frames are 48000 samples, so the count covers every channel's samples.
        EXPECT_TRUE (message.contains (juce::String (overCount) + " of 48000 samples")) << message;
        EXPECT_TRUE (message.contains ("by up to " + overDecibels + " dB")) << message;
        EXPECT_TRUE (message.contains ("float .wav")) << message;

        // The suggested Level, taken as given, keeps the render within full scale.
        const auto suggestion = message.fromFirstOccurrenceOf ("--set ", false, false).upToFirstOccurrenceOf (")", false, false);
        ASSERT_TRUE (suggestion.startsWith ("Level=")) << message;
        const auto followed = run ({ "--quiet", "--set", suggestion, path ("loud.wav"), path (c.output) });
        EXPECT_EQ (followed.exitCode, 0);
        EXPECT_EQ (followed.output, "") << "no warning once Level is lowered";
        // The same suggestion rendered to a float WAV shows the peak it leaves.
        ASSERT_EQ (run ({ "--quiet", "--set", suggestion, path ("loud.wav"), path ("lowered.wav") }).exitCode, 0);
        const auto lowered = overFullScale (readAudio (dir.getChildFile ("lowered.wav")).samples);
        EXPECT_EQ (lowered.first, 0);
        // The peak must stay above 0.99, so Level is lowered only a little more than needed.
        EXPECT_GT (lowered.second, 0.99f) << "lowered by little more than needed";
    }
}

TEST_F (RenderToolTest, ParallelJobsWriteEveryFileAsRenderingItAlone)
{
    // Different lengths, channel counts and formats, so that the renders overlap in every way.
    writeWav (testSignal (2, 90000), dir.getChildFile ("long.wav"));
    writeWav (testSignal (1, 30000), dir.getChildFile ("mono.wav"));
    writeWav (testSignal (2, 7000), dir.getChildFile ("short.wav"));
    const auto flac = flacBytes (testSignal (2, 50000), 16);
    ASSERT_TRUE (dir.getChildFile ("stem.flac").replaceWithData (flac.getData(), flac.getSize()));
    writeWav (testSignal (1, 60000), dir.getChildFile ("voice.wav"));
    const juce::StringArray inputs { "long.wav", "mono.wav", "short.wav", "stem.flac", "voice.wav" };
    // Drive and MidThreshold are given in their units, with blocks of 300.
    const juce::StringArray settings { "--quiet", "--set", "Drive=70%", "--set", "MidThreshold=-20dB", "--block", "300" };

    const auto alone = dir.getChildFile ("alone");
    ASSERT_TRUE (alone.createDirectory());
    // Each input is first rendered alone, into a folder of its own under the same name.
    for (const auto& input : inputs)
    {
        const auto result = run (joined (settings, { path (input), alone.getChildFile (input).getFullPathName() }));
        ASSERT_EQ (result.exitCode, 0) << result.output;
    }

    for (const auto* jobs : { "1", "2", "5" })
    {
        SCOPED_TRACE (juce::String ("--jobs ") + jobs);
        const auto batch = dir.getChildFile (juce::String ("jobs-") + jobs);
        auto args = joined (settings, { "--jobs", jobs, "--out-dir", batch.getFullPathName() });
        for (const auto& input : inputs)
            args.add (path (input));
        const auto result = run (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        for (const auto& input : inputs)
        {
            juce::MemoryBlock expected, written;
            ASSERT_TRUE (alone.getChildFile (input).loadFileAsData (expected));
            ASSERT_TRUE (batch.getChildFile (input).loadFileAsData (written)) << input;
            // The batch file must match the file rendered alone byte for byte.
            EXPECT_TRUE (written == expected) << input << " differs from its render alone";
        }
    }
}

TEST_F (RenderToolTest, BatchPrintsOneLinePerFileInInputOrder)
{
    // The longest file first: with two jobs the others finish before it, and still come after it.
    const juce::StringArray inputs { "first.wav", "second.wav", "third.wav" };
    // 120000 frames in the first file, against 3000 in each of the others.
    writeWav (testSignal (2, 120000), dir.getChildFile (inputs[0]));
    writeWav (testSignal (2, 3000), dir.getChildFile (inputs[1]));
    writeWav (testSignal (1, 3000), dir.getChildFile (inputs[2]));

    auto args = juce::StringArray { "--jobs", "2", "--out-dir", path ("rendered") };
    for (const auto& input : inputs)
        args.add (path (input));
    const auto result = run (args);
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto lines = juce::StringArray::fromLines (result.output.trimEnd());
    // Without --quiet the batch prints one line for each input and nothing else.
    ASSERT_EQ (lines.size(), inputs.size()) << result.output;
    for (int i = 0; i < inputs.size(); ++i)
        EXPECT_TRUE (lines[i].contains (inputs[i] + " -> ")) << lines[i];
}

TEST_F (RenderToolTest, InterruptedParallelBatchLeavesNoPartialFile)
{
    // More files at once than a single render ever guards; each sits in a long warm-up with
    // its temporary file open when the signal comes.
    constexpr int kFiles = 6;
    juce::StringArray inputs;
    for (int i = 0; i < kFiles; ++i)
    {
        inputs.add (path ("in" + juce::String (i) + ".wav"));
        writeWav (testSignal (2, 1000), juce::File (inputs[i]));
    }
    const auto outDir = dir.getChildFile ("rendered");
    ASSERT_TRUE (outDir.createDirectory());

    for (const auto signalNumber : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signalNumber);
        // A warm-up of 600 seconds, the most accepted, keeps each render busy before it writes any
        // audio.
        std::vector<std::string> words { renderTool().getFullPathName().toStdString(), "--quiet", "--block", "1", "--warm-up", "600",
                                         "--jobs", std::to_string (kFiles), "--out-dir", outDir.getFullPathName().toStdString() };
        for (const auto& input : inputs)
            words.push_back (input.toStdString());
        std::vector<char*> argv;
        // word.data() gives the non-const char pointer that posix_spawn's argument list takes.
        for (auto& word : words)
            argv.push_back (word.data());
        argv.push_back (nullptr);

        pid_t pid = 0;
        ASSERT_EQ (posix_spawn (&pid, words[0].c_str(), nullptr, nullptr, argv.data(), environ), 0);

        auto numPartialFiles = [&]
        { return outDir.findChildFiles (juce::File::findFiles, false, ".k*").size(); };
        // Polls every 10 ms, up to 3000 times, about 30 seconds, until every job has its temporary
        // file open.
        for (int waited = 0; waited < 3000 && numPartialFiles() < kFiles; ++waited)
            juce::Thread::sleep (10);
        EXPECT_EQ (numPartialFiles(), kFiles);

        ASSERT_EQ (kill (pid, signalNumber), 0);
        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << status;
        // Nothing at all, file or folder, may remain in the output folder.
        EXPECT_EQ (outDir.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 0) << "no output, no temporary file left behind";
    }
}
