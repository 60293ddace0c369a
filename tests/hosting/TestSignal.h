#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

/** What the hosted plug-ins and the in-process reference are fed, built from
    integer arithmetic alone so every program computes the same samples. */
namespace korvanta::hosting
{
inline constexpr double kSampleRate = 48000.0;
inline constexpr int kBlockSize = 256;
inline constexpr int kNumSamples = 8192;
inline constexpr int kNumParameters = 26;

inline const std::array<const char*, kNumParameters> kParameterNames {
    "HighFrequency", "LowFrequency", "BassPre", "BassAttack", "BassRelease", "BassThreshold", "BassRatio",
    "BassPost", "MidPre", "MidAttack", "MidRelease", "MidThreshold", "MidRatio", "MidPost", "TreblePre",
    "TrebleAttack", "TrebleRelease", "TrebleThreshold", "TrebleRatio", "TreblePost", "Drive", "Shape",
    "SoftKnee", "Tape", "Bypass", "Level"
};

inline const std::array<float, kNumParameters> kDefaults {
    0.25f, 0.75f, 0.5f, 0.3f, 0.391487f, 0.849485f, 0.5f, 0.5f, 0.5f, 0.3f, 0.391487f, 0.849485f, 0.5f,
    0.5f, 0.5f, 0.3f, 0.391487f, 0.849485f, 0.5f, 0.5f, 0.5f, 0.25f, 1.0f, 1.0f, 0.0f, 0.5f
};

/** Noise in loud and quiet stretches, so the compressors attack and release. */
inline std::vector<float> makeTestSignal (int numChannels, int numSamples)
{
    std::vector<float> samples ((size_t) (numChannels * numSamples));
    std::uint32_t state = 0x1234567u;

    for (int i = 0; i < numSamples; ++i)
    {
        const float envelope = (i / 1500) % 2 == 0 ? 0.9f : 0.04f;

        for (int c = 0; c < numChannels; ++c)
        {
            state = state * 1664525u + 1013904223u;
            samples[(size_t) (c * numSamples + i)] = envelope * ((float) (std::int32_t) state * (1.0f / 2147483648.0f));
        }
    }

    return samples;
}

using Settings = std::vector<std::pair<int, float>>;

/** Parameter settings (index, normalised value) that the audio comparisons run with. */
struct SettingsCase
{
    const char* name;
    Settings settings;
};

inline const std::vector<SettingsCase>& settingsCases()
{
    static const std::vector<SettingsCase> cases {
        { "Defaults", {} },
        { "Driven", { { 0, 0.4f }, { 1, 0.3f }, { 2, 0.8f }, { 3, 0.1f }, { 4, 0.2f }, { 5, 0.5f }, { 6, 0.8f }, { 11, 0.3f }, { 12, 0.9f }, { 13, 0.7f }, { 15, 0.6f }, { 17, 0.6f }, { 20, 0.9f }, { 21, 0.6f }, { 22, 0.0f }, { 25, 0.7f } } },
        { "TapeOff", { { 8, 0.3f }, { 16, 0.7f }, { 18, 0.2f }, { 19, 0.9f }, { 23, 0.0f }, { 25, 0.35f } } },
    };
    return cases;
}

/** Settings that change while the audio runs: the host applies `later` just before
    block `atBlock`, on top of the defaults. */
struct AutomationCase
{
    int atBlock;
    Settings later;
};

inline const AutomationCase& automationCase()
{
    static const AutomationCase automation { 12, settingsCases()[1].settings };
    return automation;
}

/** Settings far from the defaults for the pictures of the editor. */
inline const Settings& editorSettings()
{
    static const Settings settings { { 0, 0.9f }, { 1, 0.1f }, { 5, 0.2f }, { 6, 1.0f }, { 9, 0.9f }, { 13, 0.0f }, { 16, 0.7f }, { 20, 1.0f }, { 21, 0.8f }, { 25, 0.1f } };
    return settings;
}

/** The arguments that tell the reference renderer the settings: "index=value" each. */
inline std::vector<std::string> settingsArguments (const Settings& settings)
{
    std::vector<std::string> arguments;

    for (const auto& [index, value] : settings)
    {
        char text[48];
        std::snprintf (text, sizeof (text), "%d=%.9g", index, (double) value);
        arguments.emplace_back (text);
    }

    return arguments;
}
/** Every parameter's value: the defaults with these settings applied over them. */
inline Settings completeSettings (const Settings& settings)
{
    Settings complete;

    for (int i = 0; i < kNumParameters; ++i)
        complete.emplace_back (i, kDefaults[(size_t) i]);

    for (const auto& [index, value] : settings)
        complete[(size_t) index].second = value;

    return complete;
}

#ifdef KORVANTA_REFERENCE_RENDER
/** The output the in-process processor renders for these settings (empty if the renderer failed). */
inline std::vector<float> referenceOutput (int numChannels, const Settings& settings)
{
    // Named per process: test programs may run side by side in one folder.
    const std::string file = "reference-" + std::to_string (getpid()) + "-" + std::to_string (numChannels) + ".raw";
    std::string command = std::string (KORVANTA_REFERENCE_RENDER) + " " + file + " " + std::to_string (numChannels);

    for (const auto& argument : settingsArguments (settings))
        command += " " + argument;

    std::vector<float> samples ((size_t) (numChannels * kNumSamples));

    if (std::system (command.c_str()) != 0)
        return {};

    auto* input = std::fopen (file.c_str(), "rb");
    const auto numRead = input != nullptr ? std::fread (samples.data(), sizeof (float), samples.size(), input) : 0;

    if (input != nullptr)
        std::fclose (input);

    std::remove (file.c_str());
    return numRead == samples.size() ? samples : std::vector<float> {};
}
#endif
} // namespace korvanta::hosting
