// The LV2 entry points hosts call. JUCE's wrapper builds the plug-in and its editor
// (its own entry points are renamed at compile time to juceLv2Descriptor and
// juceLv2UiDescriptor); this layer adds what the wrapper does not do: it tells the host
// every parameter's current value.
//
// Hosts learn a property's value from the plug-in's patch:Set messages on its "out" port,
// and ask for all of them with a patch:Get message (jalv's and Ardour's generic editors
// do as they open). JUCE's wrapper sends a value only when the parameter changes after
// the plug-in was created, and ignores patch:Get, so jalv's editor showed every parameter
// at 0 while the plug-in ran its real values. Here, after the wrapper's run, the plug-in
// sends the values of all parameters when the host asked with patch:Get, when the
// plug-in has been activated (after being inserted or reactivated), and after the host
// restored a saved state.
//
// The instance handle the host sees stays the wrapper's own, so the editor's instance
// access and every call this layer does not change go straight to the wrapper.

// The names the wrapper's own code is compiled with stand for the real ones here.
#undef createPluginFilter
#undef lv2_descriptor
#undef lv2ui_descriptor

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* juceLv2UiDescriptor (uint32_t index);

namespace
{
// The processor the wrapper has just created on this thread (see korvantaLv2CreatePluginFilter).
thread_local juce::AudioProcessor* justCreated = nullptr;

/** Everything this layer keeps for one plug-in instance, beside the wrapper's own. */
struct Instance
{
    LV2_Handle wrapped = nullptr;
    juce::AudioProcessor* processor = nullptr;

    const LV2_Atom_Sequence* input = nullptr; // the "in" port, connected by the host
    LV2_Atom_Sequence* output = nullptr; // the "out" port

    LV2_Atom_Forge forge {}; // initialised with the host's URIDs, copied for each use
    LV2_URID atomSequence = 0, atomObject = 0, atomBlank = 0, patchGet = 0, patchSet = 0, patchProperty = 0,
             patchValue = 0;
    std::vector<LV2_URID> parameterUrids; // one per parameter, in the processor's order

    // Set by activate, state restore and instantiation (host threads), taken by run.
    std::atomic<bool> announcePending { true };
};

const LV2_Descriptor& wrapperDescriptor()
{
    return *juceLv2Descriptor (0);
}

/** The wrapper's port numbers for the two atom ports: after the audio inputs and outputs. */
uint32_t inputPortIndex (const juce::AudioProcessor& processor)
{
    return (uint32_t) (processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels());
}

/** The URI the wrapper gives a parameter: the plug-in's URI, ":", and its escaped ID. */
juce::String parameterUri (const juce::AudioProcessorParameter& parameter)
{
    const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter);
    const auto id = withId != nullptr ? withId->paramID : juce::String (parameter.getParameterIndex());
    return juce::String (JucePlugin_LV2URI) + ":" + juce::URL::addEscapeChars (id, true);
}

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
{
    const LV2_URID_Map* map = nullptr;
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*> ((*feature)->data);

    justCreated = nullptr;
    auto* wrapped = wrapperDescriptor().instantiate (&wrapperDescriptor(), sampleRate, bundlePath, features);
    auto* processor = std::exchange (justCreated, nullptr);

    if (wrapped == nullptr || processor == nullptr || map == nullptr)
    {
        if (wrapped != nullptr)
            wrapperDescriptor().cleanup (wrapped);
        return nullptr;
    }

    auto instance = std::make_unique<Instance>();
    instance->wrapped = wrapped;
    instance->processor = processor;

    const auto urid = [map] (const char* uri)
    { return map->map (map->handle, uri); };
    lv2_atom_forge_init (&instance->forge, const_cast<LV2_URID_Map*> (map));
    instance->atomSequence = urid (LV2_ATOM__Sequence);
    instance->atomObject = urid (LV2_ATOM__Object);
    instance->atomBlank = urid (LV2_ATOM__Blank);
    instance->patchGet = urid (LV2_PATCH__Get);
    instance->patchSet = urid (LV2_PATCH__Set);
    instance->patchProperty = urid (LV2_PATCH__property);
    instance->patchValue = urid (LV2_PATCH__value);

    for (auto* parameter : processor->getParameters())
        instance->parameterUrids.push_back (urid (parameterUri (*parameter).toRawUTF8()));

    return instance.release();
}

Instance& instanceOf (LV2_Handle handle)
{
    return *static_cast<Instance*> (handle);
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    auto& instance = instanceOf (handle);
    const auto firstAtomPort = inputPortIndex (*instance.processor);

    if (port == firstAtomPort)
        instance.input = static_cast<const LV2_Atom_Sequence*> (data);
    else if (port == firstAtomPort + 1)
        instance.output = static_cast<LV2_Atom_Sequence*> (data);

    wrapperDescriptor().connect_port (instance.wrapped, port, data);
}

void activate (LV2_Handle handle)
{
    auto& instance = instanceOf (handle);
    instance.announcePending = true;
    wrapperDescriptor().activate (instance.wrapped);
}

void deactivate (LV2_Handle handle)
{
    wrapperDescriptor().deactivate (instanceOf (handle).wrapped);
}

void cleanup (LV2_Handle handle)
{
    std::unique_ptr<Instance> instance (&instanceOf (handle));
    wrapperDescriptor().cleanup (instance->wrapped);
}

/** True when the host's input holds a patch:Get. Hosts send it without a property, asking
    for every value; one that asks for a single property gets all of them too. */
bool hostAsksForValues (const Instance& instance)
{
    if (instance.input == nullptr || instance.input->atom.type != instance.atomSequence)
        return false;

    LV2_ATOM_SEQUENCE_FOREACH (instance.input, event)
    {
        const auto type = event->body.type;
        if (type != instance.atomObject && type != instance.atomBlank)
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype == instance.patchGet)
            return true;
    }

    return false;
}

/** Appends a patch:Set with each parameter's current value to the output sequence
    (whose body may hold up to capacity bytes). False if it did not all fit. */
bool announceValues (const Instance& instance, uint32_t capacity)
{
    auto* output = instance.output;
    const auto& parameters = instance.processor->getParameters();

    // Events are in time order; the wrapper writes its own at the block's first frame.
    int64_t time = 0;
    LV2_ATOM_SEQUENCE_FOREACH (output, event)
    {
        time = event->time.frames;
    }

    for (int i = 0; i < parameters.size(); ++i)
    {
        // One event: its time, then the object (at most 64 bytes as forged here).
        alignas (8) uint8_t buffer[128];
        auto forge = instance.forge;
        lv2_atom_forge_set_buffer (&forge, buffer + sizeof (int64_t), sizeof (buffer) - sizeof (int64_t));

        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object (&forge, &frame, 0, instance.patchSet);
        lv2_atom_forge_key (&forge, instance.patchProperty);
        lv2_atom_forge_urid (&forge, instance.parameterUrids[(size_t) i]);
        lv2_atom_forge_key (&forge, instance.patchValue);
        lv2_atom_forge_float (&forge, parameters.getUnchecked (i)->getValue());
        lv2_atom_forge_pop (&forge, &frame);

        auto* event = reinterpret_cast<LV2_Atom_Event*> (buffer);
        event->time.frames = time;

        if (lv2_atom_sequence_append_event (output, capacity, event) == nullptr)
            return false;
    }

    return true;
}

void run (LV2_Handle handle, uint32_t sampleCount)
{
    auto& instance = instanceOf (handle);

    // The host sets the output's size to its capacity before each run (the body's; the
    // header's 8 bytes are left aside as well, for hosts that count them); the wrapper
    // then writes its events and the size becomes theirs.
    const auto capacity = instance.output != nullptr && instance.output->atom.size > sizeof (LV2_Atom)
                              ? instance.output->atom.size - (uint32_t) sizeof (LV2_Atom)
                              : 0u;
    const auto asked = hostAsksForValues (instance);

    wrapperDescriptor().run (instance.wrapped, sampleCount);

    if (instance.output == nullptr || instance.output->atom.size < sizeof (LV2_Atom_Sequence_Body))
        return;

    if ((instance.announcePending.exchange (false) || asked) && ! announceValues (instance, capacity))
        instance.announcePending = true; // the rest next time, when the port has room again
}

const LV2_State_Interface* wrapperStateInterface()
{
    return static_cast<const LV2_State_Interface*> (wrapperDescriptor().extension_data (LV2_STATE__interface));
}

LV2_State_Status saveState (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags,
                            const LV2_Feature* const* features)
{
    return wrapperStateInterface()->save (instanceOf (handle).wrapped, store, state, flags, features);
}

LV2_State_Status restoreState (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                               uint32_t flags, const LV2_Feature* const* features)
{
    auto& instance = instanceOf (handle);
    const auto status = wrapperStateInterface()->restore (instance.wrapped, retrieve, state, flags, features);
    instance.announcePending = true;
    return status;
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface stateInterface { saveState, restoreState };

    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &stateInterface;

    // The wrapper's own (the data writer that builds the bundle's files, among others).
    return wrapperDescriptor().extension_data (uri);
}

const LV2UI_Descriptor& wrapperUiDescriptor()
{
    return *juceLv2UiDescriptor (0);
}

/** The editor reaches the processor through the host's instance access, which carries
    this layer's handle: the wrapper's editor is given the wrapper's handle instead. */
LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                            LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features)
{
    std::vector<LV2_Feature> copies;
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        copies.push_back (**feature);

    for (auto& feature : copies)
        if (std::strcmp (feature.URI, LV2_INSTANCE_ACCESS_URI) == 0 && feature.data != nullptr)
            feature.data = instanceOf (feature.data).wrapped;

    std::vector<const LV2_Feature*> pointers;
    for (auto& feature : copies)
        pointers.push_back (&feature);
    pointers.push_back (nullptr);

    return wrapperUiDescriptor().instantiate (&wrapperUiDescriptor(), pluginUri, bundlePath, write, controller, widget,
                                              pointers.data());
}
} // namespace

// The wrapper creates its processor through this function (its call to
// createPluginFilter is renamed at compile time), so this layer learns which
// processor belongs to the instance being created on this thread.
juce::AudioProcessor* JUCE_CALLTYPE korvantaLv2CreatePluginFilter();
juce::AudioProcessor* JUCE_CALLTYPE korvantaLv2CreatePluginFilter()
{
    justCreated = createPluginFilter();
    return justCreated;
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    const auto* wrapper = juceLv2Descriptor (index);
    if (wrapper == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor { wrapper->URI, instantiate, connectPort, activate, run,
                                             deactivate, cleanup, extensionData };
    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    const auto* wrapper = juceLv2UiDescriptor (index);
    if (wrapper == nullptr)
        return nullptr;

    static const LV2UI_Descriptor descriptor { wrapper->URI, instantiateUi, wrapper->cleanup, wrapper->port_event,
                                               wrapper->extension_data };
    return &descriptor;
}
