// The VST2 entry point hosts call. JUCE's wrapper builds the effect (its own entry is
// renamed at compile time to juceVSTPluginMain); this layer then corrects the few
// answers that the wrapper decides by itself and that differ from our identity:
// no programs (the wrapper always claims at least one), the vendor version in decimal
// form, and no answer to canDo questions outside our table.
#include <pluginterfaces/vst2.x/aeffectx.h>

#include <KorvantaIdentity.h>

#include <atomic>
#include <cstring>
#include <initializer_list>

#undef VSTPluginMain

extern "C" AEffect* juceVSTPluginMain (audioMasterCallback audioMaster);

namespace
{
// Every effect the wrapper makes shares one dispatcher function.
std::atomic<AEffectDispatcherProc> wrapperDispatcher { nullptr };

bool isCanDoOutsideOurTable (const void* question)
{
    if (question == nullptr)
        return false;

    for (const auto* extra : { "supportsViewDpiScaling", "hasCockosExtensions" })
        if (std::strcmp (static_cast<const char*> (question), extra) == 0)
            return true;

    return false;
}

t_fstPtrInt dispatch (AEffect* effect, int opcode, int index, t_fstPtrInt value, void* const ptr, float opt)
{
    if (opcode == effGetVendorVersion)
        return korvanta::identity::vstVersion;

    if (opcode == effCanDo && isCanDoOutsideOurTable (ptr))
        return 0;

    return wrapperDispatcher.load() (effect, opcode, index, value, ptr, opt);
}
} // namespace

// A Windows DLL exports only what is marked for export; elsewhere the symbol is visible.
#ifdef _WIN32
#define KORVANTA_VST_ENTRY extern "C" __declspec(dllexport)
#else
#define KORVANTA_VST_ENTRY extern "C" __attribute__ ((visibility ("default")))
#endif

KORVANTA_VST_ENTRY AEffect* VSTPluginMain (audioMasterCallback audioMaster)
{
    auto* effect = juceVSTPluginMain (audioMaster);

    if (effect != nullptr)
    {
        wrapperDispatcher = effect->dispatcher;
        effect->dispatcher = dispatch;
        effect->numPrograms = 0;
    }

    return effect;
}
