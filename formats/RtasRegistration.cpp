/*
 * Declares the plug-in to an RTAS group: the maker's and plug-in's names and the version once,
 * then one dynamics effect type for each channel configuration within the eight-channel limit.
 */
#include "formats/RtasRegistration.h"

#include <iterator>

namespace korvanta::rtas
{
std::string plugInNames()
{
    return std::string (identity::name) + "\n" + identity::description;
}

void definePlugInGroup (PlugInGroup& group, const std::vector<identity::ChannelConfiguration>& configurations)
{
    group.defineManufacturerNamesAndId (identity::manufacturer, identity::manufacturerCode);
    group.definePlugInNamesAndVersion (plugInNames(), identity::versionCode);

    // The index counts skipped configurations too, so each type ID keeps its configuration's
    // position: if the second is skipped, the third still gets the base code plus 2.
    for (int i = 0; i < (int) configurations.size(); ++i)
    {
        const auto configuration = configurations[(size_t) i];

        if (! fitsRegistrationLimit (configuration))
            continue;

        EffectType type;
        type.typeId = codePlusIndex ("jcaa", i);
        type.productId = identity::pluginCode;
        type.category = kCategoryDynamics;
        type.typeName = plugInNames();
        type.inputStem = stemFormatFor (configuration.inputs);
        type.outputStem = stemFormatFor (configuration.outputs);
        group.addEffectType (type);
    }
}

void definePlugInGroup (PlugInGroup& group)
{
    // Copies the identity's fixed array into a vector for the general overload.
    definePlugInGroup (group, { std::begin (identity::channelConfigurations), std::end (identity::channelConfigurations) });
}
} // namespace korvanta::rtas
