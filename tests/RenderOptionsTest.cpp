// The renderer's command line read into options, in process: what each form of each
// option sets, in order, and which combinations are refused before any file is touched.
#include <gtest/gtest.h>

#include "model/ParameterTable.h"
#include "renderer/RenderOptions.h"

namespace
{
// Resolves a name against the current working directory, so the expectations below compare whole
// paths with what the parser makes of relative file arguments.
juce::File here (const juce::String& name)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (name);
}

RenderOptions parse (const juce::StringArray& args)
{
    // Any RenderError thrown by the parser passes straight through, so a refusal fails the test
    // that calls this.
    return parseRenderOptions (args);
}

// Gives the message of the RenderError the parser throws, or an empty string when the arguments
// are accepted; every refusal must also carry the usage exit code, checked here for each case.
juce::String refusalOf (const juce::StringArray& args)
{
    try
    {
        parseRenderOptions (args);
    }
    catch (const RenderError& error)
    {
        EXPECT_EQ (error.exitCode, RenderError::usage) << error.message;
        return error.message;
    }
    // Accepted arguments give an empty string, which contains no expected reason, so the caller's
    // check fails for them.
    return {};
}

TEST (RenderOptionsTest, EachOptionSetsWhatItSaysInBothForms)
{
    const auto plain = parse ({ "in.wav", "out.flac" });
    EXPECT_EQ (plain.inputs, juce::Array<juce::File> { here ("in.wav") });
    EXPECT_EQ (plain.output, here ("out.flac"));
    EXPECT_EQ (plain.blockSize, 512);
    EXPECT_EQ (plain.warmUpSeconds, 1.0);
    EXPECT_TRUE (plain.settings.empty());
    EXPECT_FALSE (plain.quality.has_value()) << "the mode of a state or preset, else vintage";

    // The same options in separate-word form and in --name=value form must set the same fields;
    // the two --solo words name mid and treble, which land as band indices 1 and 2, in the order
    // given.
    for (const auto& args : { juce::StringArray { "--block", "256", "--warm-up", "0.5", "--jobs", "3", "--solo", "mid", "--solo", "treble", "--quality", "high", "in.wav", "out.wav" },
                              juce::StringArray { "--block=256", "--warm-up=0.5", "--jobs=3", "--solo=mid", "--solo=treble", "--quality=high", "in.wav", "out.wav" } })
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto options = parse (args);
        EXPECT_EQ (options.blockSize, 256);
        EXPECT_EQ (options.warmUpSeconds, 0.5);
        EXPECT_EQ (options.jobs, 3);
        EXPECT_EQ (options.soloBands, (std::vector<int> { 1, 2 }));
        EXPECT_EQ (options.quality, Quality::high);
    }

    // The last --quality counts, as a later --set does.
    EXPECT_EQ (parse ({ "--quality", "high", "--quality", "vintage", "in.wav", "out.wav" }).quality, Quality::vintage);

    // Every --set is kept, in order: a later one for the same parameter wins when applied.
    const auto drive = ParameterTable::indexOf ("Drive");
    // Drive=70% is a value in the parameter's own unit, kept as 0.7; the second Drive entry is
    // kept as a third setting, not merged with the first.
    const auto set = parse ({ "--set", "Drive=70%", "--set", "Level=0.25", "--set=Drive=0.2", "in.wav", "out.wav" });
    ASSERT_EQ (set.settings.size(), 3u);
    EXPECT_EQ (set.settings[0].first, drive);
    EXPECT_NEAR (set.settings[0].second, 0.7f, 1.0e-6f);
    EXPECT_EQ (set.settings[1].first, ParameterTable::indexOf ("Level"));
    EXPECT_EQ (set.settings[2], std::make_pair (drive, 0.2f));

    // A batch writes each input under its own name, in a format we write.
    const auto batch = parse ({ "--out-dir", "rendered", "a.wav", "b.aiff", "c.ogg" });
    EXPECT_EQ (batch.inputs.size(), 3);
    // The .aiff input keeps its name under the output folder, while the .ogg input is written as
    // .wav.
    EXPECT_EQ (outputInDirectory (batch.outDir, batch.inputs[1]), here ("rendered/b.aiff"));
    EXPECT_EQ (outputInDirectory (batch.outDir, batch.inputs[2]), here ("rendered/c.wav"));
}

TEST (RenderOptionsTest, CombinationsThatCannotWorkAreRefusedWithTheReason)
{
    struct Case
    {
        juce::StringArray args;
        const char* says;
    };

    // Each case pairs arguments with a fragment of the reason; the check is contains, so the full
    // message may say more around it.
    const Case cases[] {
        { { "in.wav" }, "no OUTPUT given after INPUT" },
        { { "a.wav", "b.wav", "c.wav" }, "too many files" },
        { { "in.wav", "out.mp3" }, "OUTPUT must end in .wav, .flac or .aiff" },
        { { "in.wav", "in.wav" }, "OUTPUT is the same file as INPUT" },
        { { "--out-dir", "d", "x/a.wav", "y/a.wav" }, "two inputs would both write" },
        { { "--out-dir", ".", "a.wav" }, "OUTPUT would be the same file as INPUT" },
        { { "--plot", "p.png", "--out-dir", "d", "a.wav", "b.wav" }, "--plot draws one render" },
        { { "--demo", "d", "in.wav" }, "--demo takes no input or output files" },
        { { "--preset", "Default", "--state", "s.state", "in.wav", "out.wav" }, "--preset and --state both set every value" },
        { { "--overwrite", "in.wav", "out.wav" }, "--overwrite goes with --save-preset" },
        { { "--quiet=yes", "in.wav", "out.wav" }, "--quiet takes no value" },
        { { "--block" }, "--block needs a value" },
        { { "--solo", "low", "in.wav", "out.wav" }, "--solo takes bass, mid or treble" },
        { { "--quality", "best", "in.wav", "out.wav" }, "--quality takes vintage or high, got \"best\"" },
        { { "--quality=HIGH", "in.wav", "out.wav" }, "--quality takes vintage or high, got \"HIGH\"" },
        { { "--quality" }, "--quality needs a value" },
        { { "--set", "Drive", "in.wav", "out.wav" }, "--set needs NAME=VALUE" },
        { { "--set", "Loudness=1", "in.wav", "out.wav" }, "unknown parameter \"Loudness\"" },
        { { "", "out.wav" }, "an empty file name was given" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        // refusalOf runs a second time only to print the whole message when the fragment is not
        // found.
        EXPECT_TRUE (refusalOf (c.args).contains (c.says)) << refusalOf (c.args);
    }
}
} // namespace
