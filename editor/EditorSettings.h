#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The user's own editor settings, kept in a settings file of their own under the
    user's configuration folder (on Linux $XDG_CONFIG_HOME/Korvanta, by default
    ~/.config/Korvanta), apart from the plug-in's saved state, whose bytes never
    change for them. Shared by every instance and session of the user.
    Message thread only. */
class EditorSettings
{
public:
    EditorSettings();

    /** The editor's size as a factor of 1214 x 334 points, as last stored; 1 if never chosen. */
    float getEditorScale() const;
    void setEditorScale (float scale);

    static juce::File getFile();

private:
    juce::PropertiesFile properties;
};
