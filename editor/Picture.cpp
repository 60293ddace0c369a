/*
 * Maps each Picture::Id to its embedded PNG data at 1x and 2x and hands out decoded images through
 * the framework's image cache. The constructor decodes the 1x image at once. forScale loads the 2x
 * image the first time a scale above 1.001 asks for it and keeps it in the instance. forGraphics
 * feeds forScale the scale read from a Graphics context.
 */
#include "editor/Picture.h"

#include <KorvantaPictures.h>

#include <iterator>

namespace
{
// One row per picture: the 1x data and its byte count, then the 2x data and its byte count.
struct PictureData
{
    const char* normal;
    int normalSize;
    const char* sharp;
    int sharpSize;
};

// In the order of Picture::Id.
const PictureData pictureData[] = {
    { KorvantaPictures::panelBackground_png, KorvantaPictures::panelBackground_pngSize, KorvantaPictures::panelBackground_2x_png, KorvantaPictures::panelBackground_2x_pngSize },
    { KorvantaPictures::driveGlow_png, KorvantaPictures::driveGlow_pngSize, KorvantaPictures::driveGlow_2x_png, KorvantaPictures::driveGlow_2x_pngSize },
    { KorvantaPictures::engagedSwitch_png, KorvantaPictures::engagedSwitch_pngSize, KorvantaPictures::engagedSwitch_2x_png, KorvantaPictures::engagedSwitch_2x_pngSize },
    { KorvantaPictures::soloOnTreble_png, KorvantaPictures::soloOnTreble_pngSize, KorvantaPictures::soloOnTreble_2x_png, KorvantaPictures::soloOnTreble_2x_pngSize },
    { KorvantaPictures::soloOnMiddle_png, KorvantaPictures::soloOnMiddle_pngSize, KorvantaPictures::soloOnMiddle_2x_png, KorvantaPictures::soloOnMiddle_2x_pngSize },
    { KorvantaPictures::soloOnBass_png, KorvantaPictures::soloOnBass_pngSize, KorvantaPictures::soloOnBass_2x_png, KorvantaPictures::soloOnBass_2x_pngSize },
    { KorvantaPictures::knobBody_png, KorvantaPictures::knobBody_pngSize, KorvantaPictures::knobBody_2x_png, KorvantaPictures::knobBody_2x_pngSize },
    { KorvantaPictures::knobPointer_png, KorvantaPictures::knobPointer_pngSize, KorvantaPictures::knobPointer_2x_png, KorvantaPictures::knobPointer_2x_pngSize },
    { KorvantaPictures::screenGlass_png, KorvantaPictures::screenGlass_pngSize, KorvantaPictures::screenGlass_2x_png, KorvantaPictures::screenGlass_2x_pngSize },
    { KorvantaPictures::microSwitchOff_png, KorvantaPictures::microSwitchOff_pngSize, KorvantaPictures::microSwitchOff_2x_png, KorvantaPictures::microSwitchOff_2x_pngSize },
    { KorvantaPictures::microSwitchOn_png, KorvantaPictures::microSwitchOn_pngSize, KorvantaPictures::microSwitchOn_2x_png, KorvantaPictures::microSwitchOn_2x_pngSize },
};

// Adding or removing a row without changing Picture::Id fails to build here, so every Id below
// numPictures has a row.
static_assert (std::size (pictureData) == Picture::numPictures);
} // namespace

Picture::Picture (Id pictureId)
    : id (pictureId)
{
    // The cache keys on the data's address, so every control shares one decoded copy.
    const auto& data = pictureData[id];
    normalImage = juce::ImageCache::getFromMemory (data.normal, data.normalSize);
}

const juce::Image& Picture::forScale (float physicalScale)
{
    // A hair above 1 is still 1: rounding in a transform must not swap pictures at 100 %.
    if (physicalScale <= 1.001f)
        return normalImage;

    // The load is attempted while sharpImage is still null, so after one successful load later
    // calls reuse the held image.
    if (sharpImage.isNull())
    {
        const auto& data = pictureData[id];
        sharpImage = juce::ImageCache::getFromMemory (data.sharp, data.sharpSize);
    }

    // If the 2x data does not decode, the 1x image is drawn instead; at scale 2 a failed load
    // still shows the normal picture.
    return sharpImage.isValid() ? sharpImage : normalImage;
}

float Picture::physicalScaleOf (juce::Graphics& g)
{
    // With the low-level context's factor at 1.0, forScale returns the 1x image; at 1.5 or 2.0 it
    // returns the 2x one.
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}
