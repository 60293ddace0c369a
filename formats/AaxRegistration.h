#pragma once

#include "formats/StemFormat.h"

#include <KorvantaIdentity.h>

#include <cstdint>
#include <string>
#include <vector>

/** What the plug-in declares to an AAX host when the host registers it: one effect
    with its names, category and one component per channel configuration.

    The host side is a small description interface of our own, shaped after the
    calls such a host offers (AddName, AddCategory, components with property maps,
    AddEffect, SetManufacturerName, AddPackageName, SetPackageVersion); a binding to
    the real library implements these interfaces by forwarding each call. */
namespace korvanta::aax
{
inline constexpr std::int32_t kSuccess = 0;
inline constexpr std::int32_t kErrorNullObject = -20004;

/** Plug-in categories, with the host's numeric values. */
enum class Category : std::uint32_t
{
    dynamics = 2
};

/** The properties each component sets in its property map. */
enum class Property
{
    manufacturerId,
    productId,
    canBypass,
    inputStemFormat,
    outputStemFormat,
    plugInIdNative,
    plugInIdAudioSuite,
    multiMonoSupport
};

/** The fields a component's processing context carries, in the order they are added. */
enum class ContextField
{
    audioInput,
    audioOutput,
    bufferLength,
    bypassPort,
    privateData
};

/** The objects the framework provides to the host beside the processing components. */
enum class CreationFunction
{
    gui,
    parameters
};

class PropertyMap
{
public:
    virtual ~PropertyMap() = default;
    virtual void addProperty (Property property, std::int32_t value) = 0;
};

class ComponentDescriptor
{
public:
    virtual ~ComponentDescriptor() = default;
    virtual void addContextField (ContextField field) = 0;
    /** Owned by the descriptor; null if the host cannot supply one. */
    virtual PropertyMap* newPropertyMap() = 0;
    virtual void addProcessProcedure (const PropertyMap& properties) = 0;
};

class EffectDescriptor
{
public:
    virtual ~EffectDescriptor() = default;
    virtual void addName (const std::string& name) = 0;
    virtual void addCategory (Category category) = 0;
    virtual void addCreationFunction (CreationFunction function) = 0;
    /** Owned by the effect descriptor; null if the host cannot supply one. */
    virtual ComponentDescriptor* newComponentDescriptor() = 0;
    virtual void addComponent (ComponentDescriptor& component) = 0;
};

class EffectDescriptionCollection
{
public:
    virtual ~EffectDescriptionCollection() = default;
    /** Owned by the collection; null if the host cannot supply one. */
    virtual EffectDescriptor* newDescriptor() = 0;
    virtual void addEffect (const std::string& effectIdentifier, EffectDescriptor& descriptor) = 0;
    virtual void setManufacturerName (const std::string& name) = 0;
    virtual void addPackageName (const std::string& name) = 0;
    virtual void setPackageVersion (std::uint32_t version) = 0;
};

/** Fills the collection for the given channel configurations; configurations with
    more than eight channels on either side are skipped, the rest keep their index.
    Returns kSuccess, or kErrorNullObject if no descriptor could be had. */
std::int32_t getEffectDescriptions (EffectDescriptionCollection& collection,
                                    const std::vector<identity::ChannelConfiguration>& configurations);

/** The same for the plug-in's own channel configurations. */
std::int32_t getEffectDescriptions (EffectDescriptionCollection& collection);
} // namespace korvanta::aax
