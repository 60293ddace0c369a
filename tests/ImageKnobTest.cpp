// The image knob: its pointer angle per value, its pivot, its fixed body, its
// name and the pictures all knobs share.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <KorvantaPictures.h>

#include "editor/ImageKnob.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
juce::Image knobBody()
{
    return juce::ImageCache::getFromMemory (KorvantaPictures::knobBody_png, KorvantaPictures::knobBody_pngSize);
}

juce::Image knobPointer()
{
    return juce::ImageCache::getFromMemory (KorvantaPictures::knobPointer_png, KorvantaPictures::knobPointer_pngSize);
}

/** A knob set up as the main panel sets every knob. */
std::unique_ptr<ImageKnob> makeKnob (int size, double value)
{
    auto knob = std::make_unique<ImageKnob> ("T Pre");
    knob->setRange (0.0, 1.0, 0.0);
    knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    knob->setBounds (0, 0, size, size);
    knob->setValue (value, juce::dontSendNotification);
    return knob;
}

juce::Image render (ImageKnob& knob)
{
    juce::Image image (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    knob.paint (g);
    return image;
}

/** The body alone, stretched to the knob, as the knob would show it without a pointer. */
juce::Image renderBody (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto body = knobBody();
    g.drawImage (body, 0, 0, size, size, 0, 0, body.getWidth(), body.getHeight());
    return image;
}

/** Centre of the white pointer, each pixel weighted by how much of it the pointer covers. */
juce::Point<double> pointerCentroid (const juce::Image& knob, const juce::Image& body)
{
    double sum = 0, sx = 0, sy = 0;
    for (int y = 0; y < knob.getHeight(); ++y)
    {
        for (int x = 0; x < knob.getWidth(); ++x)
        {
            const auto a = knob.getPixelAt (x, y);
            const auto b = body.getPixelAt (x, y);
            // knob = body + coverage * (white - body), so the coverage follows from the two.
            const auto bodySum = b.getRed() + b.getGreen() + b.getBlue();
            const auto gain = a.getRed() + a.getGreen() + a.getBlue() - bodySum;
            const auto weight = bodySum < 700 && gain > 0 ? (double) gain / (765.0 - bodySum) : 0.0;
            sum += weight;
            sx += weight * (x + 0.5);
            sy += weight * (y + 0.5);
        }
    }

    return sum > 0 ? juce::Point<double> (sx / sum, sy / sum) : juce::Point<double>();
}

/** Degrees clockwise from twelve o'clock. */
double clockAngle (juce::Point<double> from, juce::Point<double> to)
{
    return juce::radiansToDegrees (std::atan2 (to.x - from.x, from.y - to.y));
}

struct PivotCase
{
    int size;
    double pivot; // the integer half of the size
};

class ImageKnobPivot : public testing::TestWithParam<PivotCase>
{
};

TEST_P (ImageKnobPivot, PointerTurnsFromMinus135To135DegreesAboutTheIntegerCentre)
{
    const auto [size, pivotXY] = GetParam();
    const auto body = renderBody (size);
    const juce::Point<double> pivot (pivotXY, pivotXY);
    const juce::Point<double> centre (size * 0.5, size * 0.5);

    // At the middle value the pointer is unrotated: straight up from the picture's centre.
    auto upright = makeKnob (size, 0.5);
    const auto c0 = pointerCentroid (render (*upright), body);
    EXPECT_NEAR (clockAngle (centre, c0), 0.0, 1.0);
    EXPECT_NEAR (c0.getDistanceFrom (centre), 0.485 * size * 0.5, 0.05 * size);

    struct
    {
        double value, degrees;
    } turns[] = { { 0.0, -135.0 }, { 1.0, 135.0 }, { 0.25, -67.5 }, { 0.75, 67.5 } };
    for (const auto& t : turns)
    {
        SCOPED_TRACE (t.value);
        auto knob = makeKnob (size, t.value);
        const auto c = pointerCentroid (render (*knob), body);
        // Where the upright pointer lands when turned about the pivot (positive = clockwise on screen).
        const auto expected = c0 - pivot;
        const auto a = juce::degreesToRadians (t.degrees);
        const juce::Point<double> turned (pivot.x + expected.x * std::cos (a) - expected.y * std::sin (a),
                                          pivot.y + expected.x * std::sin (a) + expected.y * std::cos (a));

        EXPECT_NEAR (clockAngle (pivot, c) - clockAngle (pivot, c0), t.degrees, 1.5);
        EXPECT_NEAR (c.x, turned.x, 0.4);
        EXPECT_NEAR (c.y, turned.y, 0.4);
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, ImageKnobPivot,
                          testing::Values (PivotCase { 66, 33.0 }, PivotCase { 84, 42.0 }, PivotCase { 67, 33.0 }));

TEST (ImageKnob, BodyStaysPutWhileThePointerTurns)
{
    // At values 0 and 1 the pointer lies in the lower half, so the upper half is the body alone.
    constexpr int size = 66;
    const auto body = renderBody (size);
    for (auto value : { 0.0, 1.0 })
    {
        auto knob = makeKnob (size, value);
        const auto image = render (*knob);
        for (int y = 0; y < size / 2 - 2; ++y)
            for (int x = 0; x < size; ++x)
                ASSERT_EQ (image.getPixelAt (x, y), body.getPixelAt (x, y)) << value << ": " << x << ", " << y;
    }
}

TEST (ImageKnob, IsUnnamedAndStartsAtThePicturesSize)
{
    for (const auto* name : { "T Pre", "Drive", "Master" })
    {
        ImageKnob knob (name);
        EXPECT_TRUE (knob.getName().isEmpty()) << name;
        EXPECT_EQ (knob.getWidth(), 200);
        EXPECT_EQ (knob.getHeight(), 200);
    }
}

TEST (ImageKnob, AllKnobsShareOneDecodedPicturePair)
{
    constexpr int knobCount = 23;
    std::vector<std::unique_ptr<ImageKnob>> knobs;
    for (int i = 0; i < knobCount; ++i)
        knobs.push_back (std::make_unique<ImageKnob> ("knob"));

    // Each knob holds one reference to the cached picture, besides the cache's and ours.
    for (const auto& picture : { knobBody(), knobPointer() })
    {
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (picture.getReferenceCount(), knobCount + 2);
    }

    knobs.clear();
    EXPECT_EQ (knobBody().getReferenceCount(), 2);
}
} // namespace
