/*
 * Keeps the editor's scale in an XML properties file whose per-platform path getFile builds. The
 * constructor opens that file with the options below. The getter and setter read and write one
 * double under a single key. Writes are delayed, so a run of sets is saved once.
 */
#include "editor/EditorSettings.h"

#include <KorvantaIdentity.h>

namespace
{
const char* const editorScaleKey = "editorScale";

juce::PropertiesFile::Options fileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = korvanta::identity::name;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A host's resize drags the size through many values; write the last one.
    options.millisecondsBeforeSaving = 500;
    return options;
}
} // namespace

EditorSettings::EditorSettings()
    : properties (getFile(), fileOptions())
{
}

float EditorSettings::getEditorScale() const
{
    // When the key is absent, the default of 1 is returned.
    return (float) properties.getDoubleValue (editorScaleKey, 1.0);
}

void EditorSettings::setEditorScale (float scale)
{
    properties.setValue (editorScaleKey, (double) scale);
}

juce::File EditorSettings::getFile()
{
#if JUCE_LINUX || JUCE_BSD
    // The XDG base directory rule; the framework's own lookup ignores $XDG_CONFIG_HOME.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // An empty or relative XDG_CONFIG_HOME falls back to ~/.config.
    const auto folder = juce::File::isAbsolutePath (configHome) ? juce::File (configHome) : juce::File ("~/.config");
#elif JUCE_MAC
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Application Support");
#else
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#endif
    return folder.getChildFile (korvanta::identity::name).getChildFile ("Editor.settings");
}
