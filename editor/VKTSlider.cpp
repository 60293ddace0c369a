#include "editor/VKTSlider.h"

#include "KorvantaPictures.h"

VKTSlider::VKTSlider (const juce::String&)
{
    // The cache keys on the data's address, so every knob shares one decoded copy.
    bodyImage = juce::ImageCache::getFromMemory (KorvantaPictures::knobBody_png,
                                                 KorvantaPictures::knobBody_pngSize);
    pointerImage = juce::ImageCache::getFromMemory (KorvantaPictures::knobPointer_png,
                                                    KorvantaPictures::knobPointer_pngSize);
    setSize (200, 200);
}

VKTSlider::~VKTSlider() = default;

void VKTSlider::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setColour (juce::Colours::black);
    g.drawImage (bodyImage, 0, 0, w, h, 0, 0, bodyImage.getWidth(), bodyImage.getHeight());

    const auto v = (float) getValue();
    const auto angle = (float) ((double) ((v - 0.5f) * 6.0f) * juce::MathConstants<double>::pi * 0.25);
    // Integer halves: an odd-sized knob turns about the pixel left of and above its centre.
    const auto pivotX = (float) (w / 2);
    const auto pivotY = (float) (h / 2);

    g.saveState();
    g.addTransform (juce::AffineTransform::rotation (angle, pivotX, pivotY));
    g.drawImageWithin (pointerImage, 0, 0, w, h, juce::RectanglePlacement::centred, false);
    g.restoreState();
}

void VKTSlider::resized()
{
}
