// Runs korvanta-render.exe under Wine and compares its files with the Linux
// renderer's, sample for sample: the same input rendered, and the built-in demo.

#include "tests/wine/WineTest.h"

#include <windows.h>

#include <fstream>
#include <iterator>

namespace
{
using namespace korvanta::wine;

/** Runs a command line and waits; the exit code, or -1 if it did not start. */
int run (std::string commandLine)
{
    STARTUPINFOA startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};

    if (! CreateProcessA (nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;

    WaitForSingleObject (process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess (process.hProcess, &exitCode);
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
    return (int) exitCode;
}

std::string quoted (const std::string& text)
{
    return "\"" + text + "\"";
}

/** The samples of a 32-bit float WAV file, interleaved (empty if it is none). */
std::vector<float> readFloatWav (const std::string& file)
{
    std::ifstream stream (file, std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());

    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return {};

    for (size_t chunk = 12; chunk + 8 <= bytes.size();)
    {
        std::uint32_t size = 0;
        std::memcpy (&size, bytes.data() + chunk + 4, 4);

        if (std::memcmp (bytes.data() + chunk, "data", 4) == 0 && chunk + 8 + size <= bytes.size())
        {
            std::vector<float> samples (size / sizeof (float));
            std::memcpy (samples.data(), bytes.data() + chunk + 8, samples.size() * sizeof (float));
            return samples;
        }

        chunk += 8 + size + (size & 1);
    }

    return {};
}

const std::string renderer = windowsPath (KORVANTA_WINDOWS_RENDER);

std::string linuxFile (const std::string& name)
{
    return folderFromEnvironment ("KORVANTA_LINUX_REFERENCES") + "\\" + name;
}
} // namespace

TEST (RenderToolWineTest, RendersTheSameInputToTheSameSamplesAsLinux)
{
    // Both quality modes: the high one is compiled apart from the vintage one's lane kernels.
    const std::pair<const char*, const char*> modes[] = { { "vintage", "render.wav" }, { "high", "render-high.wav" } };

    for (const auto& [quality, reference] : modes)
    {
        const std::string output = std::string ("windows-") + reference;
        std::remove (output.c_str());
        ASSERT_EQ (run (quoted (renderer) + " --quiet --quality " + quality + " --set Drive=0.8 --set Shape=0.6 " + quoted (linuxFile ("demo\\demo-dry.wav")) + " " + output),
                   0);
        expectSameSamples (readFloatWav (output), readFloatWav (linuxFile (reference)), std::string ("render of the Linux demo input, ") + quality);
    }
}

TEST (RenderToolWineTest, DemoMatchesLinux)
{
    ASSERT_EQ (run (quoted (renderer) + " --quiet --demo windows-demo"), 0);

    for (const char* name : { "demo-dry.wav", "demo-korvanta.wav" })
        expectSameSamples (readFloatWav (std::string ("windows-demo\\") + name), readFloatWav (linuxFile (std::string ("demo\\") + name)), name);
}
