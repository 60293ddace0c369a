// korvanta-lv2-presets: writes the factory presets into an LV2 bundle, as the post-build
// step asks: presets.ttl (each preset's label and state) in the bundle folder, and on
// stdout the manifest's entries that list them. The state is what JUCE's LV2 wrapper
// stores and restores: the saved-state block in JUCE's base64 text, as an atom:String
// under the plug-in's "StateString" key.
#include <juce_core/juce_core.h>

#include "model/FactoryPresets.h"
#include "core/SavedState.h"

#include <iostream>

namespace
{
/** "Mix Bus Glue" -> "mix-bus-glue" */
juce::String slugOf (const juce::String& name)
{
    juce::String slug;
    for (const auto c : name.toLowerCase())
        slug << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("-"));
    return slug;
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: korvanta-lv2-presets PLUGIN_URI BUNDLE_FOLDER\n";
        return 2;
    }

    const juce::String pluginUri (argv[1]);
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const auto stateKey = pluginUri + ":StateString";

    juce::String presets, manifest;
    presets << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
               "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
               "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
               "\n<"
            << stateKey
            << ">\n\ta rdf:Property ;\n\trdfs:label \"Korvanta state\" ;\n"
               "\trdfs:comment \"The plug-in's saved state, as JUCE's LV2 wrapper stores it: the block in JUCE's base64 text.\" .\n";

    for (const auto& preset : FactoryPresets::all())
    {
        const auto uri = "<" + pluginUri + ":preset:" + slugOf (preset.name) + ">";
        manifest << "\n"
                 << uri << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n\trdfs:seeAlso <presets.ttl> .\n";
        presets << "\n"
                << uri << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n"
                << "\trdfs:label " << quoted (juce::String (preset.name)) << " ;\n"
                << "\trdfs:comment " << quoted (juce::String (preset.description)) << " ;\n"
                << "\tstate:state [\n\t\t<" << stateKey << "> " << quoted (SavedState::write (preset.values).toBase64Encoding())
                << "\n\t] .\n";
    }

    if (! bundle.getChildFile ("presets.ttl").replaceWithText (presets, false, false, "\n"))
    {
        std::cerr << "korvanta-lv2-presets: cannot write " << bundle.getChildFile ("presets.ttl").getFullPathName() << '\n';
        return 1;
    }

    std::cout << manifest;
    return 0;
}
