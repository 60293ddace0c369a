/*
 * A 32 x 32 toggle switch drawing the off or on lever picture from the image cache. Each click
 * flips the toggle state, and paint picks the picture from that state. Only the 1x pictures are
 * loaded.
 */
#include "editor/VKTMicroSwitch.h"

#include "KorvantaPictures.h"

VKTMicroSwitch::VKTMicroSwitch()
    : juce::Button (juce::String())
{
    offImage = juce::ImageCache::getFromMemory (KorvantaPictures::microSwitchOff_png,
                                                KorvantaPictures::microSwitchOff_pngSize);
    onImage = juce::ImageCache::getFromMemory (KorvantaPictures::microSwitchOn_png,
                                               KorvantaPictures::microSwitchOn_pngSize);
    setSize (32, 32);
    setClickingTogglesState (true);
}

VKTMicroSwitch::~VKTMicroSwitch() = default;

// Nothing to lay out: paint always draws into the fixed 32 x 32 area.
void VKTMicroSwitch::resized()
{
}

void VKTMicroSwitch::paintButton (juce::Graphics& g, bool, bool)
{
    const auto& picture = getToggleState() ? onImage : offImage;

    g.setColour (juce::Colours::black);
    // The picture's own size at the top left, whatever the component's size.
    g.drawImage (picture, 0, 0, 32, 32, 0, 0, picture.getWidth(), picture.getHeight());
}
