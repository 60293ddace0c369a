#pragma once

#include "editor/Picture.h"

/** The small two-position lever switch: clicking toggles it; it shows the lever
    down when off and up when on, always 32 x 32 at its top left corner. */
class MicroSwitch : public juce::Button
{
public:
    MicroSwitch();
    ~MicroSwitch() override;

    void resized() override;
    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

private:
    Picture offPicture { Picture::microSwitchOff };
    Picture onPicture { Picture::microSwitchOn };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicroSwitch)
};
