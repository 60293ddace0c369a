/*
 * Fills an AAX-style description collection. It builds one effect descriptor with names, category
 * and creation functions, and one component per accepted channel configuration. It then adds the
 * effect, the manufacturer, the package names and the version. Each component gets its context
 * fields first, then a property map that is passed to addProcessProcedure only once every property
 * is set.
 */
#include "formats/AaxRegistration.h"

#include <iterator>

namespace korvanta::aax
{
namespace
{
    void describeComponent (ComponentDescriptor& component, identity::ChannelConfiguration configuration, int configurationIndex)
    {
        for (auto field : { ContextField::audioInput, ContextField::audioOutput, ContextField::bufferLength,
                            ContextField::bypassPort, ContextField::privateData })
            component.addContextField (field);

        auto* properties = component.newPropertyMap();

        // Without a map the component keeps its context fields but gets no process procedure, and
        // the caller still adds it.
        if (properties == nullptr)
            return;

        properties->addProperty (Property::manufacturerId, identity::manufacturerCode);
        properties->addProperty (Property::productId, identity::pluginCode);
        properties->addProperty (Property::canBypass, 1);
        properties->addProperty (Property::inputStemFormat, (std::int32_t) stemFormatFor (configuration.inputs));
        properties->addProperty (Property::outputStemFormat, (std::int32_t) stemFormatFor (configuration.outputs));
        // Both IDs use the index in the full list, not the index among accepted ones: with
        // configurations 0, 1 and 2 and 1 rejected, the components carry 0 and 2.
        properties->addProperty (Property::plugInIdNative, codePlusIndex ("jcaa", configurationIndex));
        properties->addProperty (Property::plugInIdAudioSuite, codePlusIndex ("jyaa", configurationIndex));
        properties->addProperty (Property::multiMonoSupport, 1);

        component.addProcessProcedure (*properties);
    }
} // namespace

std::int32_t getEffectDescriptions (EffectDescriptionCollection& collection,
                                    const std::vector<identity::ChannelConfiguration>& configurations)
{
    auto* descriptor = collection.newDescriptor();

    // Nothing is added to the collection in this case.
    if (descriptor == nullptr)
        return kErrorNullObject;

    descriptor->addName (identity::description);
    descriptor->addName (identity::name);
    descriptor->addCategory (Category::dynamics);
    descriptor->addCreationFunction (CreationFunction::gui);
    descriptor->addCreationFunction (CreationFunction::parameters);

    for (int i = 0; i < (int) configurations.size(); ++i)
    {
        const auto configuration = configurations[(size_t) i];

        if (! fitsRegistrationLimit (configuration))
            continue;

        // A null component is skipped just like a rejected configuration.
        if (auto* component = descriptor->newComponentDescriptor())
        {
            describeComponent (*component, configuration, i);
            descriptor->addComponent (*component);
        }
    }

    collection.addEffect (identity::bundleId, *descriptor);
    collection.setManufacturerName (identity::manufacturer);
    collection.addPackageName (identity::description);
    collection.addPackageName (identity::name);
    collection.setPackageVersion ((std::uint32_t) identity::versionCode);
    // Success even when every configuration was rejected and the effect has no components.
    return kSuccess;
}

std::int32_t getEffectDescriptions (EffectDescriptionCollection& collection)
{
    // Copies the plug-in's own configuration array into a vector, keeping its order and so its
    // indices.
    return getEffectDescriptions (collection, { std::begin (identity::channelConfigurations),
                                                std::end (identity::channelConfigurations) });
}
} // namespace korvanta::aax
