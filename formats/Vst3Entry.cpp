// The VST3 entry point hosts call. JUCE's wrapper makes the factory (its own entry is
// renamed at compile time to juceGetPluginFactory); this layer hands it on, with each
// edit controller the factory makes behind a thin layer that passes every call through.
//
// One host needs that layer: Ardour (7.3 and later 7.x; Mixbus shares its VST3 host).
// When it loads a VST3 preset it holds a lock of its own while it restores the state,
// and when the plug-in then asks it to re-read the parameter values (restartComponent
// with kParamValuesChanged, which JUCE's wrapper asks from inside setComponentState),
// it takes that same lock again on the same thread and waits forever. Ardour re-reads
// every parameter value itself at the end of each state restore it makes, so for
// Ardour alone that one request, made from inside setComponentState, is not passed on.
//
// Ardour re-reads them (and queues them for the processor, after the changes it has
// queued already) only when setComponentState answers kResultOk; JUCE's wrapper answers
// kNotImplemented, the SDK base class's answer, though it has taken every value over.
// Answered so, Ardour keeps its old values and hands them to the processor on the next
// cycle, over the restored state: so, for Ardour alone, that answer becomes kResultOk.
// Every other host sees exactly what JUCE's wrapper does.
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <utility>

#undef GetPluginFactory

extern "C" Steinberg::IPluginFactory* PLUGIN_API juceGetPluginFactory();

namespace
{
using namespace Steinberg;

/** The usual reference count of a VST3 object; deletes it when the last one goes. */
template <typename Interface>
struct Counted : public Interface
{
    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    virtual ~Counted() = default;

private:
    std::atomic<uint32> references { 1 };
};

/** Answers for the interfaces this layer implements; the others come from the object behind it. */
template <typename Layer>
tresult answer (Layer* layer, FUnknown* inner, const TUID iid, void** obj, std::initializer_list<const FUID*> own)
{
    for (const auto* id : own)
    {
        if (FUnknownPrivate::iidEqual (iid, id->toTUID()))
        {
            layer->addRef();
            *obj = static_cast<typename Layer::Interface*> (layer);
            return kResultOk;
        }
    }

    return inner->queryInterface (iid, obj);
}

// How deep this thread is in setComponentState calls of the controllers made for Ardour.
thread_local int restoringComponentState = 0;

bool isArdour (FUnknown* context)
{
    FUnknownPtr<Vst::IHostApplication> host (context);
    Vst::String128 name {};

    if (host == nullptr || host->getName (name) != kResultOk)
        return false;

    std::u16string hostName;
    for (auto* c = name; *c != 0; ++c)
        hostName += static_cast<char16_t> (*c);

    return hostName.rfind (u"Ardour", 0) == 0 || hostName.find (u"Mixbus") != std::u16string::npos;
}

/** The host's component handler as Ardour's controllers see it: everything passes, but
    the request to re-read the parameter values from inside setComponentState. */
struct ArdourComponentHandler final : public Counted<Vst::IComponentHandler>
{
    using Interface = Vst::IComponentHandler;

    explicit ArdourComponentHandler (Vst::IComponentHandler* hostHandler)
        : host (hostHandler) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        return answer (this, host, iid, obj, { &FUnknown::iid, &Vst::IComponentHandler::iid });
    }

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return host->beginEdit (id); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override { return host->performEdit (id, value); }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return host->endEdit (id); }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if (restoringComponentState > 0)
            flags &= ~Vst::kParamValuesChanged;

        return flags == 0 ? kResultOk : host->restartComponent (flags);
    }

private:
    IPtr<Vst::IComponentHandler> host;
};

/** The wrapper's edit controller, every call passed through. */
struct EditController final : public Counted<Vst::IEditController>
{
    using Interface = Vst::IEditController;

    explicit EditController (IPtr<Vst::IEditController> wrapperController)
        : inner (std::move (wrapperController)) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        return answer (this, inner, iid, obj, { &FUnknown::iid, &IPluginBase::iid, &Vst::IEditController::iid });
    }

    tresult PLUGIN_API initialize (FUnknown* context) override
    {
        forArdour = isArdour (context);
        return inner->initialize (context);
    }

    tresult PLUGIN_API terminate() override { return inner->terminate(); }

    tresult PLUGIN_API setComponentState (IBStream* state) override
    {
        if (! forArdour)
            return inner->setComponentState (state);

        ++restoringComponentState;
        const auto result = inner->setComponentState (state);
        --restoringComponentState;
        return result == kNotImplemented ? kResultOk : result;
    }

    tresult PLUGIN_API setComponentHandler (Vst::IComponentHandler* handler) override
    {
        if (! forArdour || handler == nullptr)
            return inner->setComponentHandler (handler);

        auto layer = owned (new ArdourComponentHandler (handler));
        return inner->setComponentHandler (layer);
    }

    tresult PLUGIN_API setState (IBStream* state) override { return inner->setState (state); }
    tresult PLUGIN_API getState (IBStream* state) override { return inner->getState (state); }
    int32 PLUGIN_API getParameterCount() override { return inner->getParameterCount(); }
    tresult PLUGIN_API getParameterInfo (int32 index, Vst::ParameterInfo& info) override { return inner->getParameterInfo (index, info); }

    tresult PLUGIN_API getParamStringByValue (Vst::ParamID id, Vst::ParamValue value, Vst::String128 text) override
    {
        return inner->getParamStringByValue (id, value, text);
    }

    tresult PLUGIN_API getParamValueByString (Vst::ParamID id, Vst::TChar* text, Vst::ParamValue& value) override
    {
        return inner->getParamValueByString (id, text, value);
    }

    Vst::ParamValue PLUGIN_API normalizedParamToPlain (Vst::ParamID id, Vst::ParamValue value) override { return inner->normalizedParamToPlain (id, value); }
    Vst::ParamValue PLUGIN_API plainParamToNormalized (Vst::ParamID id, Vst::ParamValue value) override { return inner->plainParamToNormalized (id, value); }
    Vst::ParamValue PLUGIN_API getParamNormalized (Vst::ParamID id) override { return inner->getParamNormalized (id); }
    tresult PLUGIN_API setParamNormalized (Vst::ParamID id, Vst::ParamValue value) override { return inner->setParamNormalized (id, value); }
    IPlugView* PLUGIN_API createView (FIDString name) override { return inner->createView (name); }

private:
    IPtr<Vst::IEditController> inner;
    bool forArdour = false;
};

/** The wrapper's factory: the same classes, each edit controller behind the layer above. */
struct PluginFactory final : public Counted<IPluginFactory3>
{
    using Interface = IPluginFactory3;

    explicit PluginFactory (IPluginFactory* wrapperFactory)
        : inner (wrapperFactory)
    {
        // The wrapper's factory is an IPluginFactory3; this layer answers as one only if it is.
        inner3 = FUnknownPtr<IPluginFactory3> (inner);
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (inner3 == nullptr)
            return answer (this, inner, iid, obj, { &FUnknown::iid, &IPluginFactory::iid });

        return answer (this, inner, iid, obj, { &FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid });
    }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return inner->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return inner->countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override { return inner->getClassInfo (index, info); }
    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override { return inner3->getClassInfo2 (index, info); }
    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override { return inner3->getClassInfoUnicode (index, info); }
    tresult PLUGIN_API setHostContext (FUnknown* context) override { return inner3->setHostContext (context); }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
    {
        const auto result = inner->createInstance (cid, iid, obj);

        if (result != kResultOk || obj == nullptr || *obj == nullptr)
            return result;

        // Every interface pointer begins with FUnknown's methods.
        auto* made = static_cast<FUnknown*> (*obj);
        FUnknownPtr<Vst::IEditController> controller (made);

        if (controller == nullptr)
            return result;

        auto layer = owned (new EditController (controller));
        made->release();
        *obj = nullptr;
        return layer->queryInterface (iid, obj);
    }

private:
    IPtr<IPluginFactory> inner;
    IPtr<IPluginFactory3> inner3;
};
} // namespace

// A Windows DLL exports only what is marked for export; elsewhere the symbol is visible.
#ifdef _WIN32
#define KORVANTA_VST3_ENTRY extern "C" __declspec(dllexport)
#else
#define KORVANTA_VST3_ENTRY extern "C" __attribute__ ((visibility ("default")))
#endif

KORVANTA_VST3_ENTRY IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // Hosts release the factory they are given when they are done with it; the wrapper
    // keeps one factory for the library's life, and so does this layer.
    static auto* factory = []() -> PluginFactory*
    {
        auto* wrapperFactory = juceGetPluginFactory();
        return wrapperFactory != nullptr ? new PluginFactory (wrapperFactory) : nullptr;
    }();

    if (factory != nullptr)
        factory->addRef();

    return factory;
}
