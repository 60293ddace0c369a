// The AAX and RTAS registration layers under hosts that record every call.

#include "formats/AaxRegistration.h"
#include "formats/RtasRegistration.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Lets the expectations name ids by their four characters, as the same 32-bit integers the
// recording hosts receive.
constexpr std::int32_t code (const char* text)
{
    return korvanta::identity::fourCharCode (text);
}

//==============================================================================
namespace aax = korvanta::aax;

// Keeps only the last value given for each property, so comparing the whole map checks which
// properties were set and their final values, but not how often or in what order.
struct RecordingPropertyMap : aax::PropertyMap
{
    void addProperty (aax::Property property, std::int32_t value) override { values[property] = value; }
    std::map<aax::Property, std::int32_t> values;
};

// newPropertyMap hands out the one embedded map on every call, so every property set on a
// component lands in `properties`. Remembering the address passed to addProcessProcedure lets a
// test check that this same map was used.
struct RecordingComponent : aax::ComponentDescriptor
{
    void addContextField (aax::ContextField field) override { fields.push_back (field); }
    aax::PropertyMap* newPropertyMap() override { return &properties; }
    void addProcessProcedure (const aax::PropertyMap& map) override { processProcedureProperties = &map; }

    std::vector<aax::ContextField> fields;
    RecordingPropertyMap properties;
    const aax::PropertyMap* processProcedureProperties = nullptr;
};

// Logs each call as text in call order. `created` owns every component handed out, and
// `components` lists those passed back through addComponent.
struct RecordingEffect : aax::EffectDescriptor
{
    void addName (const std::string& name) override { calls.push_back ("AddName " + name); }
    void addCategory (aax::Category category) override { calls.push_back ("AddCategory " + std::to_string ((int) category)); }
    void addCreationFunction (aax::CreationFunction) override { calls.push_back ("AddCreationFunction"); }
    // The object lives on the heap and is owned by a unique_ptr, so the raw pointer stays valid
    // when `created` grows and reallocates.
    aax::ComponentDescriptor* newComponentDescriptor() override { return created.emplace_back (std::make_unique<RecordingComponent>()).get(); }
    void addComponent (aax::ComponentDescriptor& component) override
    {
        calls.push_back ("AddComponent");
        // This cast is sound only because every component reaching here came from
        // newComponentDescriptor above.
        components.push_back (static_cast<RecordingComponent*> (&component));
    }

    std::vector<std::string> calls;
    std::vector<std::unique_ptr<RecordingComponent>> created;
    std::vector<RecordingComponent*> components;
};

// Clearing canSupplyDescriptor makes newDescriptor return null, for the failure case. addEffect
// also checks that the descriptor registered is the one handed out.
struct RecordingCollection : aax::EffectDescriptionCollection
{
    aax::EffectDescriptor* newDescriptor() override { return canSupplyDescriptor ? &effect : nullptr; }
    void addEffect (const std::string& identifier, aax::EffectDescriptor& descriptor) override
    {
        calls.push_back ("AddEffect " + identifier);
        EXPECT_EQ (&descriptor, &effect);
    }
    void setManufacturerName (const std::string& name) override { calls.push_back ("SetManufacturerName " + name); }
    void addPackageName (const std::string& name) override { calls.push_back ("AddPackageName " + name); }
    void setPackageVersion (std::uint32_t version) override { calls.push_back ("SetPackageVersion " + std::to_string (version)); }

    bool canSupplyDescriptor = true;
    RecordingEffect effect;
    std::vector<std::string> calls;
};

// The exact property set one component must carry. The mono and stereo components differ only in
// stem format and the two plug-in ids.
std::map<aax::Property, std::int32_t> expectedProperties (korvanta::StemFormat stem, const char* nativeId, const char* audioSuiteId)
{
    return { { aax::Property::manufacturerId, code ("VKTa") },
             { aax::Property::productId, code ("KORV") },
             { aax::Property::canBypass, 1 },
             { aax::Property::inputStemFormat, (std::int32_t) stem },
             { aax::Property::outputStemFormat, (std::int32_t) stem },
             { aax::Property::plugInIdNative, code (nativeId) },
             { aax::Property::plugInIdAudioSuite, code (audioSuiteId) },
             { aax::Property::multiMonoSupport, 1 } };
}
} // namespace

TEST (AaxRegistration, DescribesOneEffectWithAMonoAndAStereoComponent)
{
    RecordingCollection collection;
    // 0 is the success result; the failure test below expects a nonzero one.
    ASSERT_EQ (aax::getEffectDescriptions (collection), 0);

    EXPECT_EQ (collection.calls, (std::vector<std::string> { "AddEffect com.vktaudio.Korvanta",
                                                             "SetManufacturerName VKTaudio",
                                                             "AddPackageName Vintage multiband compressor",
                                                             "AddPackageName Korvanta",
                                                             "SetPackageVersion 66304" }));
    // The effect's log must match these calls, with repeats, in exactly this order.
    EXPECT_EQ (collection.effect.calls, (std::vector<std::string> { "AddName Vintage multiband compressor", "AddName Korvanta",
                                                                    "AddCategory 2", "AddCreationFunction", "AddCreationFunction",
                                                                    "AddComponent", "AddComponent" }));

    const auto& components = collection.effect.components;
    ASSERT_EQ (components.size(), 2u);
    EXPECT_EQ (components[0]->properties.values, expectedProperties (korvanta::StemFormat::mono, "jcaa", "jyaa"));
    EXPECT_EQ (components[1]->properties.values, expectedProperties (korvanta::StemFormat::stereo, "jcab", "jyab"));

    for (auto* component : components)
    {
        EXPECT_EQ (component->fields, (std::vector<aax::ContextField> { aax::ContextField::audioInput, aax::ContextField::audioOutput,
                                                                        aax::ContextField::bufferLength, aax::ContextField::bypassPort,
                                                                        aax::ContextField::privateData }));
        // Each component's process procedure must be given that component's own property map.
        EXPECT_EQ (component->processProcedureProperties, &component->properties);
    }
}

TEST (AaxRegistration, FailsWithNullObjectWhenNoDescriptorCanBeHad)
{
    RecordingCollection collection;
    collection.canSupplyDescriptor = false;
    // When the collection supplies no descriptor, the call returns -20004 and records nothing, so
    // no collection-level call happens before the descriptor is asked for.
    EXPECT_EQ (aax::getEffectDescriptions (collection), -20004);
    EXPECT_TRUE (collection.calls.empty());
}

TEST (AaxRegistration, SkipsConfigurationsWithMoreThanEightChannels)
{
    RecordingCollection collection;
    // {9,9} and {2,9} have a side above eight and are dropped. The id's last letter follows each
    // entry's place in the list, with skipped entries still using up a letter: {1,1} is second and
    // gets jcab, {8,8} is fourth and gets jcad.
    ASSERT_EQ (aax::getEffectDescriptions (collection, { { 9, 9 }, { 1, 1 }, { 2, 9 }, { 8, 8 } }), 0);

    std::vector<std::int32_t> nativeIds;
    for (auto* component : collection.effect.components)
        nativeIds.push_back (component->properties.values.at (aax::Property::plugInIdNative));

    EXPECT_EQ (nativeIds, (std::vector<std::int32_t> { code ("jcab"), code ("jcad") }));
}

//==============================================================================
namespace rtas = korvanta::rtas;

// Keeps the last manufacturer and plug-in definition and every effect type in the order added.
struct RecordingGroup : rtas::PlugInGroup
{
    void defineManufacturerNamesAndId (const std::string& names, std::int32_t id) override { manufacturer = names, manufacturerId = id; }
    void definePlugInNamesAndVersion (const std::string& names, std::int32_t v) override { plugInNames = names, version = v; }
    void addEffectType (const rtas::EffectType& type) override { types.push_back (type); }

    std::string manufacturer, plugInNames;
    std::int32_t manufacturerId = 0, version = 0;
    std::vector<rtas::EffectType> types;
};

TEST (RtasRegistration, DefinesTheGroupWithAMonoAndAStereoEffectType)
{
    RecordingGroup group;
    rtas::definePlugInGroup (group);

    EXPECT_EQ (group.manufacturer, "VKTaudio");
    EXPECT_EQ (group.manufacturerId, code ("VKTa"));
    // Both names in one string, separated by a newline, with the short name first.
    EXPECT_EQ (group.plugInNames, "Korvanta\nVintage multiband compressor");
    // 0x010300 is 66304, the same version AAX receives as its package version.
    EXPECT_EQ (group.version, 0x010300);

    ASSERT_EQ (group.types.size(), 2u);
    const char* typeIds[] = { "jcaa", "jcab" };
    const korvanta::StemFormat stems[] = { korvanta::StemFormat::mono, korvanta::StemFormat::stereo };

    for (size_t i = 0; i < 2; ++i)
    {
        const auto& type = group.types[i];
        EXPECT_EQ (type.typeId, code (typeIds[i]));
        EXPECT_EQ (type.productId, code ("KORV"));
        EXPECT_EQ (type.category, 2);
        EXPECT_EQ (type.typeName, "Korvanta\nVintage multiband compressor");
        EXPECT_EQ (type.inputStem, stems[i]);
        EXPECT_EQ (type.outputStem, stems[i]);
    }
}

TEST (RtasRegistration, SkipsConfigurationsWithMoreThanEightChannels)
{
    RecordingGroup group;
    // {16,2} has sixteen inputs and is dropped. {2,2}, first in the list, keeps the id jcaa.
    rtas::definePlugInGroup (group, { { 2, 2 }, { 16, 2 } });
    ASSERT_EQ (group.types.size(), 1u);
    EXPECT_EQ (group.types[0].typeId, code ("jcaa"));
}
