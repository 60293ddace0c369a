#pragma once

#include "editor/Picture.h"

/** The editor's rotary knob: a fixed body picture with a pointer picture turned
    about the knob's centre from -135 degrees (value 0) to +135 degrees (value 1).
    Mouse handling, value and listeners are the framework slider's own. */
class ImageKnob : public juce::Slider
{
public:
    /** The name is accepted for the panel's sake but not used: the component stays unnamed. */
    explicit ImageKnob (const juce::String& name);
    ~ImageKnob() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    Picture pointerPicture { Picture::knobPointer };
    Picture bodyPicture { Picture::knobBody };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageKnob)
};
