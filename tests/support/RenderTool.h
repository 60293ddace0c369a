#pragma once

#include <juce_core/juce_core.h>

/** The built korvanta-render, and a way to run it, for the tests that drive the real tool. */
namespace korvanta::test
{
inline juce::File renderTool()
{
    const auto buildDir = juce::SystemStats::getEnvironmentVariable ("KORVANTA_BUILD_DIR", {});
    if (buildDir.isNotEmpty())
        return juce::File (buildDir).getChildFile ("renderer/korvanta-render");

    // Run by hand: the test lives in build/tests, the tool in build/tools.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile ("renderer")
        .getChildFile ("korvanta-render");
}

struct RunResult
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

/** Runs a command to its end (or for at most timeoutMs; -1 waits as long as it runs). */
inline RunResult runCommand (const juce::StringArray& command, int timeoutMs)
{
    juce::ChildProcess process;
    RunResult result;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);
    result.exitCode = (int) process.getExitCode();
    return result;
}

// An address-space limit like many shared and container hosts set (ulimit -v, in KiB).
inline constexpr int kAddressSpaceLimitKiB = 3000000;
// A hang guard, not a speed goal: a refusal takes well under a second.
inline constexpr int kTimeLimitSeconds = 20;

/** Runs the renderer with args under the address-space limit, killed after the time limit
    (exit code 137 then). The arguments pass through a shell as they are. */
inline RunResult runRendererUnderLimits (const juce::StringArray& args)
{
    juce::StringArray command { "/bin/sh", "-c",
                                "ulimit -v " + juce::String (kAddressSpaceLimitKiB) + " && exec timeout -s KILL " + juce::String (kTimeLimitSeconds) + " \"$0\" \"$@\"",
                                renderTool().getFullPathName() };
    command.addArray (args);
    return runCommand (command, -1); // the timeout wrapper ends it
}
} // namespace korvanta::test
