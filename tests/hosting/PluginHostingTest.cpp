// Loads the built VST3 and LV2 binaries through JUCE's plug-in hosting, as a host
// would, and checks what a host sees and hears.

#include "tests/hosting/TestSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace
{
using namespace korvanta::hosting;

const juce::String kLv2Uri = "urn:vktaudio:korvanta";

/** The hosting formats, alive for the whole run as a host's would be. */
struct Formats
{
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;

    static Formats& get()
    {
        static Formats formats;
        return formats;
    }

    juce::AudioPluginFormat& byName (const juce::String& name)
    {
        return name == "VST3" ? static_cast<juce::AudioPluginFormat&> (vst3) : lv2;
    }
};

/** Where a plug-in is: the build tree's, or an installed one that the environment names
    (KORVANTA_VST3_BUNDLE, KORVANTA_LV2_FOLDER, KORVANTA_VST3_PRESETS), as the package tests load them. */
juce::String artefact (const char* variable, const char* builtPath)
{
    const auto* installed = std::getenv (variable);
    return installed != nullptr ? juce::String (installed) : juce::String (builtPath);
}

juce::String vst3Bundle()
{
    return artefact ("KORVANTA_VST3_BUNDLE", KORVANTA_PLUGIN_ARTEFACTS "/VST3/Korvanta.vst3");
}

/** The factory presets' VST3 files: the build tree's, or installed ones (KORVANTA_VST3_PRESETS). */
juce::File vst3PresetFolder()
{
    return juce::File (artefact ("KORVANTA_VST3_PRESETS", KORVANTA_PLUGIN_ARTEFACTS "/VST3 Presets/VKTaudio/Korvanta"));
}

juce::String pluginPath (const juce::String& formatName)
{
    return formatName == "VST3" ? vst3Bundle() : kLv2Uri;
}

std::unique_ptr<juce::PluginDescription> describe (const juce::String& formatName)
{
    auto& format = Formats::get().byName (formatName);

    if (formatName == "LV2")
        format.searchPathsForPlugins (juce::FileSearchPath (artefact ("KORVANTA_LV2_FOLDER", KORVANTA_PLUGIN_ARTEFACTS "/LV2")), false, false);

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, pluginPath (formatName));
    return types.size() == 1 ? std::make_unique<juce::PluginDescription> (*types[0]) : nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> instantiate (const juce::String& formatName)
{
    auto description = describe (formatName);

    if (description == nullptr)
        return nullptr;

    juce::String error;
    auto instance = Formats::get().byName (formatName).createInstanceFromDescription (*description, kSampleRate, kBlockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

/** The processor's parameters as the host lists them, without a bypass control that
    the format adds of its own (LV2's "enabled" port). */
juce::Array<juce::AudioProcessorParameter*> pluginParameters (juce::AudioPluginInstance& instance)
{
    auto parameters = instance.getParameters();
    if (parameters.size() > kNumParameters)
        parameters.removeFirstMatchingValue (instance.getBypassParameter());
    return parameters;
}

/** The hosted parameter with this name: LV2 hosts list parameters in their own order. */
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : pluginParameters (instance))
        if (parameter->getName (64) == name)
            return parameter;

    return nullptr;
}

/** Hosts hand parameter changes and restored state over with the next audio block. */
void runOneBlock (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> block (2, kBlockSize);
    juce::MidiBuffer midi;
    block.clear();
    instance.prepareToPlay (kSampleRate, kBlockSize);
    instance.processBlock (block, midi);
    instance.releaseResources();
}

juce::AudioProcessorParameter* parameterAt (juce::AudioPluginInstance& instance, int index)
{
    return parameterNamed (instance, kParameterNames[(size_t) index]);
}

/** Runs the test signal through a prepared instance, block by block, as a host's audio thread does. */
std::vector<float> processTestSignal (juce::AudioPluginInstance& instance, int numChannels)
{
    auto samples = makeTestSignal (numChannels, kNumSamples);
    juce::AudioBuffer<float> block (juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), kBlockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < kNumSamples; start += kBlockSize)
    {
        block.clear();
        for (int c = 0; c < numChannels; ++c)
            block.copyFrom (c, 0, samples.data() + c * kNumSamples + start, kBlockSize);

        instance.processBlock (block, midi);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::copy (samples.data() + c * kNumSamples + start, block.getReadPointer (c), kBlockSize);
    }

    return samples;
}

std::vector<float> hostedOutput (juce::AudioPluginInstance& instance, int numChannels, const Settings& settings)
{
    instance.prepareToPlay (kSampleRate, kBlockSize);

    for (const auto& [index, value] : settings)
        parameterAt (instance, index)->setValue (value);

    auto output = processTestSignal (instance, numChannels);
    instance.releaseResources();
    return output;
}

bool setLayout (juce::AudioPluginInstance& instance, int inputs, int outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputs));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputs));
    return instance.setBusesLayout (layout);
}

class PluginHostingTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        instance = instantiate (GetParam());
        ASSERT_NE (instance, nullptr);
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
};
/** The first class the built VST3 plug-in's factory lists (its processor component), read
    through the module's own entry points; empty, with the reason reported, if they fail. */
std::optional<Steinberg::PClassInfo> processorClassInfo()
{
    void* library = dlopen ((vst3Bundle() + "/Contents/x86_64-linux/Korvanta.so").toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        ADD_FAILURE() << dlerror();
        return std::nullopt;
    }

    using ModuleEntry = bool (*) (void*);
    using GetFactory = Steinberg::IPluginFactory* (*) ();
    auto entry = reinterpret_cast<ModuleEntry> (dlsym (library, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory"));
    auto* factory = entry != nullptr && getFactory != nullptr && entry (library) ? getFactory() : nullptr;
    if (factory == nullptr)
    {
        ADD_FAILURE() << "the module gives no plug-in factory";
        return std::nullopt;
    }

    Steinberg::PClassInfo info;
    const auto result = factory->getClassInfo (0, &info);
    factory->release();
    if (result != Steinberg::kResultOk)
    {
        ADD_FAILURE() << "the factory lists no class";
        return std::nullopt;
    }
    return info;
}

} // namespace

TEST_P (PluginHostingTest, HostSeesTheIdentity)
{
    const auto description = instance->getPluginDescription();
    EXPECT_EQ (description.name, "Korvanta");
    EXPECT_EQ (description.manufacturerName, "VKTaudio");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getLatencySamples(), 0);

    if (juce::String (GetParam()) == "VST3")
    {
        EXPECT_EQ (description.version, "1.3.0");
        EXPECT_EQ (description.category, "Fx|Dynamics");
    }
    else
    {
        EXPECT_EQ (description.fileOrIdentifier, kLv2Uri);
        EXPECT_EQ (description.category, "Compressor Plugin");
    }
}

TEST_P (PluginHostingTest, ParametersHaveTheirNamesAndDefaults)
{
    EXPECT_EQ (pluginParameters (*instance).size(), kNumParameters);

    for (int i = 0; i < kNumParameters; ++i)
    {
        auto* parameter = parameterAt (*instance, i);
        ASSERT_NE (parameter, nullptr) << kParameterNames[(size_t) i];
        EXPECT_NEAR (parameter->getDefaultValue(), kDefaults[(size_t) i], 1.0e-5f) << kParameterNames[(size_t) i];
        EXPECT_NEAR (parameter->getValue(), kDefaults[(size_t) i], 1.0e-5f) << kParameterNames[(size_t) i];
    }
}

TEST_P (PluginHostingTest, StateRoundTripThroughTheHostRestoresEveryParameter)
{
    std::array<float, kNumParameters> saved {};
    for (int i = 0; i < kNumParameters; ++i)
    {
        saved[(size_t) i] = i >= 22 && i <= 24 ? (float) (i % 2) : 0.05f + 0.035f * (float) i;
        parameterAt (*instance, i)->setValue (saved[(size_t) i]);
    }

    runOneBlock (*instance);
    juce::MemoryBlock state;
    instance->getStateInformation (state);

    auto restored = instantiate (GetParam());
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    runOneBlock (*restored);

    for (int i = 0; i < kNumParameters; ++i)
        EXPECT_NEAR (parameterAt (*restored, i)->getValue(), saved[(size_t) i], 1.0e-6f) << kParameterNames[(size_t) i];
}

TEST_P (PluginHostingTest, HostedAudioEqualsTheInProcessProcessor)
{
    for (const auto& settingsCase : settingsCases())
    {
        SCOPED_TRACE (settingsCase.name);
        auto hosted = instantiate (GetParam());
        ASSERT_NE (hosted, nullptr);
        ASSERT_TRUE (setLayout (*hosted, 2, 2));

        const auto settings = completeSettings (settingsCase.settings);
        const auto expected = referenceOutput (2, settings);
        ASSERT_EQ (expected.size(), (size_t) (2 * kNumSamples));
        const auto output = hostedOutput (*hosted, 2, settings);

        EXPECT_EQ (std::memcmp (output.data(), expected.data(), expected.size() * sizeof (float)), 0);
        EXPECT_NE (output, makeTestSignal (2, kNumSamples)); // the effect did something
    }
}

TEST_P (PluginHostingTest, HostsBypassControlPassesAudioUntouched)
{
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    ASSERT_TRUE (setLayout (*instance, 2, 2));

    instance->prepareToPlay (kSampleRate, kBlockSize);
    bypass->setValue (1.0f);
    EXPECT_EQ (processTestSignal (*instance, 2), makeTestSignal (2, kNumSamples));
    // VST3 hosts bypass through the Bypass parameter itself; LV2 hosts through the
    // "enabled" port, which leaves the Bypass property as the user set it.
    EXPECT_EQ (parameterAt (*instance, 24)->getValue(), juce::String (GetParam()) == "VST3" ? 1.0f : 0.0f);

    bypass->setValue (0.0f);
    EXPECT_NE (processTestSignal (*instance, 2), makeTestSignal (2, kNumSamples));
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHostingTest, ::testing::Values ("VST3", "LV2"));

//==============================================================================
TEST (Vst3Hosting, ParameterTextsAreTheProcessorsTexts)
{
    auto instance = instantiate ("VST3");
    ASSERT_NE (instance, nullptr);

    const struct
    {
        int index;
        float value;
        const char* text;
    } cases[] = {
        { 0, 0.25f, "1496 Hz" },
        { 1, 0.75f, "266 Hz" },
        { 0, 1.0f, "19953 Hz" },
        { 1, 0.0f, "20 Hz" },
        { 0, 0.0f, "631 Hz" },
        { 1, 1.0f, "631 Hz" },
        { 2, 0.5f, "+0.00 dB" },
        { 2, 0.0f, "-INF dB" },
        { 2, 1.0f, "+6.02 dB" },
        { 4, 0.0f, "1 ms" },
        { 4, 1.0f, "5001 ms" },
        { 5, 0.0f, "-40.00 dB" },
        { 5, 1.0f, "+0.00 dB" },
        { 6, 0.5f, "2.00:1" },
        { 6, 0.9999f, "+Inf:1" },
        { 6, 0.0f, "1.00:1" },
        { 20, 0.5f, "50 %" },
        { 21, 0.25f, "25 %" },
        { 22, 0.5f, "ON" },
        { 22, 0.49f, "OFF" },
        { 24, 0.0f, "OFF" },
        { 25, 0.0f, "-15.00 dB" },
        { 25, 1.0f, "+15.00 dB" },
        { 25, 0.5f, "+0.00 dB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (instance->getParameters()[c.index]->getText (c.value, 1024), c.text) << kParameterNames[(size_t) c.index] << " at " << c.value;
}

TEST (Vst3Hosting, OffersMonoAndStereoOnly)
{
    auto instance = instantiate ("VST3");
    ASSERT_NE (instance, nullptr);

    const struct
    {
        int inputs, outputs;
        bool supported;
    } cases[] = { { 1, 1, true }, { 2, 2, true }, { 1, 2, false }, { 2, 1, false } };

    for (const auto& c : cases)
        EXPECT_EQ (setLayout (*instance, c.inputs, c.outputs), c.supported) << c.inputs << " in, " << c.outputs << " out";
}

TEST (Vst3Hosting, MonoAudioEqualsTheInProcessProcessor)
{
    auto instance = instantiate ("VST3");
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (setLayout (*instance, 1, 1));

    const auto settings = completeSettings (settingsCases()[1].settings);
    const auto expected = referenceOutput (1, settings);
    ASSERT_EQ (expected.size(), (size_t) kNumSamples);
    const auto output = hostedOutput (*instance, 1, settings);
    EXPECT_EQ (std::memcmp (output.data(), expected.data(), expected.size() * sizeof (float)), 0);
}

TEST (Vst3Hosting, BypassParameterIsTheProcessorsBypass)
{
    auto instance = instantiate ("VST3");
    ASSERT_NE (instance, nullptr);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (64), "Bypass");
    EXPECT_EQ (bypass, instance->getParameters()[24]);
}

TEST (Vst3Hosting, ClassIdCarriesTheMakerAndPluginCodes)
{
    const auto info = processorClassInfo();
    ASSERT_TRUE (info.has_value());
    EXPECT_STREQ (info->name, "Korvanta");
    EXPECT_STREQ (info->category, "Audio Module Class");
    EXPECT_EQ (std::string (info->cid + 8, info->cid + 16), "VKTaKORV");
}

/** A factory preset as the processor's code holds it: its name, its values in the table,
    and its values once the processor has loaded its saved state. */
struct FactoryPreset
{
    juce::String name;
    std::vector<float> values, loadedValues;
};

static std::vector<float> valuesIn (const juce::String& numbers)
{
    std::vector<float> values;
    for (const auto& number : juce::StringArray::fromTokens (numbers, " ", ""))
        if (number.isNotEmpty())
            values.push_back (number.getFloatValue());
    return values;
}

static std::vector<FactoryPreset> factoryPresets()
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("presets-" + juce::String (getpid()) + ".txt");
    const auto command = juce::String (KORVANTA_REFERENCE_RENDER) + " --presets " + file.getFullPathName().quoted();
    std::vector<FactoryPreset> presets;

    if (std::system (command.toRawUTF8()) == 0)
        for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString().trim()))
        {
            const auto fields = juce::StringArray::fromTokens (line, "\t", "");
            if (fields.size() == 3)
                presets.push_back ({ fields[0], valuesIn (fields[1]), valuesIn (fields[2]) });
        }

    file.deleteFile();
    return presets;
}

/** Loads a VST3 preset file into a hosted VST3 instance, as VST3PluginFormat::setStateFromVSTPresetFile
    does (JUCE now deprecates that call for this visitor, which runs the same code). */
static bool loadPresetFile (juce::AudioPluginInstance& instance, const juce::MemoryBlock& data)
{
    struct Loader : juce::ExtensionsVisitor
    {
        explicit Loader (const juce::MemoryBlock& file)
            : presetFile (file) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (presetFile); }
        const juce::MemoryBlock& presetFile;
        bool loaded = false;
    } loader (data);

    instance.getExtensions (loader);
    return loader.loaded;
}

/** The preset file the hosted VST3 instance's component state makes, as a host saves it. */
static juce::MemoryBlock savedPresetFile (juce::AudioPluginInstance& instance)
{
    struct Saver : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { presetFile = client.getPreset(); }
        juce::MemoryBlock presetFile;
    } saver;

    instance.getExtensions (saver);
    return saver.presetFile;
}

/** The data of a VST3 preset file's chunk with this ID, found through its chunk list (empty if none). */
static juce::MemoryBlock chunkOf (const juce::MemoryBlock& file, const char* chunkId)
{
    juce::MemoryInputStream in (file, false);
    char id[4] {};
    if (! in.setPosition (40) || ! in.setPosition (in.readInt64()) || in.read (id, 4) != 4 || std::string (id, 4) != "List")
        return {};

    for (int count = in.readInt(); count > 0 && ! in.isExhausted(); --count)
    {
        in.read (id, 4);
        const auto offset = in.readInt64();
        const auto size = in.readInt64();
        if (std::string (id, 4) == chunkId && offset >= 0 && size >= 0 && (juce::uint64) (offset + size) <= file.getSize())
            return juce::MemoryBlock (static_cast<const char*> (file.getData()) + offset, (size_t) size);
    }
    return {};
}

TEST (Vst3Hosting, FactoryPresetFilesGiveEachPresetsValues)
{
    const auto presets = factoryPresets();
    ASSERT_GE (presets.size(), 10u);
    const auto folder = vst3PresetFolder();
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset").size(), (int) presets.size());

    // One instance takes every preset in turn, as a host's preset menu does: each must
    // replace all the values the one before it left.
    auto instance = instantiate ("VST3");
    ASSERT_NE (instance, nullptr);

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name.toStdString());
        ASSERT_EQ (preset.values.size(), (size_t) kNumParameters);
        ASSERT_EQ (preset.loadedValues.size(), (size_t) kNumParameters);
        juce::MemoryBlock data;
        ASSERT_TRUE (folder.getChildFile (preset.name + ".vstpreset").loadFileAsData (data));
        ASSERT_TRUE (loadPresetFile (*instance, data));
        runOneBlock (*instance);

        // The component state is framed as the plug-in frames its own: the saved-state
        // block, then JUCE's private-data trailer (a zero pad, an empty size, its name).
        // The block itself may differ in a value text's last digits: the plug-in writes the
        // values it loaded, which the saved state keeps to within 1e-6.
        const auto component = chunkOf (data, "Comp");
        const auto given = chunkOf (savedPresetFile (*instance), "Comp");
        constexpr size_t trailer = 8 + 8 + 15;
        ASSERT_GT (component.getSize(), trailer + 8);
        ASSERT_GT (given.getSize(), trailer + 8);
        EXPECT_EQ (std::memcmp (static_cast<const char*> (component.getData()) + component.getSize() - trailer,
                                static_cast<const char*> (given.getData()) + given.getSize() - trailer, trailer),
                   0);
        EXPECT_EQ (std::memcmp (component.getData(), given.getData(), 4), 0);

        // Exactly what the processor holds after loading the preset's saved state in-process,
        // and so within the saved state's precision of the table's values.
        for (int i = 0; i < kNumParameters; ++i)
        {
            const auto value = parameterAt (*instance, i)->getValue();
            EXPECT_EQ (value, preset.loadedValues[(size_t) i]) << kParameterNames[(size_t) i];
            EXPECT_NEAR (value, preset.values[(size_t) i], 1.0e-6f) << kParameterNames[(size_t) i];
        }
    }
}

// The host above does not compare a file's class ID with the plug-in's: check it here,
// against the ID the plug-in's factory gives its processor component.
TEST (Vst3Hosting, FactoryPresetFilesNameTheProcessorsClassId)
{
    const auto info = processorClassInfo();
    ASSERT_TRUE (info.has_value());
    ASSERT_STREQ (info->category, "Audio Module Class");
    // The identifier's bytes in order: the VST3 preset format spells it so, 32 hex digits.
    const auto classId = juce::String::toHexString (info->cid, 16, 0).toUpperCase();

    const auto files = vst3PresetFolder().findChildFiles (juce::File::findFiles, false, "*.vstpreset");
    ASSERT_FALSE (files.isEmpty());
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        ASSERT_GT (data.getSize(), 48u);
        juce::MemoryInputStream in (data, false);
        char id[4];
        in.read (id, 4);
        EXPECT_EQ (std::string (id, 4), "VST3");
        EXPECT_EQ (in.readInt(), 1);
        EXPECT_EQ (juce::String (std::string (static_cast<const char*> (data.getData()) + 8, 32)), classId);
        in.setPosition (40);
        const auto listOffset = in.readInt64();
        ASSERT_TRUE (in.setPosition (listOffset));
        in.read (id, 4);
        EXPECT_EQ (std::string (id, 4), "List");
    }
}
