#pragma once

#include "core/KorvantaAudioProcessor.h"

/** The plug-in as hosts load it: the processor with its editor. The processor alone
    (core/) knows no editor, so a program that only makes sound (the renderer, a test
    of the processor) links none; createPluginFilter, in PluginEntry.cpp, makes this. */
class KorvantaPlugin final : public KorvantaAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
};

/** What every format's wrapper calls to make an instance: a KorvantaPlugin. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
