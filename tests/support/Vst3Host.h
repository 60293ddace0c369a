/*
 * Drives one plug-in instance as a host would, from a factory the caller supplies. The constructor
 * builds the component, queries its processor, creates and connects the edit controller, records
 * every parameter's info and then activates stereo processing, setting ready only once all of that
 * has run. process feeds the planar test signal through in blocks, handing each block a
 * BlockChanges of ValueQueues built from index-and-value Settings. Ptr owns each interface and
 * calls release when destroyed, while the destructor first undoes activation, connection and
 * initialisation in reverse order.
 */
#pragma once

// A VST3 host of our own through the SDK interfaces that ship with JUCE, for the tests
// that load a built Korvanta.vst3 without the framework's hosting: one instance's
// component and edit controller, connected to each other, set up for stereo at the
// hosting tests' rate and block size; parameters arrive as sample-accurate changes.
// Each test program finds the module's factory its platform's way.

#include "tests/hosting/TestSignal.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace korvanta::vst3host
{
using namespace korvanta::hosting;
using namespace Steinberg;
using namespace Steinberg::Vst;

// Copies up to the terminating zero and turns each UTF-16 unit into one char by a plain cast, so
// only ASCII text comes through as written; the text must be zero-terminated.
inline std::string narrow (const TChar* text)
{
    std::string result;

    for (; *text != 0; ++text)
        result += (char) *text;

    return result;
}

/** One value change at the start of a block. */
class ValueQueue : public IParamValueQueue
{
public:
    ValueQueue (ParamID idToChange, ParamValue newValue)
        : id (idToChange), value (newValue) {}

    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    // Only point 0 exists, and its offset of 0 makes the new value apply from the block's first
    // sample, so a change lands exactly on the block boundary.
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, ParamValue& pointValue) override
    {
        if (index != 0)
            return kResultFalse;

        sampleOffset = 0;
        pointValue = value;
        return kResultOk;
    }
    // The queue is read-only for the plug-in, so adding points is refused.
    tresult PLUGIN_API addPoint (int32, ParamValue, int32&) override { return kResultFalse; }

    // No further interface is offered and the counts stay at 1, because the queue belongs to its
    // BlockChanges rather than to reference counting.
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
    // Any index outside the vector, negative ones included, gives null instead of touching the
    // vector.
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
    // Moved in at construction; the queues must outlive the process call that reads them, which
    // holds while the BlockChanges sits on the caller's stack for that call.
    std::vector<ValueQueue> queues;
};

// Deleter for Ptr: it gives back the reference that createInstance or queryInterface handed out,
// and it skips null so an empty Ptr is destroyed without a call.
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

/** One instance from the factory: component, processor and controller, connected, set up for
    stereo (ready says whether all of it worked). */
class PluginInstance
{
public:
    /** hostContext: what component and controller are initialised with (the host application). */
    explicit PluginInstance (IPluginFactory* pluginFactory, FUnknown* hostContext = nullptr)
    {
        // Without a factory, ready stays false and every Ptr stays empty, so the destructor does
        // nothing.
        if (pluginFactory == nullptr)
            return;

        // Scans every class for an audio effect; when several match, each later one replaces the
        // component (reset releases the earlier one) and classInfo, so the last match is kept.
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

        // A component that fails to initialise stops setup here, but the destructor still
        // terminates and releases it.
        if (component == nullptr || component->initialize (hostContext) != kResultOk)
            return;

        void* object = nullptr;
        // queryInterface adds a reference, which processor's Ptr gives back.
        if (component->queryInterface (IAudioProcessor::iid, &object) == kResultOk)
            processor.reset (static_cast<IAudioProcessor*> (object));

        TUID controllerId;
        // The controller is the class the component names, created from the same factory; the
        // object variable is reused to receive it.
        if (component->getControllerClassId (controllerId) == kResultOk && pluginFactory->createInstance (controllerId, IEditController::iid, &object) == kResultOk)
        {
            controller.reset (static_cast<IEditController*> (object));
            controller->initialize (hostContext);
        }

        // Both halves are needed from here on; if either is missing, ready stays false.
        if (processor == nullptr || controller == nullptr)
            return;

        // Lets component and controller send each other messages; if either side lacks
        // IConnectionPoint, neither side is connected.
        connect();

        // Caches each parameter's info in the controller's order, and id maps a table index
        // through this cache.
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            ParameterInfo info {};
            controller->getParameterInfo (i, info);
            parameterInfos.push_back (info);
        }

        // Buses are set to stereo before setupProcessing, and activated before setActive and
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

    ~PluginInstance()
    {
        // Processing and activation are undone only when they were done, in the reverse of the
        // constructor's order.
        if (ready)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }

        // Both directions are disconnected before either side is terminated.
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint.get());
            controllerPoint->disconnect (componentPoint.get());
        }

        // The controller is terminated before the component; the Ptr members are released
        // afterwards in reverse declaration order, so the connection points go first and the
        // component goes last.
        if (controller != nullptr)
            controller->terminate();

        if (component != nullptr)
            component->terminate();
    }

    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;

    /** The parameter's ID by its index in the table. */
    ParamID id (int index) const { return parameterInfos[(size_t) index].id; }

    // Each Settings pair gives a table index and a normalised value, which become one queue
    // through id; every index must be below the parameter count.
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
        // Both channels are stored planar, with channel c starting at c * kNumSamples; processed
        // blocks are written back over it, so it ends up holding the output.
        auto samples = makeTestSignal (2, kNumSamples);
        // One block per channel for input and one for output, reused for every block.
        std::vector<float> input ((size_t) (2 * kBlockSize)), output ((size_t) (2 * kBlockSize));
        float* inputs[] = { input.data(), input.data() + kBlockSize };
        float* outputs[] = { output.data(), output.data() + kBlockSize };

        // Each block copies kBlockSize samples, so the signal must hold a whole number of blocks.
        for (int start = 0; start < kNumSamples; start += kBlockSize)
        {
            const int block = start / kBlockSize;
            // Block 0 gets first and block atBlock gets later, and first wins when atBlock is 0.
            // The default of -1 matches no block, and with atBlock 3 the blocks 1, 2 and 4 onwards
            // carry no changes.
            BlockChanges blockChanges (block == 0 ? changes (first) : block == atBlock ? changes (later)
                                                                                       : std::vector<ValueQueue> {});

            for (int c = 0; c < 2; ++c)
                std::copy_n (samples.data() + c * kNumSamples + start, kBlockSize, inputs[c]);

            AudioBusBuffers inBus {}, outBus {};
            inBus.numChannels = outBus.numChannels = 2;
            inBus.channelBuffers32 = inputs;
            outBus.channelBuffers32 = outputs;

            // Only the fields this processing needs are filled; the rest keep ProcessData's
            // defaults.
            ProcessData data;
            data.processMode = kRealtime;
            data.symbolicSampleSize = kSample32;
            data.numSamples = kBlockSize;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.inputParameterChanges = &blockChanges;

            // A failed process call discards all the samples and returns an empty vector.
            if (processor->process (data) != kResultOk)
                return {};

            for (int c = 0; c < 2; ++c)
                std::copy_n (outputs[c], kBlockSize, samples.data() + c * kNumSamples + start);
        }

        return samples;
    }

    // The buffer starts zeroed, so a failing conversion yields an empty string.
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
    // True only when the constructor has reached its end.
    bool ready = false;

private:
    // If either side lacks IConnectionPoint, neither is connected, and the destructor then skips
    // disconnecting.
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

    // Declared last so they are released before the interfaces they were queried from.
    Ptr<IConnectionPoint> componentPoint, controllerPoint;
};
} // namespace korvanta::vst3host
