// Loads the Windows Korvanta.vst3 under Wine as a VST3 host does, through the SDK
// interfaces that ship with JUCE: the module's factory, the component and its edit
// controller, connected to each other; parameters arrive as sample-accurate changes.

#include "tests/windows/WineTest.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <public.sdk/source/common/memorystream.h>

#include <windows.h>

#include <memory>

namespace
{
using namespace korvanta::wine;
using namespace Steinberg;
using namespace Steinberg::Vst;

// Copies up to the terminating zero and casts each UTF-16 unit to one char, so parameter titles
// and texts compare correctly only when they are ASCII.
std::string narrow (const TChar* text)
{
    std::string result;

    for (; *text != 0; ++text)
        result += (char) *text;

    return result;
}

// Returns the module's factory, or null when the library, InitDll or GetPluginFactory fails. Every
// Instance and every test shares this one factory.
IPluginFactory* factory()
{
    // Loaded once and kept, as hosts keep a module while they run.
    static IPluginFactory* const pluginFactory = []() -> IPluginFactory*
    {
        // The handle is never freed, so the factory pointer stays valid until the test process
        // ends.
        const auto library = LoadLibraryA (binaryPath ("KORVANTA_INSTALLED_VST3", KORVANTA_WINDOWS_VST3).c_str());
        if (library == nullptr)
            return nullptr;

        using InitModule = bool (*)();
        // InitDll is optional: if the export is absent, loading carries on, and if it is present
        // and returns false, the factory is null.
        if (auto init = exported<InitModule> (library, "InitDll"); init != nullptr && ! init())
            return nullptr;

        using GetFactory = IPluginFactory* (*) ();
        // A missing GetPluginFactory export also gives null, which leaves every Instance not
        // ready.
        auto getFactory = exported<GetFactory> (library, "GetPluginFactory");
        return getFactory == nullptr ? nullptr : getFactory();
    }();
    return pluginFactory;
}

/** One value change at the start of a block. */
class ValueQueue : public IParamValueQueue
{
public:
    ValueQueue (ParamID idToChange, ParamValue newValue)
        : id (idToChange), value (newValue) {}

    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    // Only point 0 exists, at offset 0, so each change takes effect from the first sample of its
    // block.
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, ParamValue& pointValue) override
    {
        if (index != 0)
            return kResultFalse;

        sampleOffset = 0;
        pointValue = value;
        return kResultOk;
    }
    // The plug-in may only read the queue, so adding points is refused.
    tresult PLUGIN_API addPoint (int32, ParamValue, int32&) override { return kResultFalse; }

    // The count is held at a constant 1 and no other interface is offered, because the queue
    // belongs to its BlockChanges.
    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    ParamID id;
    ParamValue value;
};

/** The changes of one block; lives on the host's stack, so reference counting is moot. */
class BlockChanges : public IParameterChanges
{
public:
    explicit BlockChanges (std::vector<ValueQueue> changes)
        : queues (std::move (changes)) {}

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    // Any index outside the vector gives null.
    IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
    }
    // The plug-in cannot add queues to the input changes.
    IParamValueQueue* PLUGIN_API addParameterData (const ParamID&, int32&) override { return nullptr; }

    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<ValueQueue> queues;
};

// Deleter for Ptr: it gives back the reference from createInstance or queryInterface and skips
// null, so an empty Ptr is destroyed without a call.
template <typename Interface>
struct Released
{
    void operator() (Interface* object) const
    {
        if (object != nullptr)
            object->release();
    }
};
template <typename Interface>
using Ptr = std::unique_ptr<Interface, Released<Interface>>;

/** One instance: component, processor and controller, connected, set up for stereo. */
class Instance
{
public:
    // Built from the shared factory with no host context. ready is set only when every step below
    // runs, and the fixture's SetUp checks it.
    Instance()
    {
        auto* pluginFactory = factory();
        if (pluginFactory == nullptr)
            return;

        // When several classes are audio effects, each later match replaces the component and
        // classInfo, so the last one is kept.
        for (int32 i = 0; i < pluginFactory->countClasses(); ++i)
        {
            PClassInfo info;
            if (pluginFactory->getClassInfo (i, &info) == kResultOk && std::string (info.category) == kVstAudioEffectClass)
            {
                void* object = nullptr;
                if (pluginFactory->createInstance (info.cid, IComponent::iid, &object) == kResultOk)
                    component.reset (static_cast<IComponent*> (object));
                classInfo = info;
            }
        }

        // If initialize fails, setup stops here, but the destructor still terminates and releases
        // the component.
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return;

        void* object = nullptr;
        if (component->queryInterface (IAudioProcessor::iid, &object) == kResultOk)
            processor.reset (static_cast<IAudioProcessor*> (object));

        TUID controllerId;
        // The controller is the class the component names, created from the same factory; the
        // object variable is reused for it.
        if (component->getControllerClassId (controllerId) == kResultOk && pluginFactory->createInstance (controllerId, IEditController::iid, &object) == kResultOk)
        {
            controller.reset (static_cast<IEditController*> (object));
            controller->initialize (nullptr);
        }

        // Without both a processor and a controller, ready stays false.
        if (processor == nullptr || controller == nullptr)
            return;

        // Lets component and controller exchange messages; if either lacks IConnectionPoint, they
        // stay unconnected.
        connect();

        // Caches the parameter infos in the controller's order; id maps a table index through
        // them.
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            ParameterInfo info {};
            controller->getParameterInfo (i, info);
            parameterInfos.push_back (info);
        }

        // Stereo buses are arranged before setupProcessing, and activated before setActive and
        // setProcessing; process relies on two channels per bus.
        SpeakerArrangement stereo = SpeakerArr::kStereo;
        processor->setBusArrangements (&stereo, 1, &stereo, 1);
        ProcessSetup setup { kRealtime, kSample32, kBlockSize, kSampleRate };
        processor->setupProcessing (setup);
        component->activateBus (kAudio, kInput, 0, true);
        component->activateBus (kAudio, kOutput, 0, true);
        component->setActive (true);
        processor->setProcessing (true);
        ready = true;
    }

    // Processing and activation are undone only if the constructor finished, then both halves are
    // disconnected, then both are terminated.
    ~Instance()
    {
        if (ready)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }

        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint.get());
            controllerPoint->disconnect (componentPoint.get());
        }

        // The controller is terminated before the component; Ptr members release afterwards in
        // reverse declaration order, connection points first and component last.
        if (controller != nullptr)
            controller->terminate();

        if (component != nullptr)
            component->terminate();
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    /** The parameter's ID by its index in the table. */
    ParamID id (int index) const { return parameterInfos[(size_t) index].id; }

    // Turns each (index, value) pair of Settings into one queue through id; every index must be a
    // valid table index.
    std::vector<ValueQueue> changes (const Settings& settings) const
    {
        std::vector<ValueQueue> queues;

        for (const auto& [index, value] : settings)
            queues.emplace_back (id (index), value);

        return queues;
    }

    /** The test signal processed block by block, `first` before the first block and
        `later` before block `atBlock`, as parameter changes in the process call. */
    std::vector<float> process (const Settings& first, int atBlock = -1, const Settings& later = {})
    {
        // Planar stereo with channel c at offset c * kNumSamples; processed blocks overwrite it in
        // place, so it becomes the result.
        auto samples = makeTestSignal (2, kNumSamples);
        std::vector<float> input ((size_t) (2 * kBlockSize)), output ((size_t) (2 * kBlockSize));
        float* inputs[] = { input.data(), input.data() + kBlockSize };
        float* outputs[] = { output.data(), output.data() + kBlockSize };

        // Each block copies kBlockSize samples, so the signal must be a whole number of blocks
        // long.
        for (int start = 0; start < kNumSamples; start += kBlockSize)
        {
            const int block = start / kBlockSize;
            // Block 0 gets first and block atBlock gets later, and first wins when atBlock is 0.
            // For example, with atBlock 5 only blocks 0 and 5 carry changes, and the default of -1
            // adds none after block 0.
            BlockChanges blockChanges (block == 0 ? changes (first) : block == atBlock ? changes (later)
                                                                                       : std::vector<ValueQueue> {});

            for (int c = 0; c < 2; ++c)
                std::copy_n (samples.data() + c * kNumSamples + start, kBlockSize, inputs[c]);

            AudioBusBuffers inBus {}, outBus {};
            inBus.numChannels = outBus.numChannels = 2;
            inBus.channelBuffers32 = inputs;
            outBus.channelBuffers32 = outputs;

            ProcessData data;
            data.processMode = kRealtime;
            data.symbolicSampleSize = kSample32;
            data.numSamples = kBlockSize;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.inputParameterChanges = &blockChanges;

            // Any failed process call yields an empty vector, which then fails every sample
            // comparison.
            if (processor->process (data) != kResultOk)
                return {};

            for (int c = 0; c < 2; ++c)
                std::copy_n (outputs[c], kBlockSize, samples.data() + c * kNumSamples + start);
        }

        return samples;
    }

    // The buffer is zeroed first, so a failing conversion gives an empty string.
    std::string text (int index, ParamValue value) const
    {
        String128 buffer {};
        controller->getParamStringByValue (id (index), value, buffer);
        return narrow (buffer);
    }

    Ptr<IComponent> component;
    Ptr<IAudioProcessor> processor;
    Ptr<IEditController> controller;
    PClassInfo classInfo {};
    std::vector<ParameterInfo> parameterInfos;
    bool ready = false;

private:
    // Both directions are connected only when both sides offer IConnectionPoint, and the
    // destructor disconnects under the same condition.
    void connect()
    {
        void* object = nullptr;
        if (component->queryInterface (IConnectionPoint::iid, &object) == kResultOk)
            componentPoint.reset (static_cast<IConnectionPoint*> (object));
        if (controller->queryInterface (IConnectionPoint::iid, &object) == kResultOk)
            controllerPoint.reset (static_cast<IConnectionPoint*> (object));

        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint.get());
            controllerPoint->connect (componentPoint.get());
        }
    }

    Ptr<IConnectionPoint> componentPoint, controllerPoint;
};

// Each test gets its own Instance; if that Instance did not set up, SetUp's assertion ends the
// test before its body runs.
class VstThreeWineTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (instance.ready) << "Korvanta.vst3 did not load or set up"; }

    Instance instance;
};
} // namespace

// Checks the vendor from the factory, the name of the chosen class, the version and subcategories
// of class 0, and one stereo bus in each direction.
TEST_F (VstThreeWineTest, FactoryAndComponentCarryTheIdentity)
{
    PFactoryInfo info;
    ASSERT_EQ (factory()->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "VKTaudio");
    EXPECT_STREQ (instance.classInfo.name, "Korvanta");

    IPluginFactory2* factory2 = nullptr;
    // queryInterface adds a reference, which the release below gives back.
    ASSERT_EQ (factory()->queryInterface (IPluginFactory2::iid, (void**) &factory2), kResultOk);
    PClassInfo2 info2;
    // Class 0 is read here, while instance.classInfo came from the last audio effect the scan
    // found.
    ASSERT_EQ (factory2->getClassInfo2 (0, &info2), kResultOk);
    EXPECT_STREQ (info2.version, "1.3.0");
    EXPECT_STREQ (info2.subCategories, "Fx|Dynamics");
    factory2->release();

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
        // No parameter may carry the program-change flag, so a host shows no program list.
        EXPECT_EQ (info.flags & ParameterInfo::kIsProgramChange, 0);
        EXPECT_NEAR (info.defaultNormalizedValue, kDefaults[(size_t) i], 1.0e-5);
        // The text for each default must equal the one defaultTexts gives at the same index.
        EXPECT_EQ (instance.text (i, kDefaults[(size_t) i]), defaultTexts()[(size_t) i]);
    }

    // Parameter 24 must carry the flag a host uses for its own bypass switch.
    EXPECT_NE (instance.parameterInfos[24].flags & ParameterInfo::kIsBypass, 0);
    // Fixed texts at range ends: normalised 1 for parameter 0, and 0 for parameters 2 and 25.
    EXPECT_EQ (instance.text (0, 1.0), "19953 Hz");
    EXPECT_EQ (instance.text (2, 0.0), "-INF dB");
    EXPECT_EQ (instance.text (25, 0.0), "-15.00 dB");
}

// A fresh Instance for each case, so state left by one case cannot carry into the next.
TEST_F (VstThreeWineTest, ProcessedAudioMatchesLinuxBitForBit)
{
    for (const auto& settingsCase : settingsCases())
    {
        Instance fresh;
        ASSERT_TRUE (fresh.ready);
        // Every sample must match the Linux reference stored under the case's name.
        expectSameSamples (fresh.process (settingsCase.settings), linuxReference (settingsCase.name), settingsCase.name);
    }
}

TEST_F (VstThreeWineTest, ParameterChangesDuringProcessingMatchLinux)
{
    const auto& automation = automationCase();
    // No changes before block 0, then the automation's later settings at its atBlock, checked
    // against the Linux reference named Automated.
    expectSameSamples (instance.process ({}, automation.atBlock, automation.later), linuxReference ("Automated"), "Automated");
}

TEST_F (VstThreeWineTest, StateMovesToASecondInstance)
{
    // Settings case 1 is processed first, so the saved state holds values the instance has
    // actually received.
    const auto& driven = settingsCases()[1];
    instance.process (driven.settings);

    MemoryStream state;
    ASSERT_EQ (instance.component->getState (&state), kResultOk);
    // Rewound before each reader, because getState leaves the position at the end and each reader
    // starts from the current position.
    state.seek (0, IBStream::kIBSeekSet, nullptr);

    Instance second;
    ASSERT_TRUE (second.ready);
    // The component reads the state first, and the controller then gets the same bytes from the
    // start.
    ASSERT_EQ (second.component->setState (&state), kResultOk);
    state.seek (0, IBStream::kIBSeekSet, nullptr);
    second.controller->setComponentState (&state);

    // completeSettings gives one (index, value) pair per parameter in table order, and each
    // controller value must match it within 1e-6.
    const auto expected = completeSettings (driven.settings);
    for (int i = 0; i < kNumParameters; ++i)
        EXPECT_NEAR (second.controller->getParamNormalized (second.id (i)), expected[(size_t) i].second, 1.0e-6) << kParameterNames[(size_t) i];
}

TEST_F (VstThreeWineTest, BypassPassesTheInputThrough)
{
    // Bypass is on, with parameters 20 and 25 at their maximum too; the output must equal the
    // unprocessed test signal sample for sample.
    expectSameSamples (instance.process ({ { 24, 1.0f }, { 20, 1.0f }, { 25, 1.0f } }), makeTestSignal (2, kNumSamples), "bypassed");
}
