// Loads the Windows Korvanta.vst3 under Wine as a VST3 host does, with our own host
// (tests/support/Vst3Host.h) on the module's factory.

#include "tests/support/Vst3Host.h"
#include "tests/wine/WineTest.h"

#include <public.sdk/source/common/memorystream.h>

#include <windows.h>

namespace
{
using namespace korvanta::wine;
using namespace korvanta::vst3host;

// Gives nullptr when the library does not load, when an exported InitDll returns false, or when
// GetPluginFactory is absent; a module with no InitDll is still used. The static runs its lambda
// once, so a failed load is never retried by later instances.
IPluginFactory* factory()
{
    // Loaded once and kept, as hosts keep a module while they run.
    static IPluginFactory* const pluginFactory = []() -> IPluginFactory*
    {
        // An installed copy named by KORVANTA_INSTALLED_VST3, given as a Windows path, takes the
        // place of the build tree's binary.
        const auto library = LoadLibraryA (binaryPath ("KORVANTA_INSTALLED_VST3", KORVANTA_WINDOWS_VST3).c_str());
        if (library == nullptr)
            return nullptr;

        using InitModule = bool (*)();
        if (auto init = exported<InitModule> (library, "InitDll"); init != nullptr && ! init())
            return nullptr;

        using GetFactory = IPluginFactory* (*) ();
        auto getFactory = exported<GetFactory> (library, "GetPluginFactory");
        return getFactory == nullptr ? nullptr : getFactory();
    }();
    return pluginFactory;
}

/** One instance of the Windows plug-in. */
class Instance : public PluginInstance
{
public:
    // Every instance is built on the one shared factory, null or not; the tests judge success by
    // `ready`.
    Instance()
        : PluginInstance (factory()) {}
};

class VstThreeWineTest : public ::testing::Test
{
protected:
    // An ASSERT inside SetUp ends the test before its body runs, so no test touches an instance
    // that did not set up.
    void SetUp() override { ASSERT_TRUE (instance.ready) << "Korvanta.vst3 did not load or set up"; }

    // Built as a fixture member before SetUp runs, so SetUp only has to check it.
    Instance instance;
};
} // namespace

TEST_F (VstThreeWineTest, FactoryAndComponentCarryTheIdentity)
{
    PFactoryInfo info;
    ASSERT_EQ (factory()->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "VKTaudio");
    EXPECT_STREQ (instance.classInfo.name, "Korvanta");

    IPluginFactory2* factory2 = nullptr;
    // The interface obtained through queryInterface carries its own reference, which is released
    // once the class info has been read.
    ASSERT_EQ (factory()->queryInterface (IPluginFactory2::iid, (void**) &factory2), kResultOk);
    PClassInfo2 info2;
    // Index 0 is the first class the factory lists, the same one the identity of `instance` is
    // checked against.
    ASSERT_EQ (factory2->getClassInfo2 (0, &info2), kResultOk);
    EXPECT_STREQ (info2.version, "1.3.0");
    EXPECT_STREQ (info2.subCategories, "Fx|Dynamics");
    factory2->release();

    // Exactly one audio bus each way, and each of them stereo.
    EXPECT_EQ (instance.component->getBusCount (kAudio, kInput), 1);
    EXPECT_EQ (instance.component->getBusCount (kAudio, kOutput), 1);
    BusInfo bus;
    ASSERT_EQ (instance.component->getBusInfo (kAudio, kInput, 0, bus), kResultOk);
    EXPECT_EQ (bus.channelCount, 2);
    ASSERT_EQ (instance.component->getBusInfo (kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ (bus.channelCount, 2);
}

TEST_F (VstThreeWineTest, ParametersShowTheirNamesAndTextsWithoutPrograms)
{
    // The 26 parameters, and nothing that would stand for a program list.
    ASSERT_EQ (instance.parameterInfos.size(), (size_t) kNumParameters);

    for (int i = 0; i < kNumParameters; ++i)
    {
        SCOPED_TRACE (kParameterNames[(size_t) i]);
        const auto& info = instance.parameterInfos[(size_t) i];
        EXPECT_EQ (narrow (info.title), kParameterNames[(size_t) i]);
        // The program-change flag must be clear on every parameter; this is how a program list
        // would show itself.
        EXPECT_EQ (info.flags & ParameterInfo::kIsProgramChange, 0);
        EXPECT_NEAR (info.defaultNormalizedValue, kDefaults[(size_t) i], 1.0e-5);
        // The text at each default value must equal the entry of the same index in defaultTexts().
        EXPECT_EQ (instance.text (i, kDefaults[(size_t) i]), defaultTexts()[(size_t) i]);
    }

    // Only index 24 is checked for the bypass flag.
    EXPECT_NE (instance.parameterInfos[24].flags & ParameterInfo::kIsBypass, 0);
    // The ends of the normalized range, 1.0 and 0.0, give these texts for parameters 0, 2 and 25.
    EXPECT_EQ (instance.text (0, 1.0), "19953 Hz");
    EXPECT_EQ (instance.text (2, 0.0), "-INF dB");
    EXPECT_EQ (instance.text (25, 0.0), "-15.00 dB");
}

TEST_F (VstThreeWineTest, ProcessedAudioMatchesLinuxBitForBit)
{
    // Each case renders on a fresh instance so that state left by one render cannot reach the
    // next; the fixture's own instance stays unused here.
    for (const auto& settingsCase : settingsCases())
    {
        Instance fresh;
        ASSERT_TRUE (fresh.ready);
        expectSameSamples (fresh.process (settingsCase.settings), linuxReference (settingsCase.name), settingsCase.name);
    }
}

TEST_F (VstThreeWineTest, ParameterChangesDuringProcessingMatchLinux)
{
    const auto& automation = automationCase();
    // Starts from empty settings and applies `automation.later` before block `automation.atBlock`,
    // the same schedule as the Linux "Automated" reference.
    expectSameSamples (instance.process ({}, automation.atBlock, automation.later), linuxReference ("Automated"), "Automated");
}

TEST_F (VstThreeWineTest, StateMovesToASecondInstance)
{
    // The settings are processed, not only set, so the saved state follows a real render.
    const auto& driven = settingsCases()[1];
    instance.process (driven.settings);

    MemoryStream state;
    ASSERT_EQ (instance.component->getState (&state), kResultOk);
    // The stream is rewound before each reader: setState leaves the position at the end, and the
    // controller must read the same bytes from the start.
    state.seek (0, IBStream::kIBSeekSet, nullptr);

    Instance second;
    ASSERT_TRUE (second.ready);
    ASSERT_EQ (second.component->setState (&state), kResultOk);
    state.seek (0, IBStream::kIBSeekSet, nullptr);
    // The return of setComponentState is not checked; the parameter values read back below are the
    // check.
    second.controller->setComponentState (&state);

    // completeSettings gives one pair per parameter, and its `.second` is the normalized value
    // each controller value is compared with, to 1.0e-6.
    const auto expected = completeSettings (driven.settings);
    for (int i = 0; i < kNumParameters; ++i)
        EXPECT_NEAR (second.controller->getParamNormalized (second.id (i)), expected[(size_t) i].second, 1.0e-6) << kParameterNames[(size_t) i];
}

TEST_F (VstThreeWineTest, BypassPassesTheInputThrough)
{
    // Parameters 24, 20 and 25 are set to 1.0, 24 being the one flagged bypass; the output must
    // then equal the unprocessed test signal bit for bit.
    expectSameSamples (instance.process ({ { 24, 1.0f }, { 20, 1.0f }, { 25, 1.0f } }), makeTestSignal (2, kNumSamples), "bypassed");
}
