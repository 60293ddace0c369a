#include "editor/MicroSwitch.h"

MicroSwitch::MicroSwitch()
    : juce::Button (juce::String())
{
    setSize (32, 32);
    setClickingTogglesState (true);
}

MicroSwitch::~MicroSwitch() = default;

void MicroSwitch::resized()
{
}

void MicroSwitch::paintButton (juce::Graphics& g, bool, bool)
{
    const auto& picture = (getToggleState() ? onPicture : offPicture).forGraphics (g);

    g.setColour (juce::Colours::black);
    // The picture's own size at the top left, whatever the component's size.
    g.drawImage (picture, 0, 0, 32, 32, 0, 0, picture.getWidth(), picture.getHeight());
}
