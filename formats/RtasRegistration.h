#pragma once

#include "formats/StemFormat.h"

#include <KorvantaIdentity.h>

#include <cstdint>
#include <string>
#include <vector>

/** What the plug-in declares to an RTAS host: the plug-in group with the maker's
    and the plug-in's names, the version, and one effect type per channel
    configuration. The host side is a small interface of our own, shaped after the
    group's definition calls; a binding to the real library forwards each call and
    adds the settings that are the wrapper's own (sample rates, process creation). */
namespace korvanta::rtas
{
/** The category value hosts file the plug-in under (dynamics). */
inline constexpr std::int32_t kCategoryDynamics = 2;

struct EffectType
{
    std::int32_t typeId = 0;
    std::int32_t productId = 0;
    std::int32_t category = 0;
    std::string typeName;
    StemFormat inputStem = StemFormat::none;
    StemFormat outputStem = StemFormat::none;
};

class PlugInGroup
{
public:
    virtual ~PlugInGroup() = default;
    virtual void defineManufacturerNamesAndId (const std::string& names, std::int32_t manufacturerId) = 0;
    /** The names are one text, the lines separated by line feeds. */
    virtual void definePlugInNamesAndVersion (const std::string& names, std::int32_t version) = 0;
    virtual void addEffectType (const EffectType& type) = 0;
};

/** The plug-in names as the group declares them: the name, a line feed, the description. */
std::string plugInNames();

/** Defines the group for the given channel configurations; configurations with more
    than eight channels on either side are skipped, the rest keep their index. */
void definePlugInGroup (PlugInGroup& group, const std::vector<identity::ChannelConfiguration>& configurations);

/** The same for the plug-in's own channel configurations. */
void definePlugInGroup (PlugInGroup& group);
} // namespace korvanta::rtas
