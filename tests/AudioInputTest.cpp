// The renderer's reading path (audiofiles/AudioInput, audiofiles/ChunkWalker), through the real
// korvanta-render program on real files: hostile files are refused with one line in
// bounded time under an address-space limit; valid files render as before, whatever
// chunks surround their samples; a file shorter than its header says renders what it
// holds and says so.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "tests/support/RenderTool.h"

#include <cstdint>
#include <functional>

namespace
{
// Root directory that the regression and corpus files are looked up under. It is taken from the
// KORVANTA_SOURCE_DIR environment variable, so the tests can run from any build directory.
juce::File sourceDir()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("KORVANTA_SOURCE_DIR", {}));
}
using korvanta::test::renderTool;
using korvanta::test::RunResult;
// Every run in this file goes through runRendererUnderLimits, so each file is read under the same
// limits. Tests check only the returned exit code and the captured output text.
RunResult runRenderer (const juce::StringArray& args)
{
    return korvanta::test::runRendererUnderLimits (args);
}

/** FNV-1a, 64 bits, of a file's bytes: enough to tell renders apart. */
std::uint64_t fnv1a (const juce::File& file)
{
    // The whole file is loaded into memory first. Renders here are small, so this costs little.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // FNV-1a step: each byte is XORed into the hash, then the hash is multiplied by the prime. The
    // uint64 arithmetic wraps, so the result is the product modulo 2^64. Byte order matters, so
    // two renders that differ in any byte almost surely differ here.
    for (size_t i = 0; i < bytes.getSize(); ++i)
        hash = (hash ^ static_cast<const std::uint8_t*> (bytes.getData())[i]) * 0x100000001b3ull;
    return hash;
}

// Little helpers that write chunks as the formats define them.
juce::MemoryBlock riffChunk (const char* id, const juce::MemoryBlock& body, std::int64_t claimedSize = -1)
{
    // Writes a chunk as a 4-byte id and a 32-bit little-endian size. A non-negative claimedSize
    // replaces the true size in the header but not the body, so a test can build a chunk that lies
    // about its length. Example: body "odd" gives id, size 3, three bytes and a pad byte, 12 bytes
    // in all.
    juce::MemoryOutputStream out;
    out.write (id, 4);
    // Going through uint32 lets a claimed size up to 0xffffffff reach writeInt as its bit pattern.
    // The claimed 4294967295 is written as four 0xff bytes.
    out.writeInt ((int) (juce::uint32) (claimedSize >= 0 ? claimedSize : (std::int64_t) body.getSize()));
    out << body;
    // RIFF and AIFF align chunks to even offsets. The pad byte follows the body but is not counted
    // in the size field.
    if (body.getSize() % 2 != 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

// Same layout as riffChunk, but with the size big-endian as AIFF stores it.
juce::MemoryBlock aiffChunk (const char* id, const juce::MemoryBlock& body, std::int64_t claimedSize = -1)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    out.writeIntBigEndian ((int) (juce::uint32) (claimedSize >= 0 ? claimedSize : (std::int64_t) body.getSize()));
    out << body;
    if (body.getSize() % 2 != 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

// Concatenates the parts in order, copying each one.
juce::MemoryBlock join (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& part : parts)
        all.append (part.getData(), part.getSize());
    return all;
}

juce::MemoryBlock text (const char* chars, size_t size)
{
    return juce::MemoryBlock (chars, size);
}
// The true argument zero-fills the block, so bodies built from it are silence or zeroed fields.
juce::MemoryBlock zeros (size_t size)
{
    juce::MemoryBlock block (size, true);
    return block;
}

// The "WAVE" form type sits inside the RIFF chunk, so the RIFF size counts it: 4 plus the chunk
// bytes, unless claimedSize overrides it.
juce::MemoryBlock riffFile (const juce::MemoryBlock& chunks, std::int64_t claimedSize = -1)
{
    return riffChunk ("RIFF", join ({ text ("WAVE", 4), chunks }), claimedSize);
}

// No size override here; every AIFF form size in these tests is true, and lies are made in the
// chunks inside.
juce::MemoryBlock aiffFile (const juce::MemoryBlock& chunks)
{
    return aiffChunk ("FORM", join ({ text ("AIFF", 4), chunks }));
}

/** Mono 16-bit samples of a ramp with some movement, little- or big-endian. */
juce::MemoryBlock pcm16 (int frames, bool bigEndian)
{
    // Each sample is (i * 397) % 20000 - 10000, which lies in -10000..9999. For example i = 0
    // gives -10000, i = 1 gives -9603 and i = 51 gives 20247 % 20000 - 10000 = -9753. The samples
    // are never flat, so a render depends on every one of them.
    juce::MemoryOutputStream out;
    for (int i = 0; i < frames; ++i)
    {
        const auto sample = (short) ((i * 397) % 20000 - 10000);
        // writeShort writes little-endian for WAV; the big-endian form is the one AIFF's SSND
        // expects.
        bigEndian ? out.writeShortBigEndian (sample) : out.writeShort (sample);
    }
    return out.getMemoryBlock();
}

// A 16-byte PCM fmt body for mono 16-bit. The byte rate is rate * 2 (16000 at 8000 Hz) and the
// block align is 2 bytes per frame.
juce::MemoryBlock wavFormat (int rate)
{
    juce::MemoryOutputStream out;
    out.writeShort (1); // PCM
    out.writeShort (1); // mono
    out.writeInt (rate);
    out.writeInt (rate * 2);
    out.writeShort (2);
    out.writeShort (16);
    return out.getMemoryBlock();
}

// An AIFF COMM body: channels 1, the frame count, 16 bits, then the 10-byte rate. It totals 18
// bytes; a larger size appends zeros, which is how the 20-byte COMM case is made.
juce::MemoryBlock aiffCommon (int frames, int rate, size_t size = 18)
{
    juce::MemoryOutputStream out;
    out.writeShortBigEndian (1);
    out.writeIntBigEndian (frames);
    out.writeShortBigEndian (16);
    // The rate as an 80-bit extended float: exponent, then the mantissa with its top bit set.
    const auto exponent = juce::findHighestSetBit ((juce::uint32) rate);
    out.writeShortBigEndian ((short) (16383 + exponent));
    out.writeInt64BigEndian ((juce::int64) ((juce::uint64) rate << (63 - exponent)));
    out.writeRepeatedByte (0, size - 18);
    return out.getMemoryBlock();
}

// SSND body: the 32-bit offset, a block size of 0, then offset filler bytes of 0x55, then the
// samples. A reader that ignores the offset would take the filler as samples and render
// differently.
juce::MemoryBlock aiffSound (const juce::MemoryBlock& samples, juce::uint32 offset = 0)
{
    juce::MemoryOutputStream out;
    out.writeIntBigEndian ((int) offset);
    out.writeIntBigEndian (0);
    out.writeRepeatedByte (0x55, offset);
    out << samples;
    return out.getMemoryBlock();
}

// Each test gets its own fresh temporary directory, removed afterwards, so no file carries over
// between tests.
class AudioInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The renderer binary must exist. An ASSERT in SetUp stops the test before any case can
        // run against a missing tool.
        ASSERT_TRUE (renderTool().existsAsFile()) << renderTool().getFullPathName();
        // getNonexistentChildFile picks a name not yet taken, so a directory left over from an
        // earlier run is not reused.
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("korvanta-audio-input-test", "", false);
        ASSERT_TRUE (dir.createDirectory());
    }

    void TearDown() override { dir.deleteRecursively(); }

    // Writes test bytes into the temporary directory. EXPECT rather than ASSERT lets it still
    // return the file, so the case goes on and reports its own failure.
    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        const auto file = dir.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    // Every input and output of a test lives under this directory.
    juce::File dir;
};

//==============================================================================
TEST_F (AudioInputTest, HostileFilesAreRefusedWithOneLineUnderAMemoryLimit)
{
    // One refused input: the checked-in file name, and the text its one-line refusal must contain.
    struct Case
    {
        const char* file;
        const char* says;
    };

    // The files that crashed the renderer, made it allocate gigabytes or, under the UndefinedBehaviorSanitizer,
    // stopped the framework's reader (tests/fuzz/regressions/audio-input).
    const Case cases[] {
        { "chained-stereo-then-mono.ogg", "chains Ogg Vorbis streams of different formats (stream 2 of 2: 1 channel at 8000 Hz, stream 1: 2 channels at 8000 Hz)" },
        { "chained-8k-then-48k.ogg", "chains Ogg Vorbis streams of different formats (stream 2 of 2: 1 channel at 48000 Hz, stream 1: 1 channel at 8000 Hz)" },
        { "bext-claims-2-gb.wav", "damaged WAV file: chunk 'bext' at byte 244 claims 2147483647 bytes, but the file ends 3844 bytes after its header" },
        { "bext-claims-4-gb.wav", "damaged WAV file: chunk 'bext' at byte 12 claims 4294967295 bytes" },
        { "smpl-claims-4-gb.wav", "damaged WAV file: chunk 'smpl' at byte 12 claims 4294967295 bytes" },
        { "cue-claims-4-gb.wav", "damaged WAV file: chunk 'cue ' at byte 12 claims 4294967295 bytes" },
        { "inst-claims-4-gb.wav", "damaged WAV file: chunk 'inst' at byte 12 claims 4294967295 bytes" },
        { "inst-claims-4-gb.aiff", "damaged AIFF file: chunk 'INST' at byte 12 claims 4294967295 bytes" },
        { "extensible-fmt-many-channels.wav", "has 16642 channels; only mono and stereo are rendered" },
        // A rate field of -1 with a sample width beyond 64 bits: the reader divided INT_MIN by it.
        { "wav-rate-field-minus-one.wav", "unsupported or damaged WAV format chunk" },
    };

    // These inputs are checked-in files, not built here, because they come from stored regression
    // inputs.
    const auto regressions = sourceDir().getChildFile ("tests/fuzz/regressions/audio-input");
    // One output path is shared by all cases. No case may leave a file there, so each check that
    // it is absent covers that case alone.
    const auto out = dir.getChildFile ("out.wav");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto input = regressions.getChildFile (c.file);
        ASSERT_TRUE (input.existsAsFile());

        // With --quiet, the only output expected is the refusal line.
        const auto result = runRenderer ({ "--quiet", input.getFullPathName(), out.getFullPathName() });
        const auto message = result.output.trimEnd();
        // Exit code 1 is how a refused file is reported, as opposed to 0 for a render.
        EXPECT_EQ (result.exitCode, 1) << message;
        EXPECT_TRUE (message.startsWith ("korvanta-render: ")) << message;
        EXPECT_TRUE (message.contains (c.says)) << message;
        // trimEnd removes the final newline first, so any newline left means the message ran over
        // more than one line.
        EXPECT_FALSE (message.containsChar ('\n')) << message;
        // A refused input must leave no output at all, not even a partial one.
        EXPECT_FALSE (out.exists());
    }
}

TEST_F (AudioInputTest, FilesWhoseMetadataTheReadersNoLongerSeeRenderUnderAMemoryLimit)
{
    // Their chunk structure is sound; only what the framework read from their metadata
    // was hostile. The samples render, the metadata is never parsed.
    const auto regressions = sourceDir().getChildFile ("tests/fuzz/regressions/audio-input");
    // Copied into the temporary directory, so the render's output lands beside it and is cleaned
    // up with it.
    ASSERT_TRUE (regressions.getChildFile ("comt-claims-65535-notes.aiff").copyFileTo (dir.getChildFile ("comt-claims-65535-notes.aiff")));

    // Cue labels whose size wraps to 0 when padded, as in cue-label-size-wraps.wav but 1 MB:
    // the framework's reader kept the rest of the file as each label's text, 3 GB and a crash.
    juce::MemoryOutputStream labels;
    // The LIST body is "adtl" followed by 131000 'labl' headers, each claiming size -1, that is
    // 0xffffffff. Adding the pad byte to that size wraps to 0 in 32 bits. At 8 bytes per header
    // this is about 1,048,000 bytes.
    labels.write ("adtl", 4);
    for (int i = 0; i < 131000; ++i)
    {
        labels.write ("labl", 4);
        labels.writeInt (-1);
    }
    // The labels follow the 100-frame data chunk, so only the metadata is hostile and the samples
    // are sound.
    write ("cue-labels-wrap-1-mb.wav", riffFile (join ({ riffChunk ("fmt ", wavFormat (8000)), riffChunk ("data", pcm16 (100, false)),
                                                         riffChunk ("LIST", labels.getMemoryBlock()) })));

    for (const auto* name : { "comt-claims-65535-notes.aiff", "cue-labels-wrap-1-mb.wav" })
    {
        SCOPED_TRACE (name);
        const auto out = dir.getChildFile (juce::String (name) + ".wav");
        const auto result = runRenderer ({ "--quiet", dir.getChildFile (name).getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        // A sound file that holds what its header says gives no warning, so --quiet prints
        // nothing.
        EXPECT_EQ (result.output, juce::String()) << "nothing to say about a sound file";

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
        ASSERT_NE (reader, nullptr);
        // Both inputs are expected to hold 100 frames. The output having exactly that many shows
        // the samples came through, with no metadata turned into audio.
        EXPECT_EQ (reader->lengthInSamples, 100);
    }
}

// Compares each render against a stored hash, so any change in reading or processing shows up as a
// different number.
TEST_F (AudioInputTest, ValidFilesRenderBitForBitAsBefore)
{
    // FNV-1a 64 of each seed file's render (`korvanta-render --quiet SEED out.wav`, defaults),
    // made with the renderer as it was before the chunk walker (main at d60c86e), whose
    // readers saw the whole files. Files of the same samples in other formats render alike.
    struct Case
    {
        const char* file;
        std::uint64_t render;
    };

    const Case cases[] {
        { "extensible-pcm32-stereo-bext.wav", 0xcbb4e3016bcb3f81ull },
        { "fl32-stereo-48k.aifc", 0x39c4e3c7225716beull },
        { "float32-stereo-48k.wav", 0x39c4e3c7225716beull },
        { "mono.ogg", 0xd2e361a18f047bdfull },
        { "pcm16-mono.flac", 0xf62d6c08de02a26aull },
        { "pcm16-mono.wav", 0xf62d6c08de02a26aull },
        { "pcm16-stereo-markers.aiff", 0xfd1a3e52d0c2ed6cull },
        { "pcm24-mono.aiff", 0xd3937c436f100c88ull },
        { "pcm24-stereo-48k.flac", 0x9a7b200a13f8ecb0ull },
        { "pcm24-stereo-odd-chunk-and-list.wav", 0xf1d1882dee0786b7ull },
        { "pcm8-mono.wav", 0x46fa03bb4ceb20c7ull },
        { "rf64-pcm16-mono.wav", 0xf62d6c08de02a26aull },
        { "sowt16-mono.aifc", 0xf62d6c08de02a26aull },
        { "stereo.ogg", 0x4e3c3eb3037be123ull },
    };

    // Seed files read from the source tree. Files of the same samples, such as the 16-bit mono
    // WAV, FLAC, RF64 and sowt AIFC, share one expected hash.
    const auto corpus = sourceDir().getChildFile ("tests/fuzz/corpus/audio-input");
    int count = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto out = dir.getChildFile (juce::String (c.file) + ".wav");
        const auto result = runRenderer ({ "--quiet", corpus.getChildFile (c.file).getFullPathName(), out.getFullPathName() });
        // ASSERT, because a failed render leaves no output to hash.
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (result.output, juce::String());
        EXPECT_EQ (fnv1a (out), c.render);
        ++count;
    }

    // Adding a seed file to the corpus without adding its hash here makes this count differ, and
    // the test fails.
    EXPECT_EQ (count, corpus.getNumberOfChildFiles (juce::File::findFiles)) << "every seed file has its render";
}

TEST_F (AudioInputTest, ChunksAroundTheSamplesDoNotChangeTheRender)
{
    // 1000 frames of 16-bit mono make a data body of 2000 bytes. Every case below reuses these
    // chunks.
    constexpr int rate = 8000, frames = 1000;
    const auto samples = pcm16 (frames, false), samplesBigEndian = pcm16 (frames, true);
    const auto format = riffChunk ("fmt ", wavFormat (rate));
    const auto data = riffChunk ("data", samples);
    // "name\0" is 5 bytes, an odd size, so the INAM sub-chunk gets a pad byte inside the LIST.
    const auto list = riffChunk ("LIST", join ({ text ("INFO", 4), riffChunk ("INAM", text ("name\0", 5)) }));
    // A 300000-byte comment placed before fmt. A reader must skip all of it to reach the format.
    const auto bigList = riffChunk ("LIST", join ({ text ("INFO", 4), riffChunk ("ICMT", zeros (300000)) }));

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* refusal; // nullptr: renders the same as the plain file
    };

    // Byte offsets in the refusals follow from the layout. RIFF header and "WAVE" take 12 bytes,
    // fmt takes 8 + 16 = 24 and data takes 8 + 2000 = 2008, so the trailing LIST starts at 12 + 24
    // + 2008 = 2044. It claims 11 bytes but holds 10.
    const Case cases[] {
        { "metadata before the format", riffFile (join ({ bigList, format, data })), nullptr },
        { "metadata after the samples", riffFile (join ({ format, data, list })), nullptr },
        { "an odd-sized chunk and its pad byte", riffFile (join ({ riffChunk ("JUNK", text ("odd", 3)), format, data })), nullptr },
        { "a RIFF size that ends before trailing junk", join ({ riffFile (join ({ format, data })), text ("garbage-garbage", 15) }), nullptr },
        { "fewer than a chunk header of bytes after the samples", join ({ riffFile (join ({ format, data })), text ("abc", 3) }), nullptr },
        { "a metadata chunk claiming more than the file", riffFile (join ({ format, data, riffChunk ("LIST", zeros (10), 11) })), "chunk 'LIST' at byte 2044 claims 11 bytes, but the file ends 10 bytes after its header" },
        { "the samples before the format", riffFile (join ({ data, format })), "the data chunk comes before the fmt chunk" },
        { "two sample chunks", riffFile (join ({ format, data, data })), "more than one data chunk" },
        { "a format chunk of 12 bytes", riffFile (join ({ riffChunk ("fmt ", zeros (12)), data })), "a fmt chunk of 12 bytes" },
        { "a compressed encoding", riffFile (join ({ riffChunk ("fmt ", join ({ text ("\x02\x00", 2), zeros (14) })), data })), "WAV encoding 0x0002" },
        { "no sample chunk", riffFile (format), "no data chunk" },
        { "not a WAVE form", riffChunk ("RIFF", join ({ text ("AVI ", 4), format })), "not WAVE" },
        { "AIFF", aiffFile (join ({ aiffChunk ("COMM", aiffCommon (frames, rate)), aiffChunk ("SSND", aiffSound (samplesBigEndian)) })), nullptr },
        { "AIFF with comments and an offset into its samples",
          aiffFile (join ({ aiffChunk ("COMT", join ({ text ("\x00\x01", 2), zeros (6), text ("\x00\x03"
                                                                                              "abc",
                                                                                              5) })),
                            aiffChunk ("COMM", aiffCommon (frames, rate)), aiffChunk ("SSND", aiffSound (samplesBigEndian, 6)) })),
          nullptr },
        { "AIFF whose SSND offset lies beyond it", aiffFile (join ({ aiffChunk ("COMM", aiffCommon (frames, rate)), aiffChunk ("SSND", aiffSound (samplesBigEndian), 4) })), "SSND chunk without its offset and block size" },
        { "AIFF with a COMM chunk of 20 bytes", aiffFile (join ({ aiffChunk ("COMM", aiffCommon (frames, rate, 20)), aiffChunk ("SSND", aiffSound (samplesBigEndian)) })), "a COMM chunk of 20 bytes" },
    };

    // The reference render. Every accepted case must match it byte for byte.
    const auto plain = write ("plain.wav", riffFile (join ({ format, data })));
    const auto expected = dir.getChildFile ("plain-out.wav");
    // ASSERT, since every accepted case compares against this output.
    ASSERT_EQ (runRenderer ({ "--quiet", plain.getFullPathName(), expected.getFullPathName() }).exitCode, 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The same input name is reused; replaceWithData overwrites the previous case's bytes.
        const auto input = write ("in.bin", c.bytes);
        const auto out = dir.getChildFile ("out.wav");
        // Removed first, so a refused case's absence check and an accepted case's hash both see
        // only this run's output.
        out.deleteFile();
        const auto result = runRenderer ({ "--quiet", input.getFullPathName(), out.getFullPathName() });

        if (c.refusal == nullptr)
        {
            EXPECT_EQ (result.exitCode, 0) << result.output;
            EXPECT_EQ (result.output, juce::String());
            EXPECT_EQ (fnv1a (out), fnv1a (expected)) << "the same samples, so the same render";
        }
        else
        {
            EXPECT_EQ (result.exitCode, 1) << result.output;
            EXPECT_TRUE (result.output.contains (c.refusal)) << result.output;
            EXPECT_FALSE (result.output.trimEnd().containsChar ('\n')) << result.output;
            EXPECT_FALSE (out.exists());
        }
    }
}

// Only 32-bit float is accepted. Every other float width must be refused with its width named.
TEST_F (AudioInputTest, FloatSamplesAreReadAt32BitsOnlyAndOtherWidthsAreNamed)
{
    // The format chunks that say "float": WAV code 3, the extensible IEEE float GUID, AIFC fl32.
    const auto wavFloat = [] (int bits, bool extensible)
    {
        juce::MemoryOutputStream out;
        // Format tag 3 or the extensible tag 0xfffe. The cast to short keeps 0xfffe's bit pattern
        // for writeShort.
        out.writeShort ((short) (extensible ? 0xfffe : 3));
        out.writeShort (1);
        out.writeInt (48000);
        // Byte rate and block align follow the width. For 24 bits that is 48000 * 3 = 144000 and
        // 3.
        out.writeInt (48000 * bits / 8);
        out.writeShort ((short) (bits / 8));
        out.writeShort ((short) bits);
        if (extensible)
        {
            // Extension size 22, then the valid bits, the channel mask and the 16-byte subformat.
            out.writeShort (22);
            out.writeShort ((short) bits);
            out.writeInt (4); // front centre
            const juce::uint8 ieeeFloat[] { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
            out.write (ieeeFloat, sizeof (ieeeFloat));
        }
        // 400 frames of silence, sized by the width: 24 bits gives 1200 bytes, 64 bits gives 3200.
        return riffFile (join ({ riffChunk ("fmt ", out.getMemoryBlock()), riffChunk ("data", zeros ((size_t) (400 * bits / 8))) }));
    };
    const auto aifcFloat = [] (int bits)
    {
        auto common = aiffCommon (400, 48000);
        // In the COMM body, bytes 0-1 are channels, 2-5 frames and 6-7 the big-endian sample size.
        // Byte 7 is that field's low byte, so this replaces aiffCommon's 16 with the width under
        // test.
        static_cast<juce::uint8*> (common.getData())[7] = (juce::uint8) bits;
        common.append ("fl32\0\0", 6); // the compression type and an empty name
        // The form type is AIFC rather than AIFF, so the COMM chunk's compression type is read.
        return aiffChunk ("FORM", join ({ text ("AIFC", 4), aiffChunk ("COMM", common), aiffChunk ("SSND", aiffSound (zeros ((size_t) (400 * bits / 8)))) }));
    };

    struct Case
    {
        const char* file;
        juce::MemoryBlock bytes;
        const char* says; // empty: renders
    };

    const Case cases[] {
        { "float8.wav", wavFloat (8, false), "8-bit float samples are not supported (float samples are read at 32 bits)" },
        { "float16.wav", wavFloat (16, false), "16-bit float samples are not supported (float samples are read at 32 bits)" },
        { "float24.wav", wavFloat (24, false), "24-bit float samples are not supported (float samples are read at 32 bits)" },
        { "float64.wav", wavFloat (64, false), "64-bit float samples are not supported (float samples are read at 32 bits)" },
        { "float32.wav", wavFloat (32, false), "" },
        { "extensible-float16.wav", wavFloat (16, true), "16-bit float samples are not supported (float samples are read at 32 bits)" },
        { "extensible-float32.wav", wavFloat (32, true), "" },
        { "fl32-16.aifc", aifcFloat (16), "16-bit float samples are not supported (float samples are read at 32 bits)" },
        { "fl32-24.aifc", aifcFloat (24), "24-bit float samples are not supported (float samples are read at 32 bits)" },
        { "fl32-32.aifc", aifcFloat (32), "" },
    };

    const auto out = dir.getChildFile ("out.wav");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto input = write (c.file, c.bytes);
        const auto result = runRenderer ({ "--quiet", input.getFullPathName(), out.getFullPathName() });

        // An empty expected message means the file must render.
        if (juce::String (c.says).isEmpty())
        {
            EXPECT_EQ (result.exitCode, 0) << result.output;
            // deleteFile returning true both confirms the output was written and clears it for the
            // next case.
            EXPECT_TRUE (out.deleteFile());
            continue;
        }

        EXPECT_EQ (result.exitCode, 1) << result.output;
        // The whole line is compared: program name, the input's full path, then the reason.
        EXPECT_EQ (result.output.trimEnd(), "korvanta-render: " + input.getFullPathName() + ": " + c.says);
        EXPECT_FALSE (out.exists());
    }
}

TEST_F (AudioInputTest, HeadersPromisingTheMostTheirFieldsHoldRenderWhatIsThereAndNameTheirFigure)
{
    // 400 mono 16-bit frames at 8 kHz, under headers that claim 2^32 - 1 frames (AIFF) and
    // 2^64 - 1 bytes (RF64): the framework's readers take both fields as signed.
    constexpr int rate = 8000, held = 400;
    // -1 is written as the frame field 0xffffffff, the most a 32-bit count holds.
    auto aiff = aiffFile (join ({ aiffChunk ("COMM", aiffCommon (-1, rate)), aiffChunk ("SSND", aiffSound (pcm16 (held, true))) }));

    juce::MemoryOutputStream ds64;
    // The real RIFF size: "WAVE" 4, ds64 chunk 8 + 28 = 36, fmt 24, data header 8 and 800 sample
    // bytes, which totals 872.
    ds64.writeInt64 (4 + 36 + 24 + 8 + 2 * held); // the RIFF size
    // -1 gives a 64-bit data size of all ones, 2^64 - 1 bytes.
    ds64.writeInt64 (-1); // the data size
    ds64.writeInt64 (0);
    ds64.writeInt (0);
    // The data chunk's 32-bit size is 0xffffffff, so its length comes from the ds64 field above.
    auto rf64 = join ({ riffChunk ("ds64", ds64.getMemoryBlock()), riffChunk ("fmt ", wavFormat (rate)), riffChunk ("data", pcm16 (held, false), 0xffffffff) });
    // The RF64 header, whose own 32-bit size is likewise all ones, followed by the form type.
    rf64 = join ({ text ("RF64", 4), text ("\xff\xff\xff\xff", 4), text ("WAVE", 4), rf64 });

    struct Case
    {
        const char* file;
        juce::MemoryBlock bytes;
        const char* promises; // the header's length, as the warning gives it
    };

    const Case cases[] {
        { "claims-2^32-frames.aiff", aiff, "536870.91 s" }, // (2^32 - 1) / 8000
        { "claims-2^64-bytes.wav", rf64, "1152921504606847.00 s" }, // (2^64 - 1) / 2 / 8000, in a double
    };

    const auto out = dir.getChildFile ("out.wav");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto input = write (c.file, c.bytes);
        const auto result = runRenderer ({ "--quiet", input.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        // 400 held frames at 8000 Hz give the 0.05 s in the line.
        EXPECT_EQ (result.output.trimEnd(), "korvanta-render: " + input.getFullPathName() + " ends after 0.05 s although its header promises " + c.promises + "; rendered what it holds");

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, held);
        // The reader is released before the output is deleted, so the file is not still held open.
        reader.reset();
        out.deleteFile();
    }
}

TEST_F (AudioInputTest, FlacWithMetadataOnlyHoldsNoAudio)
{
    // One second of noise at 8 kHz from a fixed seed, so the encoded file is the same on every
    // run.
    juce::AudioBuffer<float> noise (1, 8000);
    juce::Random random (3);
    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample (0, i, random.nextFloat() - 0.5f);

    const auto whole = dir.getChildFile ("whole.flac");
    {
        // The writer is created for 48 kHz, mono, 16 bits.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (new juce::FileOutputStream (whole), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples()));
    } // the writer completes the stream header (length, checksum) as it closes
    juce::MemoryBlock encoded;
    ASSERT_TRUE (whole.loadFileAsData (encoded));

    // "fLaC", then metadata blocks, each with a 4-byte header whose top bit marks the last.
    const auto* bytes = static_cast<const juce::uint8*> (encoded.getData());
    // Starts just after the 4-byte "fLaC" marker.
    size_t end = 4;
    // Byte 0 of each block header holds the last-block flag, and bytes 1-3 hold a 24-bit
    // big-endian length. Each step moves past 4 + length. After the flagged block, end is the
    // first byte of audio frames; a 34-byte first block would take end from 4 to 42.
    for (bool last = false; ! last; end += 4 + (size_t) (bytes[end + 1] << 16 | bytes[end + 2] << 8 | bytes[end + 3]))
        last = (bytes[end] & 0x80) != 0;

    // Keeps only the marker and metadata, so the stream info still describes audio that is no
    // longer there.
    const auto input = write ("metadata-only.flac", juce::MemoryBlock (bytes, end));
    const auto out = dir.getChildFile ("out.wav");
    const auto result = runRenderer ({ "--quiet", input.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_EQ (result.output.trimEnd(), "korvanta-render: " + input.getFullPathName() + ": holds no audio");
    EXPECT_FALSE (out.exists());
}

TEST_F (AudioInputTest, FileShorterThanItsHeaderSaysRendersWhatItHoldsAndSaysSo)
{
    // A 10 s mono header at 8 kHz, cut at 4.53 s (36240 frames).
    constexpr int rate = 8000, promised = 10 * rate, held = 36240;
    const auto samples = pcm16 (held, false), samplesBigEndian = pcm16 (held, true);
    // The data chunk claims 160000 bytes but its body is empty. The samples are appended after the
    // form, so the file ends inside the data the header promised.
    auto wav = riffFile (join ({ riffChunk ("fmt ", wavFormat (rate)), riffChunk ("data", zeros (0), 2 * promised) }));
    wav.append (samples.getData(), samples.getSize());
    // The SSND claims its 8-byte header plus 160000 sample bytes. Only the header is inside, and
    // the samples are appended after.
    auto aiff = aiffFile (join ({ aiffChunk ("COMM", aiffCommon (promised, rate)), aiffChunk ("SSND", aiffSound ({}), 8 + 2 * promised) }));
    aiff.append (samplesBigEndian.getData(), samplesBigEndian.getSize());

    for (const auto& [name, bytes] : { std::pair { "short.wav", wav }, std::pair { "short.aiff", aiff } })
    {
        SCOPED_TRACE (name);
        const auto input = write (name, bytes);
        const auto out = dir.getChildFile ("out.wav");
        const auto line = "korvanta-render: " + input.getFullPathName() + " ends after 4.53 s although its header promises 10.00 s; rendered what it holds";

        const auto quiet = runRenderer ({ "--quiet", input.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (quiet.exitCode, 0) << quiet.output;
        // The shortfall line is printed even under --quiet.
        EXPECT_EQ (quiet.output.trimEnd(), line);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
        ASSERT_NE (reader, nullptr);
        // Every frame the file holds is rendered, none of the promised rest.
        EXPECT_EQ (reader->lengthInSamples, held);

        // Without --quiet the file's summary line says it too.
        const auto spoken = runRenderer ({ input.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (spoken.exitCode, 0) << spoken.output;
        EXPECT_TRUE (spoken.output.contains (line)) << spoken.output;
        // The summary line gives the held length and notes that the file ends early.
        EXPECT_TRUE (spoken.output.contains ("4.53 s (the file ends early)")) << spoken.output;
    }
}
} // namespace
