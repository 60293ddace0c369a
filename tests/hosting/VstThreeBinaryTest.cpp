// Loads the built Korvanta.vst3 as a Linux VST3 host does, without the framework's
// hosting: dlopen of the bundle's binary for this machine, ModuleEntry, the factory,
// then our own host (tests/support/Vst3Host.h). The ARM64 build runs it on its bundle
// under emulation, where no x86-64 host could load it.

#include "tests/support/Vst3Host.h"

#include <pluginterfaces/vst/ivsthostapplication.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
using namespace korvanta::vst3host;

IPluginFactory* factory()
{
    // Loaded once and kept, as hosts keep a module while they run. The build tree's
    // binary, or an installed one that the environment names.
    static IPluginFactory* const pluginFactory = []() -> IPluginFactory*
    {
        const auto* installed = std::getenv ("KORVANTA_VST3_BINARY");
        void* library = dlopen (installed != nullptr ? installed : KORVANTA_PLUGIN_ARTEFACTS "/VST3/Korvanta.vst3/Contents/" KORVANTA_VST3_ARCHITECTURE "-linux/Korvanta.so", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;

        using ModuleEntry = bool (*) (void*);
        const auto entry = reinterpret_cast<ModuleEntry> (dlsym (library, "ModuleEntry"));
        if (entry == nullptr || ! entry (library))
            return nullptr;

        using GetFactory = IPluginFactory* (*) ();
        const auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory"));
        return getFactory == nullptr ? nullptr : getFactory();
    }();
    return pluginFactory;
}

class Instance : public PluginInstance
{
public:
    explicit Instance (FUnknown* hostContext = nullptr)
        : PluginInstance (factory(), hostContext) {}
};

/** The host application as a host names itself to the plug-in; it outlives the instances. */
class HostApplication final : public IHostApplication
{
public:
    explicit HostApplication (const char* hostName)
        : name (hostName) {}

    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (asked, FUnknown::iid) || FUnknownPrivate::iidEqual (asked, IHostApplication::iid))
        {
            *obj = static_cast<IHostApplication*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getName (String128 text) override
    {
        size_t i = 0;
        for (; name[i] != 0 && i + 1 < 128; ++i)
            text[i] = (TChar) name[i];
        text[i] = 0;
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }

private:
    const char* name;
};

/** One of the reference renderer's stereo cases, which sets only the case's settings, as
    this host does (empty if it failed). */
std::vector<float> referenceCase (const std::string& name)
{
    // Named per process: test programs may run side by side in one folder.
    const std::string folder = "reference-cases-" + std::to_string (getpid());
    std::vector<float> samples ((size_t) (2 * kNumSamples));

    if (std::system ((std::string (KORVANTA_REFERENCE_RENDER) + " --cases " + folder).c_str()) != 0)
        return {};

    auto* input = std::fopen ((folder + "/" + name + "-2.raw").c_str(), "rb");
    const auto numRead = input != nullptr ? std::fread (samples.data(), sizeof (float), samples.size(), input) : 0;

    if (input != nullptr)
        std::fclose (input);

    [[maybe_unused]] const auto removed = std::system (("rm -rf " + folder).c_str());
    return numRead == samples.size() ? samples : std::vector<float> {};
}

void expectSameSamples (const std::vector<float>& hosted, const std::vector<float>& expected, const char* what)
{
    ASSERT_EQ (expected.size(), (size_t) (2 * kNumSamples)) << what << ": the reference renderer failed";
    ASSERT_EQ (hosted.size(), expected.size()) << what << ": the plug-in did not process";
    EXPECT_EQ (std::memcmp (hosted.data(), expected.data(), expected.size() * sizeof (float)), 0) << what;
}
} // namespace

TEST (VstThreeBinary, FactoryAndComponentCarryTheIdentity)
{
    Instance instance;
    ASSERT_TRUE (instance.ready) << "Korvanta.vst3 did not load or set up: " << dlerror();

    PFactoryInfo info;
    ASSERT_EQ (factory()->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "VKTaudio");
    EXPECT_STREQ (instance.classInfo.name, "Korvanta");
    ASSERT_EQ (instance.parameterInfos.size(), (size_t) kNumParameters);

    for (int i = 0; i < kNumParameters; ++i)
        EXPECT_EQ (narrow (instance.parameterInfos[(size_t) i].title), kParameterNames[(size_t) i]);
}

TEST (VstThreeBinary, ProcessedAudioEqualsTheInProcessProcessor)
{
    // Each settings case in a fresh instance, then the settings changing while it runs.
    for (const auto& settingsCase : settingsCases())
    {
        Instance instance;
        ASSERT_TRUE (instance.ready);
        expectSameSamples (instance.process (settingsCase.settings), referenceCase (settingsCase.name), settingsCase.name);
    }

    Instance instance;
    ASSERT_TRUE (instance.ready);
    const auto& automation = automationCase();
    expectSameSamples (instance.process ({}, automation.atBlock, automation.later), referenceCase ("Automated"), "Automated");
}

TEST (VstThreeBinary, BypassPassesTheInputThrough)
{
    Instance instance;
    ASSERT_TRUE (instance.ready);
    expectSameSamples (instance.process ({ { 24, 1.0f }, { 20, 1.0f }, { 25, 1.0f } }), makeTestSignal (2, kNumSamples), "bypassed");
}

TEST (VstThreeBinary, SetComponentStateAnswersAsTheHostNeeds)
{
    // Ardour 7 takes the parameter values over after a state restore only when the edit
    // controller answers kResultOk; without it, it hands its old values to the processor
    // over the restored state. Other hosts get JUCE's own answer, kNotImplemented.
    const struct
    {
        const char* host;
        tresult answer;
    } cases[] = { { "Ardour", kResultOk }, { "Mixbus", kResultOk }, { "Some Host", kNotImplemented } };

    for (const auto& hostCase : cases)
    {
        HostApplication host (hostCase.host);
        Instance instance (&host);
        ASSERT_TRUE (instance.ready) << hostCase.host;
        EXPECT_EQ (instance.controller->setComponentState (nullptr), hostCase.answer) << hostCase.host;
    }
}
