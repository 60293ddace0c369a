#include "formats/PluginEntry.h"

#include "editor/KorvantaAudioProcessorEditor.h"

juce::AudioProcessorEditor* KorvantaPlugin::createEditor()
{
    return new KorvantaAudioProcessorEditor (*this);
}

// What every format's wrapper calls to make an instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KorvantaPlugin();
}
