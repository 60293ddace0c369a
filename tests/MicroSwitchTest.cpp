// The micro switch: which picture it draws in each state, where, and at what size.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <KorvantaPictures.h>

#include "editor/MicroSwitch.h"

#include <memory>
#include <vector>

namespace
{
// Both pictures come from the image cache, so repeated calls return the same shared image, which
// the reference-count test relies on.
juce::Image leverDown()
{
    return juce::ImageCache::getFromMemory (KorvantaPictures::microSwitchOff_png, KorvantaPictures::microSwitchOff_pngSize);
}

juce::Image leverUp()
{
    return juce::ImageCache::getFromMemory (KorvantaPictures::microSwitchOn_png, KorvantaPictures::microSwitchOn_pngSize);
}

// Paints into a cleared ARGB canvas of the switch's own size, so anything drawn outside it is
// clipped and anything not drawn stays transparent.
juce::Image render (MicroSwitch& microSwitch, bool mouseOver, bool mouseDown)
{
    juce::Image image (juce::Image::ARGB, microSwitch.getWidth(), microSwitch.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    microSwitch.paintButton (g, mouseOver, mouseDown);
    return image;
}

/** A transparent canvas with the picture at its top left, unscaled. */
juce::Image expected (const juce::Image& picture, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.drawImageAt (picture, 0, 0);
    return image;
}

// Different bounds fail at once; otherwise every pixel must match exactly, with no tolerance.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

TEST (MicroSwitch, StartsOffUnnamedAt32By32AndTogglesOnClick)
{
    MicroSwitch microSwitch;
    EXPECT_FALSE (microSwitch.getToggleState());
    EXPECT_TRUE (microSwitch.getName().isEmpty());
    EXPECT_TRUE (microSwitch.getButtonText().isEmpty());
    // With no parent, the switch is expected at the origin with a default size of 32 by 32.
    EXPECT_EQ (microSwitch.getBounds(), juce::Rectangle<int> (0, 0, 32, 32));
    EXPECT_TRUE (microSwitch.getClickingTogglesState());
}

TEST (MicroSwitch, DrawsTheLeverDownWhenOffAndUpWhenOnAt32By32WhateverItsSize)
{
    ASSERT_TRUE (leverDown().isValid() && leverUp().isValid());
    // Without this guard, the drawing test could not tell on from off if the two pictures were
    // identical.
    ASSERT_FALSE (samePixels (leverDown(), leverUp()));

    struct
    {
        int width, height;
    } sizes[] = { { 32, 32 }, { 48, 40 }, { 20, 20 } };
    for (const auto& size : sizes)
    {
        for (const auto on : { false, true })
        {
            SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height) + (on ? " on" : " off"));
            MicroSwitch microSwitch;
            // The 10,10 offset has no effect on the result, since render paints in the switch's
            // own coordinates.
            microSwitch.setBounds (10, 10, size.width, size.height);
            microSwitch.setToggleState (on, juce::dontSendNotification);
            const auto want = expected (on ? leverUp() : leverDown(), size.width, size.height);

            // Hover and press change nothing in the drawing.
            for (const auto& [over, down] : { std::pair (false, false), std::pair (true, false), std::pair (true, true) })
                EXPECT_TRUE (samePixels (render (microSwitch, over, down), want)) << over << down;
        }
    }
}

TEST (MicroSwitch, SwitchesShareOneDecodedPicturePair)
{
    std::vector<std::unique_ptr<MicroSwitch>> switches;
    for (int i = 0; i < 2; ++i)
        switches.push_back (std::make_unique<MicroSwitch>());

    // Each switch holds one reference to each cached picture, besides the cache's and ours.
    EXPECT_EQ (leverDown().getReferenceCount(), 4);
    EXPECT_EQ (leverUp().getReferenceCount(), 4);
}
} // namespace
