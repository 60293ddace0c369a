/*
 * Paints the slider as a body picture stretched over its bounds, with a pointer picture centred
 * and rotated about the middle by the slider's value.
 */
#include "editor/ImageKnob.h"

ImageKnob::ImageKnob (const juce::String&)
{
    setSize (200, 200);
}

ImageKnob::~ImageKnob() = default;

void ImageKnob::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto& bodyImage = bodyPicture.forGraphics (g);
    const auto& pointerImage = pointerPicture.forGraphics (g);

    g.setColour (juce::Colours::black);
    g.drawImage (bodyImage, 0, 0, w, h, 0, 0, bodyImage.getWidth(), bodyImage.getHeight());

    const auto v = (float) getValue();
    // Value 0 gives (0 - 0.5) * 6 * pi/4 = -3pi/4, which is -135 degrees; 0.5 gives 0; 1 gives
    // +135 degrees.
    const auto angle = (float) ((double) ((v - 0.5f) * 6.0f) * juce::MathConstants<double>::pi * 0.25);
    // Integer halves: an odd-sized knob turns about the pixel left of and above its centre.
    const auto pivotX = (float) (w / 2);
    const auto pivotY = (float) (h / 2);

    g.saveState();
    g.addTransform (juce::AffineTransform::rotation (angle, pivotX, pivotY));
    g.drawImageWithin (pointerImage, 0, 0, w, h, juce::RectanglePlacement::centred, false);
    g.restoreState();
}

void ImageKnob::resized()
{
}
