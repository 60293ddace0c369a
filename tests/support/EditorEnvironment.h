#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <map>

/** While alive, editors see a fresh user: their settings file goes to an empty
    folder of its own, and no X display lends them a desktop scale. */
class EditorEnvironment
{
public:
    EditorEnvironment()
    {
        configHome.createDirectory();
        set ("XDG_CONFIG_HOME", configHome.getFullPathName());
        set ("DISPLAY", {});
    }

    ~EditorEnvironment()
    {
        for (const auto& [name, value] : saved)
            set (name, value);
        configHome.deleteRecursively();
    }

    const juce::File configHome = juce::File::createTempFile ("config");

private:
    void set (const juce::String& name, const juce::String& value)
    {
        if (saved.count (name) == 0)
            saved[name] = juce::SystemStats::getEnvironmentVariable (name, {});
        if (value.isEmpty())
            unsetenv (name.toRawUTF8());
        else
            setenv (name.toRawUTF8(), value.toRawUTF8(), 1);
    }

    std::map<juce::String, juce::String> saved;
};
