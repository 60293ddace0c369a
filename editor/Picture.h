#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One of the editor's embedded pictures, at both pixel densities: the 1x drawing
    and the 2x drawing of the same geometry, for screens with more than one pixel
    per point (a scaled editor, a HiDPI desktop, a host's content scale).

    The 1x picture is decoded when the control is built; the 2x picture the first
    time a paint at an effective scale above 1 asks for it. Both come from the
    framework's image cache, so all controls share one decoded copy of each.
    Message thread only. */
class Picture
{
public:
    enum Id
    {
        panelBackground,
        driveGlow,
        engagedSwitch,
        soloOnTreble,
        soloOnMiddle,
        soloOnBass,
        knobBody,
        knobPointer,
        screenGlass,
        microSwitchOff,
        microSwitchOn,
        numPictures
    };

    explicit Picture (Id id);

    /** The 1x picture, the one drawn at 100 %. */
    const juce::Image& normal() const noexcept { return normalImage; }

    /** The picture to draw where the context maps one point to physicalScale pixels:
        the 2x drawing whenever that is above 1. */
    const juce::Image& forScale (float physicalScale);

    /** The picture for a paint into g. */
    const juce::Image& forGraphics (juce::Graphics& g) { return forScale (physicalScaleOf (g)); }

    /** Pixels per point of the context, taking in every transform above it. */
    static float physicalScaleOf (juce::Graphics& g);

private:
    Id id;
    juce::Image normalImage;
    juce::Image sharpImage;
};
