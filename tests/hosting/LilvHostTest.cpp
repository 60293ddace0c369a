// Reads and runs the built LV2 bundle with hosting code we did not write: sord_validate
// checks its data against the LV2 schemas, lv2info lists it, and a small host on lilv
// instantiates it, sends parameter changes as patch messages on its control port, runs
// audio through it, reads the values it reports on its "out" port, and saves and
// restores its state.

#include "tests/hosting/TestSignal.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>

namespace
{
using namespace korvanta::hosting;

constexpr const char* kUri = "urn:vktaudio:korvanta";

std::string commandOutput (const std::string& command)
{
    std::string output;
    if (auto* pipe = popen (command.c_str(), "r"))
    {
        char buffer[4096];
        for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), pipe)) > 0;)
            output.append (buffer, n);
        pclose (pipe);
    }
    return output;
}

/** The host's URID map: every URI gets the next number. */
struct UridMap
{
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
    }

    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, map };
};

/** A lilv host running the plug-in at the test's sample rate and block size. */
class LilvHost
{
public:
    LilvHost()
    {
        lilv_world_load_all (world);
        auto* uri = lilv_new_uri (world, kUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }

    ~LilvHost()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    bool instantiate()
    {
        if (plugin == nullptr)
            return false;

        const auto atomInt = urid ("http://lv2plug.in/ns/ext/atom#Int");
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int), atomInt, &blockSize };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__minBlockLength), sizeof (int), atomInt, &blockSize };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        LV2_Feature mapFeature { LV2_URID__map, &uridMap.feature };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
        LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (plugin, kSampleRate, features);
        if (instance == nullptr)
            return false;

        connect ("in", controlIn.data());
        connect ("out", controlOut.data());
        connect ("latency", &latency);
        connect ("freeWheeling", &freeWheeling);
        connect ("enabled", &enabled);
        lilv_instance_activate (instance);
        return true;
    }

    /** Runs the signal through in blocks; the settings go as patch:Set messages with the first block. */
    std::vector<float> run (const Settings& settings)
    {
        auto samples = makeTestSignal (2, kNumSamples);
        std::vector<float> in (2 * kBlockSize), out (2 * kBlockSize);

        for (int c = 0; c < 2; ++c)
        {
            connect (("audio_in_" + std::to_string (c + 1)).c_str(), in.data() + c * kBlockSize);
            connect (("audio_out_" + std::to_string (c + 1)).c_str(), out.data() + c * kBlockSize);
        }

        for (int start = 0; start < kNumSamples; start += kBlockSize)
        {
            writeControlMessages (start == 0 ? settings : Settings {});
            resetOutputSequence();

            for (int c = 0; c < 2; ++c)
                std::memcpy (in.data() + c * kBlockSize, samples.data() + c * kNumSamples + start, kBlockSize * sizeof (float));

            lilv_instance_run (instance, (uint32_t) kBlockSize);

            for (int c = 0; c < 2; ++c)
                std::memcpy (samples.data() + c * kNumSamples + start, out.data() + c * kBlockSize, kBlockSize * sizeof (float));
        }

        return samples;
    }

    /** Runs one block of silence with these patch:Set messages, and a patch:Get if
        askForValues, and returns the value the plug-in reported for each parameter
        on its "out" port in that block (by name; the last one where it sent several). */
    std::map<std::string, float> runSilentBlock (const Settings& settings, bool askForValues)
    {
        std::vector<float> silence (2 * kBlockSize), out (2 * kBlockSize);
        for (int c = 0; c < 2; ++c)
        {
            connect (("audio_in_" + std::to_string (c + 1)).c_str(), silence.data() + c * kBlockSize);
            connect (("audio_out_" + std::to_string (c + 1)).c_str(), out.data() + c * kBlockSize);
        }

        writeControlMessages (settings, askForValues);
        resetOutputSequence();
        lilv_instance_run (instance, (uint32_t) kBlockSize);
        return reportedValues();
    }

    /** The plug-in's state as a host saves it, and the same restored into this instance. */
    LilvState* saveState()
    {
        LV2_Feature mapFeature { LV2_URID__map, &uridMap.feature };
        const LV2_Feature* features[] = { &mapFeature, nullptr };
        return lilv_state_new_from_instance (plugin, instance, &uridMap.feature, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    }

    void restoreState (const LilvState* state)
    {
        LV2_Feature mapFeature { LV2_URID__map, &uridMap.feature };
        const LV2_Feature* features[] = { &mapFeature, nullptr };
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features);
    }

    /** The presets the world lists for the plug-in, by label, each as lilv reads its state. */
    std::map<std::string, LilvState*> presets()
    {
        std::map<std::string, LilvState*> found;
        auto* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
        auto* label = lilv_new_uri (world, LILV_NS_RDFS "label");
        auto* related = lilv_plugin_get_related (plugin, presetClass);

        LILV_FOREACH (nodes, i, related)
        {
            const auto* preset = lilv_nodes_get (related, i);
            lilv_world_load_resource (world, preset);
            auto* labels = lilv_world_find_nodes (world, preset, label, nullptr);
            const std::string name = labels != nullptr && lilv_nodes_size (labels) == 1 ? lilv_node_as_string (lilv_nodes_get_first (labels)) : "";
            lilv_nodes_free (labels);
            found[name] = lilv_state_new_from_world (world, &uridMap.feature, preset);
        }

        lilv_nodes_free (related);
        lilv_node_free (label);
        lilv_node_free (presetClass);
        return found;
    }

    void reactivate()
    {
        lilv_instance_deactivate (instance);
        lilv_instance_activate (instance);
    }

    const LilvPlugin* plugin = nullptr;
    float latency = -1.0f, freeWheeling = 0.0f, enabled = 1.0f;

private:
    LV2_URID urid (const char* uri) { return UridMap::map (&uridMap, uri); }

    std::map<std::string, float> reportedValues()
    {
        const std::string prefix = std::string (kUri) + ":";
        std::map<std::string, float> values;
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (controlOut.data());
        EXPECT_EQ (sequence->atom.type, urid (LV2_ATOM__Sequence));

        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            if (event->body.type != urid (LV2_ATOM__Object))
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, urid (LV2_PATCH__property), &property, urid (LV2_PATCH__value), &value, 0);

            if (object->body.otype != urid (LV2_PATCH__Set) || property == nullptr || value == nullptr || property->type != urid (LV2_ATOM__URID) || value->type != urid (LV2_ATOM__Float))
            {
                ADD_FAILURE() << "an event other than patch:Set with a URID and a float";
                continue;
            }

            const auto id = reinterpret_cast<const LV2_Atom_URID*> (property)->body;
            for (const auto& [uri, mapped] : uridMap.ids)
                if (mapped == id && uri.rfind (prefix, 0) == 0)
                    values[uri.substr (prefix.size())] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }

        return values;
    }

    void connect (const char* symbol, void* data)
    {
        auto* node = lilv_new_string (world, symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, node);
        lilv_node_free (node);
        ASSERT_NE (port, nullptr) << symbol;
        lilv_instance_connect_port (instance, lilv_port_get_index (plugin, port), data);
    }

    void writeControlMessages (const Settings& settings, bool askForValues = false)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &uridMap.feature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (controlIn.data()), controlIn.size() * sizeof (std::uint64_t));

        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        for (const auto& [index, value] : settings)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urid (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urid (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urid ((std::string (kUri) + ":" + kParameterNames[(size_t) index]).c_str()));
            lv2_atom_forge_key (&forge, urid (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }

        if (askForValues)
        {
            // As jalv's and Ardour's generic editors ask: no subject, no property.
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urid (LV2_PATCH__Get));
            lv2_atom_forge_pop (&forge, &object);
        }

        lv2_atom_forge_pop (&forge, &sequence);
    }

    void resetOutputSequence()
    {
        auto* atom = reinterpret_cast<LV2_Atom*> (controlOut.data());
        atom->size = (uint32_t) (controlOut.size() * sizeof (std::uint64_t) - sizeof (LV2_Atom));
        atom->type = urid (LV2_ATOM__Sequence);
    }

    LilvWorld* world = lilv_world_new();
    LilvInstance* instance = nullptr;
    UridMap uridMap;
    int blockSize = kBlockSize;
    LV2_Options_Option options[3] {};
    std::vector<std::uint64_t> controlIn = std::vector<std::uint64_t> (4096), controlOut = std::vector<std::uint64_t> (4096);
};
} // namespace

TEST (Lv2Info, ListsThePluginWithItsPortsAndRequiredFeatures)
{
    const auto info = commandOutput ("lv2info " + std::string (kUri));
    ASSERT_EQ (info.rfind (kUri, 0), 0u) << info;

    for (const char* expected : { "Name:              Korvanta", "Class:             Compressor Plugin",
                                  "Author:            VKTaudio", "Author Email:      mailto:support@vktaudio.example",
                                  "http://lv2plug.in/ns/ext/urid#map",
                                  "http://lv2plug.in/ns/ext/options#options",
                                  "http://lv2plug.in/ns/ext/buf-size#boundedBlockLength",
                                  "Symbol:      audio_in_1", "Symbol:      audio_in_2",
                                  "Symbol:      audio_out_1", "Symbol:      audio_out_2" })
        EXPECT_NE (info.find (expected), std::string::npos) << expected << "\n"
                                                            << info;

    // The required features are exactly these three: nothing else a host must supply.
    const auto required = info.substr (info.find ("Required Features:"), info.find ("Optional Features:") - info.find ("Required Features:"));
    EXPECT_EQ (std::count (required.begin(), required.end(), '\n'), 3) << required;
}

TEST (Lv2Bundle, PassesTheLv2SchemasWithoutErrors)
{
    // The vocabularies Debian ships with the LV2 headers (not other plug-ins in the same
    // folder, which bring errors of their own), and our bundle's data.
    const auto result = commandOutput ("sord_validate $(dpkg -L lv2-dev:$(dpkg --print-architecture) | grep '\\.ttl$') " KORVANTA_PLUGIN_ARTEFACTS "/LV2/Korvanta.lv2/*.ttl 2>&1; echo exit=$?");
    EXPECT_NE (result.find ("Found 0 errors among"), std::string::npos) << result;
    EXPECT_NE (result.find ("exit=0"), std::string::npos) << result;
}

TEST (Lv2Bundle, LoadsWithoutTheXLibrary)
{
    // The framework and the editor load libX11 when they need it, so a host on a
    // machine without X can still load the plug-in to process audio.
    const auto needed = commandOutput ("readelf -d " KORVANTA_PLUGIN_ARTEFACTS "/LV2/Korvanta.lv2/libKorvanta.so 2>&1; echo exit=$?");
    EXPECT_NE (needed.find ("(NEEDED)"), std::string::npos) << needed;
    EXPECT_NE (needed.find ("exit=0"), std::string::npos) << needed;
    EXPECT_EQ (needed.find ("libX11"), std::string::npos) << needed;
}

TEST (Lv2Bundle, EachFileDescribingThePluginNamesItsClass)
{
    // A host may read only the manifest, or only the plug-in's own data.
    const std::string plugin = "<urn:vktaudio:korvanta> ";
    const auto compressor = plugin + "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/lv2core#CompressorPlugin> .";

    const auto manifest = commandOutput ("sordi " KORVANTA_PLUGIN_ARTEFACTS "/LV2/Korvanta.lv2/manifest.ttl");
    EXPECT_NE (manifest.find (compressor), std::string::npos) << manifest;

    const auto description = commandOutput ("sordi " KORVANTA_PLUGIN_ARTEFACTS "/LV2/Korvanta.lv2/dsp.ttl");
    for (const auto& triple : { compressor,
                                plugin + "<http://usefulinc.com/ns/doap#license> <https://vktaudio.example/license> .",
                                std::string ("<http://xmlns.com/foaf/0.1/mbox> <mailto:support@vktaudio.example> .") })
        EXPECT_NE (description.find (triple), std::string::npos) << triple << "\n"
                                                                 << description;
}

TEST (LilvHost, ReadsTheBundle)
{
    LilvHost host;
    ASSERT_NE (host.plugin, nullptr);

    auto* name = lilv_plugin_get_name (host.plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Korvanta");
    lilv_node_free (name);

    auto* author = lilv_plugin_get_author_name (host.plugin);
    EXPECT_STREQ (lilv_node_as_string (author), "VKTaudio");
    lilv_node_free (author);

    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (lilv_plugin_get_class (host.plugin))),
                  "http://lv2plug.in/ns/lv2core#CompressorPlugin");
}

TEST (LilvHost, PatchMessagesSetTheParametersTheAudioIsRenderedWith)
{
    for (const auto& settingsCase : settingsCases())
    {
        SCOPED_TRACE (settingsCase.name);
        LilvHost host;
        ASSERT_TRUE (host.instantiate());

        const auto settings = completeSettings (settingsCase.settings);
        const auto expected = referenceOutput (2, settings);
        ASSERT_EQ (expected.size(), (size_t) (2 * kNumSamples));

        const auto output = host.run (settings);
        EXPECT_EQ (std::memcmp (output.data(), expected.data(), expected.size() * sizeof (float)), 0);
        EXPECT_EQ (host.latency, 0.0f);
    }
}

TEST (LilvHost, EnabledPortAndBypassPropertyEachBypass)
{
    // Neither control undoes the other: the audio passes untouched while either is set.
    struct Step
    {
        const char* name;
        float enabled;
        Settings settings; // patch messages sent with the first block
        bool bypassed;
    };

    const Step steps[] {
        { "Bypass property on", 1.0f, { { 24, 1.0f } }, true },
        { "enabled port off as well", 0.0f, {}, true },
        { "enabled port back, property still on", 1.0f, {}, true },
        { "property off, enabled port off", 0.0f, { { 24, 0.0f } }, true },
        { "both back", 1.0f, completeSettings ({}), false }, // every parameter, as the reference sets them
    };

    LilvHost host;
    ASSERT_TRUE (host.instantiate());
    const auto dry = makeTestSignal (2, kNumSamples);
    // Bypassed blocks leave the processor's state alone, so processing resumes as from a fresh start.
    const auto processed = referenceOutput (2, completeSettings ({}));
    ASSERT_EQ (processed.size(), dry.size());

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        host.enabled = step.enabled;
        EXPECT_EQ (host.run (step.settings), step.bypassed ? dry : processed);
    }
}

namespace
{
/** The values a test expects the plug-in to report: the defaults, with these settings on top. */
std::map<std::string, float> valuesWith (const Settings& settings)
{
    std::map<std::string, float> values;
    for (int i = 0; i < kNumParameters; ++i)
        values[kParameterNames[(size_t) i]] = kDefaults[(size_t) i];
    for (const auto& [index, value] : settings)
        values[kParameterNames[(size_t) index]] = value;
    return values;
}

/** Compares reported values with expected ones, within the float steps of the parameter curves. */
void expectValues (const std::map<std::string, float>& reported, const std::map<std::string, float>& expected)
{
    EXPECT_EQ (reported.size(), expected.size());
    for (const auto& [name, value] : expected)
    {
        const auto found = reported.find (name);
        if (found == reported.end())
            ADD_FAILURE() << name << " was not reported";
        else
            EXPECT_NEAR (found->second, value, 1.0e-6f) << name;
    }
}
} // namespace

// Hosts start their copy of each property at 0 or at the data's default, and learn the
// plug-in's values from the patch:Set messages on its "out" port: at once when it runs,
// again when they ask with patch:Get, and after they restored a state. Between those
// it reports only what changes on its side (the host's own changes are not echoed).
TEST (LilvHost, ReportsEveryValueWhenActivatedAndWhenAsked)
{
    LilvHost host;
    ASSERT_TRUE (host.instantiate());

    {
        SCOPED_TRACE ("first block after activation");
        expectValues (host.runSilentBlock ({}, false), valuesWith ({}));
    }

    const Settings levelAndTape { { 25, 0.8f }, { 23, 0.0f } };
    EXPECT_TRUE (host.runSilentBlock (levelAndTape, false).empty()) << "nothing new to report";
    EXPECT_TRUE (host.runSilentBlock ({}, false).empty());

    {
        SCOPED_TRACE ("asked with patch:Get");
        expectValues (host.runSilentBlock ({}, true), valuesWith (levelAndTape));
    }

    host.reactivate();
    {
        SCOPED_TRACE ("reactivated");
        expectValues (host.runSilentBlock ({}, false), valuesWith (levelAndTape));
    }
}

TEST (LilvHost, ReportsTheValuesOfARestoredState)
{
    const auto& settings = settingsCases()[1].settings;
    LilvHost saved;
    ASSERT_TRUE (saved.instantiate());
    saved.runSilentBlock (settings, false);
    auto* state = saved.saveState();
    ASSERT_NE (state, nullptr);

    LilvHost restored;
    ASSERT_TRUE (restored.instantiate());
    restored.runSilentBlock ({}, false);
    EXPECT_TRUE (restored.runSilentBlock ({}, false).empty());

    restored.restoreState (state);
    lilv_state_free (state);
    expectValues (restored.runSilentBlock ({}, false), valuesWith (settings));
}

/** The factory presets in the bundle: lilv lists them with their labels, and one applied
    through lilv's state API gives the plug-in the preset's values (Broadcast Loud: the high
    crossover at 2512 Hz, Level +9 dB, Tape on) and the same output as those values sent
    as parameter changes. */
TEST (LilvHost, ListsAndAppliesTheFactoryPresets)
{
    LilvHost host;
    ASSERT_TRUE (host.instantiate());
    auto presets = host.presets();

    EXPECT_EQ (presets.size(), 12u);
    for (const auto& [label, state] : presets)
    {
        EXPECT_FALSE (label.empty());
        EXPECT_NE (state, nullptr) << label;
    }

    ASSERT_EQ (presets.count ("Default"), 1u);
    ASSERT_EQ (presets.count ("Broadcast Loud"), 1u);
    ASSERT_NE (presets["Broadcast Loud"], nullptr);

    host.runSilentBlock ({}, false);
    host.restoreState (presets["Broadcast Loud"]);
    const auto reported = host.runSilentBlock ({}, false);
    ASSERT_EQ (reported.size(), (size_t) kNumParameters);
    EXPECT_NEAR (reported.at ("HighFrequency"), (std::log10 (2512.0f) - 2.8f) / 1.5f, 1.0e-4f);
    EXPECT_NEAR (reported.at ("Level"), 9.0f / 30.0f + 0.5f, 1.0e-4f);
    EXPECT_EQ (reported.at ("Tape"), 1.0f);

    // The same values as parameter changes, into a second instance.
    Settings settings;
    for (int i = 0; i < kNumParameters; ++i)
        settings.push_back ({ i, reported.at (kParameterNames[(size_t) i]) });

    LilvHost direct;
    ASSERT_TRUE (direct.instantiate());
    direct.runSilentBlock ({}, false);
    direct.runSilentBlock (settings, false);
    expectValues (direct.runSilentBlock ({}, true), reported);

    // The same sound, with the tape stage switched off in both: with it on, the two differ
    // by up to about -69 dBFS here, the tape stage's slow settling that the README's bounce
    // checks also meet.
    // The values reported are the processor's own floats, which on the cube-root curves
    // (attack, release) can lie a float step from the preset's: rounding-level differences.
    const Settings tapeOff { { 23, 0.0f } };
    const auto restoredOutput = host.run (tapeOff), directOutput = direct.run (tapeOff);
    ASSERT_EQ (restoredOutput.size(), directOutput.size());
    float largest = 0.0f;
    for (size_t i = 0; i < restoredOutput.size(); ++i)
        largest = std::max (largest, std::abs (restoredOutput[i] - directOutput[i]));
    EXPECT_LT (largest, 1.0e-6f) << "-120 dBFS";
    std::cout << "preset restored against set directly: largest difference " << 20.0f * std::log10 (std::max (largest, 1.0e-30f)) << " dBFS\n";

    // Default gives the values of a new instance.
    host.restoreState (presets["Default"]);
    expectValues (host.runSilentBlock ({}, false), valuesWith ({}));

    for (auto& [label, state] : presets)
        lilv_state_free (state);
}
