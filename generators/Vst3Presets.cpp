// korvanta-vst3-presets: writes each factory preset as a VST3 preset file,
// "<name>.vstpreset", into a folder, as hosts list them from the shared VST3 presets folder.
//
// The file, all numbers little-endian:
//   'VST3', version 1 (int32), the processor component's class ID as 32 ASCII hex digits,
//   the offset of the chunk list (int64);
//   the chunks' data: the component state ('Comp'), then the metadata ('Info');
//   the chunk list: 'List', the number of entries (int32), and for each entry its
//   ID, the offset of its data and its size (int64 each).
// The component state is what the plug-in's VST3 wrapper gives a host from getState:
// the processor's saved-state block, then JUCE's private-data trailer. The processor has
// a bypass parameter of its own, so that trailer holds no data: a zero int64 (the pad),
// the private data's size, zero, as an int64, and "JUCEPrivateData".
#include <juce_core/juce_core.h>

#include "model/FactoryPresets.h"
#include "core/SavedState.h"
#include "KorvantaIdentity.h"

#include <iostream>

namespace
{
/** The processor component's class ID as JUCE's VST3 wrapper declares it (with VST2
    replacement off): two fixed words, then the maker's and the plug-in's codes. */
juce::String componentClassId()
{
    juce::String id;
    for (const auto word : { (int) 0xABCDEF01, (int) 0x9182FAEB, korvanta::identity::manufacturerCode, korvanta::identity::pluginCode })
        id << juce::String::toHexString (word).paddedLeft ('0', 8).toUpperCase();
    return id;
}

juce::MemoryBlock componentState (const FactoryPresets::Values& values)
{
    juce::MemoryOutputStream out;
    out << SavedState::write (values);
    out.writeInt64 (0);
    out.writeInt64 (0);
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

juce::String metaInfo (const FactoryPresets::Preset& preset)
{
    juce::XmlElement root ("MetaInfo");
    const auto attribute = [&root] (const char* id, const juce::String& value)
    {
        auto* element = root.createNewChildElement ("Attr");
        element->setAttribute ("id", id);
        element->setAttribute ("value", value);
        element->setAttribute ("type", "string");
        element->setAttribute ("flags", "writeProtected");
    };
    attribute ("MediaType", "VstPreset");
    attribute ("PlugInName", korvanta::identity::name);
    attribute ("PlugInCategory", "Fx|Dynamics");
    attribute ("MediaComment", preset.description);
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";
    format.lineWrapLength = 1000;
    return root.toString (format);
}

juce::MemoryBlock presetFile (const FactoryPresets::Preset& preset)
{
    struct Chunk
    {
        const char* id;
        juce::MemoryBlock data;
    };
    const auto info = metaInfo (preset);
    const Chunk chunks[] = { { "Comp", componentState (preset.values) }, { "Info", juce::MemoryBlock (info.toRawUTF8(), info.getNumBytesAsUTF8()) } };

    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    juce::int64 listOffset = headerSize;
    for (const auto& chunk : chunks)
        listOffset += (juce::int64) chunk.data.getSize();

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out << componentClassId();
    out.writeInt64 (listOffset);
    for (const auto& chunk : chunks)
        out << chunk.data;

    out.write ("List", 4);
    out.writeInt ((int) std::size (chunks));
    juce::int64 offset = headerSize;
    for (const auto& chunk : chunks)
    {
        out.write (chunk.id, 4);
        out.writeInt64 (offset);
        out.writeInt64 ((juce::int64) chunk.data.getSize());
        offset += (juce::int64) chunk.data.getSize();
    }
    return out.getMemoryBlock();
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: korvanta-vst3-presets FOLDER\n";
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "korvanta-vst3-presets: cannot create " << folder.getFullPathName() << '\n';
        return 1;
    }

    // A preset renamed or dropped leaves no file behind.
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        old.deleteFile();

    for (const auto& preset : FactoryPresets::all())
    {
        const auto file = folder.getChildFile (preset.name + ".vstpreset");
        const auto data = presetFile (preset);
        if (! file.replaceWithData (data.getData(), data.getSize()))
        {
            std::cerr << "korvanta-vst3-presets: cannot write " << file.getFullPathName() << '\n';
            return 1;
        }
    }
    return 0;
}
