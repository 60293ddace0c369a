#pragma once

#include "tests/hosting/TestSignal.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

/** What the Windows test programs share: paths from the Linux side, the Linux
    reference renders, and the bit-for-bit comparison of sample blocks. */
namespace korvanta::wine
{
using namespace korvanta::hosting;

/** A function a DLL exports, as the type the caller knows it has (nullptr if missing). */
template <typename Function>
Function exported (HMODULE library, const char* name)
{
    // Through the generic function type, which every function pointer casts to and from.
    return library == nullptr ? nullptr : reinterpret_cast<Function> (reinterpret_cast<void (*)()> (GetProcAddress (library, name)));
}

/** A Linux path as Wine programs reach it (Wine maps / to drive Z:). */
inline std::string windowsPath (std::string unixPath)
{
    for (auto& c : unixPath)
        if (c == '/')
            c = '\\';

    return "Z:" + unixPath;
}

/** A folder the test command names in the environment, as a Windows path. */
inline std::string folderFromEnvironment (const char* variable)
{
    const char* value = std::getenv (variable);
    return value == nullptr ? std::string() : windowsPath (value);
}

/** A binary to load: the build tree's (a Linux path), or an installed one that the
    environment names as a Windows path, as the installer test loads them. */
inline std::string binaryPath (const char* variable, const char* builtLinuxPath)
{
    const char* installed = std::getenv (variable);
    return installed != nullptr ? std::string (installed) : windowsPath (builtLinuxPath);
}

/** One of the Linux renders that linux_references.sh wrote (empty if missing). */
inline std::vector<float> linuxReference (const std::string& caseName)
{
    const auto file = folderFromEnvironment ("KORVANTA_LINUX_REFERENCES") + "\\hosting\\" + caseName + "-2.raw";
    std::vector<float> samples ((size_t) (2 * kNumSamples));
    auto* input = std::fopen (file.c_str(), "rb");
    const auto numRead = input != nullptr ? std::fread (samples.data(), sizeof (float), samples.size(), input) : 0;

    if (input != nullptr)
        std::fclose (input);

    return numRead == samples.size() ? samples : std::vector<float> {};
}

/** How two renders differ: samples whose bits differ, and the largest difference. */
struct Difference
{
    size_t numDiffering = 0;
    double largest = 0.0;
};

inline Difference compareBits (const std::vector<float>& a, const std::vector<float>& b)
{
    Difference difference;

    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
    {
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
        {
            ++difference.numDiffering;
            difference.largest = std::max (difference.largest, std::abs ((double) a[i] - (double) b[i]));
        }
    }

    return difference;
}

inline void expectSameSamples (const std::vector<float>& windows, const std::vector<float>& expected, const std::string& what)
{
    ASSERT_FALSE (expected.empty()) << what << ": no reference";
    ASSERT_EQ (windows.size(), expected.size()) << what;
    const auto difference = compareBits (windows, expected);
    EXPECT_EQ (difference.numDiffering, 0u) << what << ": " << difference.numDiffering << " of " << expected.size()
                                            << " samples differ from the reference, by up to " << difference.largest << " ("
                                            << 20.0 * std::log10 (std::max (difference.largest, 1.0e-30)) << " dBFS)";
}

/** The texts the parameters show at their defaults. */
inline const std::vector<std::string>& defaultTexts()
{
    static const std::vector<std::string> texts {
        "1496 Hz", "266 Hz", "+0.00 dB", "2.710 ms", "301 ms", "-6.02 dB", "2.00:1", "+0.00 dB", "+0.00 dB",
        "2.710 ms", "301 ms", "-6.02 dB", "2.00:1", "+0.00 dB", "+0.00 dB", "2.710 ms", "301 ms", "-6.02 dB",
        "2.00:1", "+0.00 dB", "50 %", "25 %", "ON", "ON", "OFF", "+0.00 dB"
    };
    return texts;
}
} // namespace korvanta::wine
