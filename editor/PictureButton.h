#pragma once

#include "editor/Picture.h"

/** A framework image button showing one picture in every state, at opacity 1 with
    no overlay, whose whole rectangle takes clicks. Where a paint maps one point to
    more than one pixel it draws the picture's 2x drawing into the same place. */
class PictureButton : public juce::ImageButton
{
public:
    enum class Fit
    {
        keepProportions,
        stretch
    };

    PictureButton (const juce::String& name, Picture::Id id, Fit fit);

protected:
    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

private:
    Picture picture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PictureButton)
};
