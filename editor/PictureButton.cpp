/*
 * Draws a Picture in a framework ImageButton. The 1x image is the button's only registered image.
 * paintButton either lets the base class draw it or draws the 2x image through the look-and-feel.
 */
#include "editor/PictureButton.h"

PictureButton::PictureButton (const juce::String& name, Picture::Id id, Fit fit)
    : juce::ImageButton (name),
      picture (id)
{
    const juce::Colour transparent (0x00000000);
    // Null over and down images leave the normal one shown in every state; a hit alpha of 0 makes
    // every pixel clickable.
    setImages (false, true, fit == Fit::keepProportions,
               picture.normal(), 1.0f, transparent,
               juce::Image(), 1.0f, transparent,
               juce::Image(), 1.0f, transparent,
               0.0f);
}

void PictureButton::paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    const auto& shown = picture.forGraphics (g);

    // forScale returns the normalImage member itself both at 1x and on fallback, so comparing
    // addresses tells which one came back.
    if (&shown == &picture.normal())
    {
        juce::ImageButton::paintButton (g, isMouseOverButton, isButtonDown);
        return;
    }

    // Each picture has exactly its button's size in points, so the 2x drawing fills the button.
    auto image = shown;
    getLookAndFeel().drawImageButton (g, &image, 0, 0, getWidth(), getHeight(),
                                      juce::Colour (0x00000000), 1.0f, *this);
}
