# The VST3 SDK interfaces that ship inside Debian's JUCE, compiled for the raw VST3 hosts
# of the tests (tests/support/Vst3Host.h): the interface IDs, FUnknown and a memory stream.
get_target_property(korvanta_juce_modules juce::juce_audio_processors INTERFACE_JUCE_MODULE_PATH)
set(KORVANTA_VST3_SDK "${korvanta_juce_modules}/juce_audio_processors/format_types/VST3_SDK")
add_library(KorvantaVst3Interfaces STATIC
    "${KORVANTA_VST3_SDK}/pluginterfaces/base/funknown.cpp"
    "${KORVANTA_VST3_SDK}/pluginterfaces/base/coreiids.cpp"
    "${KORVANTA_VST3_SDK}/public.sdk/source/vst/vstinitiids.cpp"
    "${KORVANTA_VST3_SDK}/public.sdk/source/common/memorystream.cpp")
target_include_directories(KorvantaVst3Interfaces SYSTEM PUBLIC "${KORVANTA_VST3_SDK}")
# The folder of a VST3 bundle that holds the binary for this build's machine (Linux).
target_compile_definitions(KorvantaVst3Interfaces PUBLIC KORVANTA_VST3_ARCHITECTURE="${JUCE_TARGET_ARCHITECTURE}")
if(WIN32)
    target_link_libraries(KorvantaVst3Interfaces PUBLIC ole32)
endif()
