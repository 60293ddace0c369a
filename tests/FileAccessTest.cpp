// Files named by a user or a host, whatever they are: FIFOs, devices, folders, sparse
// giants, symbolic link loops and names of the file system's longest. Read in process
// through FileAccess, and through the real korvanta-render under an address-space limit
// and a hang guard: a clear one-line refusal naming what the file is, no file left behind.
#include <gtest/gtest.h>

#include "core/FileAccess.h"
#include "model/SavedStateReader.h"
#include "tests/support/FolderContents.h"
#include "tests/support/RenderTool.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using korvanta::test::filesIn;
using korvanta::test::renderTool;
using korvanta::test::runRendererUnderLimits;
using korvanta::test::RunResult;

// Shifting an int64 keeps the value at 2147483648, the figure the refusal messages quote; the same
// shift done on a plain int would overflow.
constexpr juce::int64 kSparseBytes = (juce::int64) 2 << 30; // 2 GB that take no disk

// Each test gets a fresh temporary folder holding one file of each awkward kind, plus a short WAV
// to render, and TearDown removes the whole folder.
class FileAccessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A child name that does not exist yet, so a folder left behind by an earlier run is never
        // reused.
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("korvanta-file-access-test", "", false);
        ASSERT_TRUE (dir.createDirectory());
        // Child processes inherit this, so the renderer looks for user presets under config/ in
        // the test folder; the preset tests below create config/Korvanta/Presets there.
        setenv ("XDG_CONFIG_HOME", dir.getChildFile ("config").getFullPathName().toRawUTF8(), 1);

        // Opening a FIFO for reading blocks until a writer opens it, so any code that opened one
        // would hang rather than fail.
        ASSERT_EQ (mkfifo (path ("fifo.wav").toRawUTF8(), 0600), 0);
        ASSERT_EQ (mkfifo (path ("fifo.state").toRawUTF8(), 0600), 0);
        ASSERT_TRUE (dir.getChildFile ("folder").createDirectory());
        // The two links name each other, so resolving either one fails with a symbolic link loop.
        ASSERT_EQ (symlink ("loop-b", path ("loop-a").toRawUTF8()), 0);
        ASSERT_EQ (symlink ("loop-a", path ("loop-b").toRawUTF8()), 0);
        ASSERT_TRUE (dir.getChildFile ("sparse.state").create());
        // Extending an empty file with truncate makes it 2 GB long without allocating its blocks.
        ASSERT_EQ (truncate (path ("sparse.state").toRawUTF8(), kSparseBytes), 0);
        ASSERT_TRUE (dir.getChildFile ("small.state").replaceWithText ("twelve bytes"));

        // 4800 stereo samples at 48 kHz is 0.1 s of a quiet sine: a real input that renders
        // quickly.
        juce::AudioBuffer<float> tone (2, 4800);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.25f * (float) std::sin (0.05 * i)), tone.setSample (1, i, tone.getSample (0, i));
        // The writer is destroyed at the end of SetUp, which finishes the file before any test
        // reads it.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (dir.getChildFile ("in.wav")), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }

    void TearDown() override { dir.deleteRecursively(); }

    juce::String path (const juce::String& name) const { return dir.getChildFile (name).getFullPathName(); }

    juce::File dir;
};

TEST_F (FileAccessTest, ReadsOnlyRegularFilesWithinTheCapAndSaysWhatElseItFound)
{
    struct Case
    {
        juce::String file;
        // An empty error means the file must be read and its text compared.
        const char* error; // empty: read
    };

    // One regular file that is read, then one case for each refusal; small.state/inside fails
    // because a component of its path is a file.
    const Case cases[] {
        { path ("small.state"), "" },
        { path ("fifo.state"), "it is a FIFO (named pipe)" },
        { "/dev/zero", "it is a character device" },
        { path ("folder"), "it is a folder" },
        { path ("missing.state"), "no such file" },
        { path ("loop-a"), "its symbolic links form a loop" },
        { path ("small.state/inside"), "a folder on its path is a file" },
        { path ("sparse.state"), "it is too large (2147483648 bytes; at most 65545)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        juce::String error;
        // readSmallFile returns the bytes, or nothing, and names the reason in error.
        const auto bytes = FileAccess::readSmallFile (juce::File (c.file), SavedStateReader::kMaxBlockBytes, error);
        EXPECT_EQ (error, c.error);
        // Bytes are present exactly when no error was given.
        EXPECT_EQ (bytes.has_value(), error.isEmpty());
        // whyNotRegularFile agrees with the read except for size: the sparse file is a regular
        // file, so only the size cap refuses it.
        EXPECT_EQ (FileAccess::whyNotRegularFile (juce::File (c.file)).isEmpty(), error.isEmpty() || error.startsWith ("it is too large"));

        if (bytes)
        {
            EXPECT_EQ (bytes->toString(), "twelve bytes");
        }
    }

    // whyNotFolder mirrors the same checks for folders, and it also reports a loop.
    EXPECT_EQ (FileAccess::whyNotFolder (dir.getChildFile ("folder")), "");
    EXPECT_EQ (FileAccess::whyNotFolder (dir.getChildFile ("small.state")), "it is a file");
    EXPECT_EQ (FileAccess::whyNotFolder (dir.getChildFile ("loop-a")), "its symbolic links form a loop");
}

TEST_F (FileAccessTest, RendererRefusesSpecialFilesInBoundedTimeAndMemory)
{
    const auto in = path ("in.wav"), out = path ("out.wav");
    const auto presets = dir.getChildFile ("config/Korvanta/Presets");
    ASSERT_TRUE (presets.createDirectory());
    // A user preset named Stuck that is a FIFO, found through the XDG_CONFIG_HOME set in SetUp.
    ASSERT_EQ (mkfifo (presets.getChildFile ("Stuck.korvantapreset").getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        const char* what;
        juce::StringArray args;
        int exitCode;
        // It is compared with the whole trimmed output, so any extra line fails the case.
        juce::String says; // the whole line after "korvanta-render: "
    };

    const Case cases[] {
        { "FIFO as input", { in.replace ("in.wav", "fifo.wav"), out }, 1, "cannot read " + path ("fifo.wav") + ": it is a FIFO (named pipe)" },
        { "FIFO as state", { "--state", path ("fifo.state"), in, out }, 1, "cannot read state file " + path ("fifo.state") + ": it is a FIFO (named pipe)" },
        { "device as state", { "--state", "/dev/zero", in, out }, 1, "cannot read state file /dev/zero: it is a character device" },
        { "sparse 2 GB state", { "--state", path ("sparse.state"), in, out }, 1, "cannot read state file " + path ("sparse.state") + ": it is too large (2147483648 bytes; at most 65545)" },
        { "folder as state", { "--state", path ("folder"), in, out }, 1, "cannot read state file " + path ("folder") + ": it is a folder" },
        { "FIFO as a user preset", { "--preset", "Stuck", in, out }, 1, "The preset file " + presets.getChildFile ("Stuck.korvantapreset").getFullPathName() + " cannot be read: it is a FIFO (named pipe)." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each run is bounded in time and memory, so a renderer that opened the FIFO or read the 2
        // GB file would fail the case instead of stalling the suite.
        const auto result = runRendererUnderLimits (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_EQ (result.output.trimEnd(), "korvanta-render: " + c.says);
        // A refused run must not create the output file, even partly.
        EXPECT_FALSE (dir.getChildFile ("out.wav").exists());
    }

    // A batch checks every input before rendering any: the FIFO stops it, nothing is written.
    const auto batch = runRendererUnderLimits ({ "--out-dir", path ("rendered"), in, path ("fifo.wav") });
    // The second input is the FIFO, so in.wav is never rendered and the output folder stays empty.
    EXPECT_EQ (batch.exitCode, 1) << batch.output;
    EXPECT_TRUE (batch.output.contains ("cannot read " + path ("fifo.wav") + ": it is a FIFO (named pipe)")) << batch.output;
    EXPECT_TRUE (filesIn (dir.getChildFile ("rendered")).isEmpty());

    // Listing names the preset file that is no file, and still lists the rest.
    const auto listing = runRendererUnderLimits ({ "--list-presets" });
    // Listing still succeeds: the unreadable preset gives only a warning.
    EXPECT_EQ (listing.exitCode, 0) << listing.output;
    EXPECT_TRUE (listing.output.contains ("warning: The preset file " + presets.getChildFile ("Stuck.korvantapreset").getFullPathName() + " cannot be read: it is a FIFO (named pipe).")) << listing.output;
}

TEST_F (FileAccessTest, PresetFolderThatIsNoFolderIsNamedNotListedAsEmpty)
{
    const auto presets = dir.getChildFile ("config/Korvanta/Presets");
    // Only the parent is made, so each case below creates or leaves out Presets itself.
    ASSERT_TRUE (presets.getParentDirectory().createDirectory());

    struct Case
    {
        const char* what;
        // It returns whether the Presets path was set up; a failure stops the test.
        std::function<bool()> make;
        const char* why; // empty: no warning
    };

    // The loop case is a link that names itself.
    const Case cases[] {
        { "missing", []
          { return true; },
          "" },
        { "a file", [&]
          { return presets.replaceWithText ("x"); },
          "it is a file" },
        { "a symbolic link loop", [&]
          { return symlink (presets.getFullPathName().toRawUTF8(), presets.getFullPathName().toRawUTF8()) == 0; },
          "its symbolic links form a loop" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.make());
        const auto result = runRendererUnderLimits ({ "--list-presets" });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        // Every case lists no user presets; they differ only in the warning.
        EXPECT_TRUE (result.output.contains ("User presets (" + presets.getFullPathName() + "): none")) << result.output;

        const auto warning = "korvanta-render: warning: The preset folder " + presets.getFullPathName() + " cannot be read: " + c.why + ".";
        EXPECT_EQ (result.output.contains (warning), juce::String (c.why).isNotEmpty()) << result.output;
        // No other warning may appear, so the missing folder stays silent.
        EXPECT_EQ (result.output.contains ("warning"), juce::String (c.why).isNotEmpty()) << result.output;
        // Clears the file or link before the next case; for the missing case the call fails and
        // its result is ignored.
        unlink (presets.getFullPathName().toRawUTF8());
    }
}

TEST_F (FileAccessTest, OutputNamesWorkUpToTheFileSystemsLongestAndMustBeUtf8)
{
    // 255 bytes, the most a name may have on Linux: its temporary name beside it is shorter.
    const auto longName = juce::String::repeatedString ("k", 251) + ".wav";
    // The folder's listing before the render, so the check after it catches any extra file.
    auto expected = filesIn (dir);
    const auto result = runRendererUnderLimits ({ "--quiet", path ("in.wav"), path (longName) });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (dir.getChildFile (longName).existsAsFile());
    expected.add (longName);
    // Sorted case-sensitively so that it can be compared with the listing taken after the render.
    expected.sort (false);
    // Equality shows that the render was added and that no temporary file was left beside it.
    EXPECT_EQ (filesIn (dir), expected) << "the render, and no temporary file left behind";

    // A name ending in a byte that is not UTF-8 cannot be passed on faithfully: refused as such.
    juce::ChildProcess process;
    // The shell's printf builds the last argument with an octal escape for a byte that is not
    // UTF-8, which a juce::String argument could not carry; exec makes the exit code the
    // renderer's own.
    ASSERT_TRUE (process.start (juce::StringArray { "/bin/sh", "-c", "exec \"$0\" \"$1\" \"$(printf '%s/out\\377.wav' \"$2\")\"",
                                                    renderTool().getFullPathName(), path ("in.wav"), dir.getFullPathName() },
                                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // All output is read first, then the wait is bounded by the shared time limit.
    const auto refusal = process.readAllProcessOutput().trimEnd();
    process.waitForProcessToFinish (korvanta::test::kTimeLimitSeconds * 1000);
    // Exit code 2, not the 1 of unreadable files; argument 2 is the output name, after in.wav.
    EXPECT_EQ ((int) process.getExitCode(), 2) << refusal;
    EXPECT_EQ (refusal, "korvanta-render: argument 2 is not valid UTF-8; file names and texts are read as UTF-8");
    // The refusal wrote nothing.
    EXPECT_EQ (filesIn (dir), expected);
}
} // namespace
