// Loads the built Korvanta.so as a VST2 host does: dlopen, VSTPluginMain with our
// own host callback, then the effect structure and the dispatcher.

#include <pluginterfaces/vst2.x/aeffectx.h>

#include "tests/hosting/TestSignal.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace korvanta::hosting;

// Packs four characters into a 32-bit code with the first character in the top byte, so "ABCD"
// gives 0x41424344. Each byte goes through unsigned char first, so a character above 127 cannot
// sign-extend into the higher bytes.
constexpr std::int32_t fourCharCode (const char* text)
{
    return (std::int32_t) (((std::uint32_t) (unsigned char) text[0] << 24) | ((std::uint32_t) (unsigned char) text[1] << 16) | ((std::uint32_t) (unsigned char) text[2] << 8) | (std::uint32_t) (unsigned char) text[3]);
}

// What our host answers to the version query; 0 stands for a host that reports none.
t_fstPtrInt hostVersion = kVstVersion;

// Only the version query gets an answer, which is hostVersion. Every other opcode gets 0.
t_fstPtrInt hostCallback (AEffect*, int opcode, int, t_fstPtrInt, void* const, float)
{
    return opcode == audioMasterVersion ? hostVersion : 0;
}

using PluginMain = AEffect* (*) (audioMasterCallback);

// The library handle is a function-local static, so dlopen runs once per process. The environment
// variable is read on each call, but only the first call's value is used. Returns null if either
// dlopen or dlsym fails, and callers then print dlerror.
PluginMain pluginMain()
{
    // The build tree's binary, or an installed one that the environment names, as the
    // package tests load it. Loaded once and kept: hosts rarely unload a plug-in binary while running.
    const auto* installed = std::getenv ("KORVANTA_VST2_BINARY");
    // RTLD_NOW resolves every symbol at load time, so a binary with an unresolved symbol fails
    // here rather than partway through a test.
    static void* const library = dlopen (installed != nullptr ? installed : KORVANTA_PLUGIN_ARTEFACTS "/VST/Korvanta.so", RTLD_NOW | RTLD_LOCAL);
    return library == nullptr ? nullptr : reinterpret_cast<PluginMain> (dlsym (library, "VSTPluginMain"));
}

// Each test gets its own effect from VSTPluginMain. The effect is opened in SetUp and closed in
// TearDown.
class VstTwoBinaryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* entry = pluginMain();
        ASSERT_NE (entry, nullptr) << dlerror();
        // Reset before creating the effect, so that a zero left by the version test cannot make
        // VSTPluginMain refuse.
        hostVersion = kVstVersion;
        effect = entry (hostCallback);
        ASSERT_NE (effect, nullptr);
        // effOpen goes first, as a host sends it before any other dispatcher call.
        dispatch (effOpen);
    }

    void TearDown() override
    {
        // If an assertion in SetUp stopped it before effect was set, no effClose is sent.
        if (effect != nullptr)
            dispatch (effClose);
    }

    t_fstPtrInt dispatch (int opcode, int index = 0, t_fstPtrInt value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    // The buffer is zero-filled, so the returned string ends where the plug-in's text ends, even
    // if it writes nothing.
    std::string text (int opcode, int index = 0)
    {
        char buffer[256] = {};
        dispatch (opcode, index, 0, buffer);
        return buffer;
    }

    // effGetChunk returns the size and passes the data pointer back through ptr. The bytes are
    // copied into a vector so the test holds them past later dispatcher calls. A null pointer or a
    // size of zero or less gives an empty vector.
    std::vector<std::uint8_t> chunk (int index)
    {
        void* data = nullptr;
        const auto size = dispatch (effGetChunk, index, 0, &data);
        if (data == nullptr || size <= 0)
            return {};
        const auto* bytes = static_cast<const std::uint8_t*> (data);
        return { bytes, bytes + size };
    }

    AEffect* effect = nullptr;
};
} // namespace

TEST_F (VstTwoBinaryTest, EffectStructureCarriesTheIdentity)
{
    EXPECT_EQ (effect->magic, fourCharCode ("VstP"));
    EXPECT_EQ (effect->uniqueID, fourCharCode ("KORV"));
    EXPECT_EQ (effect->version, 130);
    EXPECT_EQ (effect->numInputs, 2);
    EXPECT_EQ (effect->numOutputs, 2);
    EXPECT_EQ (effect->numParams, kNumParameters);
    EXPECT_EQ (effect->numPrograms, 0);
    EXPECT_EQ (effect->initialDelay, 0);
    // Compared for equality, so any extra flag fails the test as well as a missing one.
    EXPECT_EQ (effect->flags, effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsNoSoundInStop);
    EXPECT_EQ (effect->flags & effFlagsIsSynth, 0);
    EXPECT_NE (effect->processReplacing, nullptr);
}

TEST_F (VstTwoBinaryTest, DispatcherAnswersNamesVersionAndCategory)
{
    EXPECT_EQ (text (effGetEffectName), "Korvanta");
    EXPECT_EQ (text (effGetProductString), "Korvanta");
    EXPECT_EQ (text (effGetVendorString), "VKTaudio");
    // Must match the version field checked in the effect structure, 130.
    EXPECT_EQ (dispatch (effGetVendorVersion), 130);
    EXPECT_EQ (dispatch (effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ (dispatch (effGetVstVersion), kVstVersion);
    EXPECT_EQ (dispatch (effGetProgram), 0);

    for (int i = 0; i < kNumParameters; ++i)
    {
        EXPECT_EQ (text (effGetParamName, i), kParameterNames[(size_t) i]) << i;
        // The tolerance absorbs float rounding of defaults such as 0.391487.
        EXPECT_NEAR (effect->getParameter (effect, i), kDefaults[(size_t) i], 1.0e-5f) << kParameterNames[(size_t) i];
    }
}

// The effCanDo answers used here are 1, -1 and 0. The table fixes the answer to every question
// listed, including the empty string.
TEST_F (VstTwoBinaryTest, CanDoAnswersTheTable)
{
    const struct
    {
        const char* question;
        t_fstPtrInt answer;
    } cases[] = {
        { "receiveVstEvents", -1 },
        { "receiveVstMidiEvent", -1 },
        { "receiveVstMidiEvents", -1 },
        { "sendVstEvents", -1 },
        { "sendVstMidiEvent", -1 },
        { "sendVstMidiEvents", -1 },
        { "receiveVstTimeInfo", 1 },
        { "conformsToWindowRules", 1 },
        { "bypass", 1 },
        { "openCloseAnyThread", -1 },
        { "offline", 0 },
        { "midiProgramNames", 0 },
        { "receiveVstSysexEvent", 0 },
        { "MPE", 0 },
        { "", 0 },
        { "supportsViewDpiScaling", 0 },
        { "hasCockosExtensions", 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (dispatch (effCanDo, 0, 0, const_cast<char*> (c.question)), c.answer) << '"' << c.question << '"';
}

TEST_F (VstTwoBinaryTest, ChunksCarryTheSavedStateBlock)
{
    // Bypass on and HighFrequency at 0 put known non-default values into the saved text, which the
    // checks below look for.
    effect->setParameter (effect, 24, 1.0f);
    effect->setParameter (effect, 0, 0.0f);

    for (const int index : { 0, 1 }) // bank and program chunk
    {
        const auto block = chunk (index);
        // The minimum of 9 bytes is a 4-byte marker, a 4-byte text length and one trailing zero.
        ASSERT_GE (block.size(), 9u) << index;
        EXPECT_EQ (std::vector<std::uint8_t> (block.begin(), block.begin() + 4), (std::vector<std::uint8_t> { 0x56, 0x43, 0x32, 0x21 }));

        std::uint32_t textLength = 0;
        // memcpy reads the length in host byte order without an unaligned access. The next check
        // requires the block to be exactly 8 header bytes, plus the text, plus the zero.
        std::memcpy (&textLength, block.data() + 4, 4);
        ASSERT_EQ (block.size(), textLength + 9u);
        EXPECT_EQ (block.back(), 0);

        const std::string xml (block.begin() + 8, block.begin() + 8 + textLength);
        // rfind starting at position 0 only matches at the start, so this is a prefix test.
        EXPECT_EQ (xml.rfind ("<VKTKORVSETTINGS HighFrequency=\"0\" LowFrequency=\"0.75\" BassPre=\"0.5\"", 0), 0u) << xml;
        EXPECT_NE (xml.find (" SoftKnee=\"1\" Tape=\"1\" Bypass=\"1\" Level=\"0.5\"/>"), std::string::npos) << xml;
    }
}

TEST_F (VstTwoBinaryTest, SetChunkRestoresEveryParameter)
{
    std::array<float, kNumParameters> saved {};
    for (int i = 0; i < kNumParameters; ++i)
    {
        // Indices 22 to 24 get i % 2, which gives 0, 1 and 0. The others get 0.05 + 0.035·i, for
        // example 0.225 at index 5 and 0.925 at index 25, so every value stays inside 0..1.
        saved[(size_t) i] = i >= 22 && i <= 24 ? (float) (i % 2) : 0.05f + 0.035f * (float) i;
        effect->setParameter (effect, i, saved[(size_t) i]);
    }

    auto block = chunk (0);
    ASSERT_FALSE (block.empty());

    // Resetting to the defaults first means the restore must actually change each parameter for
    // the checks to pass.
    for (int i = 0; i < kNumParameters; ++i)
        effect->setParameter (effect, i, kDefaults[(size_t) i]);

    // The byte count travels in value, and index 0 marks the chunk as a bank chunk.
    dispatch (effSetChunk, 0, (t_fstPtrInt) block.size(), block.data());

    for (int i = 0; i < kNumParameters; ++i)
        EXPECT_NEAR (effect->getParameter (effect, i), saved[(size_t) i], 1.0e-6f) << kParameterNames[(size_t) i];
}

TEST (VstTwoBinaryAudio, ProcessedAudioEqualsTheInProcessProcessor)
{
    auto* entry = pluginMain();
    ASSERT_NE (entry, nullptr);

    for (const auto& settingsCase : settingsCases())
    {
        SCOPED_TRACE (settingsCase.name);
        const auto settings = completeSettings (settingsCase.settings);
        // The renderer is given all 26 values. An empty result means it failed, and the size
        // assertion reports that.
        const auto expected = referenceOutput (2, settings);
        ASSERT_EQ (expected.size(), (size_t) (2 * kNumSamples));

        // A fresh effect for each case, set up as a host does before playback.
        auto* effect = entry (hostCallback);
        ASSERT_NE (effect, nullptr);
        const auto dispatch = [effect] (int opcode, int index, t_fstPtrInt value, float opt)
        { return effect->dispatcher (effect, opcode, index, value, nullptr, opt); };
        dispatch (effOpen, 0, 0, 0.0f);
        dispatch (effSetSampleRate, 0, 0, (float) kSampleRate);
        dispatch (effSetBlockSize, 0, kBlockSize, 0.0f);
        // Sample rate and block size are set before mainsChanged 1 switches the effect on for
        // processing.
        dispatch (effMainsChanged, 0, 1, 0.0f);

        for (const auto& [index, value] : settings)
            effect->setParameter (effect, index, value);

        // Holds the input at first, then is overwritten block by block with the output.
        auto samples = makeTestSignal (2, kNumSamples);
        std::vector<float> input ((size_t) (2 * kBlockSize)), output ((size_t) (2 * kBlockSize));
        // Both channels share one buffer: channel 0 is the first kBlockSize floats and channel 1
        // the next.
        float* inputs[] = { input.data(), input.data() + kBlockSize };
        float* outputs[] = { output.data(), output.data() + kBlockSize };

        // 8192 / 256 gives 32 whole blocks, so no partial block is left over.
        for (int start = 0; start < kNumSamples; start += kBlockSize)
        {
            for (int c = 0; c < 2; ++c)
                std::memcpy (inputs[c], samples.data() + c * kNumSamples + start, kBlockSize * sizeof (float));

            effect->processReplacing (effect, inputs, outputs, kBlockSize);

            for (int c = 0; c < 2; ++c)
                std::memcpy (samples.data() + c * kNumSamples + start, outputs[c], kBlockSize * sizeof (float));
        }

        dispatch (effMainsChanged, 0, 0, 0.0f);
        dispatch (effClose, 0, 0, 0.0f);
        // memcmp requires the output to match the reference bit for bit, not just within a
        // tolerance.
        EXPECT_EQ (std::memcmp (samples.data(), expected.data(), expected.size() * sizeof (float)), 0);
        EXPECT_NE (samples, makeTestSignal (2, kNumSamples)); // the effect did something
    }
}

TEST (VstTwoBinaryLoad, HostReportingVersionZeroGetsNoEffect)
{
    auto* entry = pluginMain();
    ASSERT_NE (entry, nullptr);
    // With a reported version of 0, VSTPluginMain is expected to return no effect. The value is
    // restored afterwards for later tests in this process.
    hostVersion = 0;
    EXPECT_EQ (entry (hostCallback), nullptr);
    hostVersion = kVstVersion;
}
