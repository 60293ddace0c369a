// Draws the editor's eleven pictures with JUCE's software renderer and writes them
// as 8-bit RGBA PNG files. The output is the same byte for byte on every run: all
// noise comes from seeded generators and all text from DejaVu font files.
//
// Every picture is drawn twice: at its own size (name.png) and at twice its size
// (name_2x.png) for screens with more than one pixel per point. The 2x drawing runs
// the same geometry under a scale, so both line up exactly.
//
// Regenerate the pictures (and the README's preview) from the repository root:
//   cmake --build build --target korvanta-draw-pictures && build/generators/korvanta-draw-pictures resources docs/artwork.png
// the application icon that the packages install:
//   build/generators/korvanta-draw-pictures --icons packaging/icons
// and the picture on the Windows installer's first and last pages:
//   build/generators/korvanta-draw-pictures --installer packaging/windows
// then re-run `cmake -S . -B build` if a picture was added, so the build embeds it.

#include <juce_gui_basics/juce_gui_basics.h>

#include "generators/PngFile.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

using namespace juce;

namespace
{
//==============================================================================
// Fonts come from files so the legends never depend on the machine's font setup.
const char* const fontFolder = "/usr/share/fonts/truetype/dejavu/";

struct Fonts
{
    Typeface::Ptr sans, sansBold, condensed, condensedBold;
};

Fonts fonts;

Typeface::Ptr loadTypeface (const char* fileName)
{
    MemoryBlock data;

    if (! File (String (fontFolder) + fileName).loadFileAsData (data))
    {
        std::cerr << "Cannot read " << fontFolder << fileName << " (install fonts-dejavu-core)" << std::endl;
        return nullptr;
    }

    return Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

Font makeFont (const Typeface::Ptr& typeface, float height)
{
    Font font (typeface);
    font.setHeight (height);
    return font;
}

const String minus = String (CharPointer_UTF8 ("\xe2\x88\x92"));
const String infinity = String (CharPointer_UTF8 ("\xe2\x88\x9e"));

//==============================================================================
// Palette: dark painted steel, cream legends, aluminium knobs, red lamps. Light falls from the top left.
const Colour paintTop (0xff3a3b3e);
const Colour paintBottom (0xff2b2c2f);
const Colour legend (0xffe9e2cf);
const Colour legendDim (0xffaaa493);
const Colour lampRed (0xffff3b22);

float clamp01 (float x)
{
    return jlimit (0.0f, 1.0f, x);
}

float smoothStep (float edge0, float edge1, float x)
{
    const auto t = clamp01 ((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

//==============================================================================
/** Per-pixel access for the textures; colours are straight (not premultiplied). */
struct Pixels
{
    explicit Pixels (Image& image)
        : data (image, Image::BitmapData::readWrite) {}

    Colour get (int x, int y) const { return data.getPixelColour (x, y); }
    void set (int x, int y, Colour c) { data.setPixelColour (x, y, c); }

    Image::BitmapData data;
};

/** Fine horizontal brushing over the painted gradient. The grain is laid at the 1x
    pixel size at every scale: finer grain would not look sharper, only fill the PNG
    with noise, while whole blocks of equal pixels compress well. */
void paintFaceplate (Image& image, int scale)
{
    Random random (0x4b6f72);
    Pixels pixels (image);
    const auto w = image.getWidth() / scale;
    const auto h = image.getHeight() / scale;

    for (int y = 0; y < h; ++y)
    {
        const auto base = paintTop.interpolatedWith (paintBottom, (float) y / (float) (h - 1));
        const auto rowShade = (random.nextFloat() - 0.5f) * 0.018f;
        auto streak = 0.0f;

        for (int x = 0; x < w; ++x)
        {
            streak = streak * 0.93f + (random.nextFloat() - 0.5f) * 0.012f;
            const auto grain = (random.nextFloat() - 0.5f) * 0.012f;
            const auto shade = rowShade + streak + grain;
            const auto c = shade >= 0.0f ? base.interpolatedWith (Colours::white, shade)
                                         : base.interpolatedWith (Colours::black, -shade);
            for (int sy = 0; sy < scale; ++sy)
                for (int sx = 0; sx < scale; ++sx)
                    pixels.set (x * scale + sx, y * scale + sy, c);
        }
    }
}

void drawText (Graphics& g, const String& text, Rectangle<float> area, const Font& font,
               Colour colour, Justification justification = Justification::centred)
{
    // Paint-filled engraving: a dark lip under each letter.
    g.setFont (font);
    g.setColour (Colours::black.withAlpha (0.55f));
    g.drawText (text, area.translated (0.0f, 1.0f), justification, false);
    g.setColour (colour);
    g.drawText (text, area, justification, false);
}

void drawScrew (Graphics& g, Point<float> centre)
{
    const auto r = 5.5f;
    g.setColour (Colours::black.withAlpha (0.5f));
    g.fillEllipse (Rectangle<float> (2.0f * r + 1.0f, 2.0f * r + 1.0f).withCentre (centre.translated (0.6f, 0.9f)));
    ColourGradient head (Colour (0xffc9c9c4), centre.x - r, centre.y - r, Colour (0xff5d5e5c), centre.x + r, centre.y + r, false);
    g.setGradientFill (head);
    g.fillEllipse (Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre));
    g.setColour (Colour (0xff2a2a2a));
    g.drawEllipse (Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre), 0.6f);
    // A cross slot, turned a little as real screws are.
    const auto slot = Line<float> (-r * 0.7f, 0.0f, r * 0.7f, 0.0f);
    for (auto angle : { 0.35f, 0.35f + MathConstants<float>::halfPi })
    {
        const auto t = AffineTransform::rotation (angle).translated (centre);
        Path p;
        p.addLineSegment (slot, 1.5f);
        g.setColour (Colour (0xff262626));
        g.fillPath (p, t);
    }
}

/** A line cut into the plate: dark groove with a bright lower lip. */
void drawGroove (Graphics& g, Line<float> line)
{
    g.setColour (Colours::black.withAlpha (0.6f));
    g.drawLine (line, 1.0f);
    g.setColour (Colours::white.withAlpha (0.09f));
    const auto offset = std::abs (line.getStartX() - line.getEndX()) > 0.5f ? Point<float> (0.0f, 1.0f)
                                                                            : Point<float> (1.0f, 0.0f);
    g.drawLine ({ line.getStart() + offset, line.getEnd() + offset }, 1.0f);
}

//==============================================================================
struct KnobPlace
{
    Rectangle<int> bounds;
    const char* low;
    const char* middle;
    const char* high;
    float lowLabelLeft = 0.0f; // where a neighbour leaves no room, the low figure starts here
};

String decodeLabel (const char* text)
{
    auto s = String (CharPointer_UTF8 (text));
    return s.replace ("-", minus).replace ("inf", infinity);
}

/** Scale figures in the corners beside the body's first and last ticks and above its top tick. */
void drawKnobScale (Graphics& g, const KnobPlace& knob)
{
    const auto b = knob.bounds.toFloat();
    const auto centre = b.getCentre();
    const auto r = b.getWidth() * 0.5f;
    const auto font = makeFont (fonts.condensed, r > 40.0f ? 10.0f : 9.0f);
    const auto inset = r * 0.45f;
    const auto drop = r * 0.72f;

    // The condensed face's infinity sign is too small to read at this size.
    const auto fontFor = [&] (const char* label)
    { return String (label).contains ("inf") ? makeFont (fonts.sans, 11.5f) : font; };

    if (knob.lowLabelLeft > 0.0f)
        drawText (g, decodeLabel (knob.low), { knob.lowLabelLeft, centre.y + drop, 20.0f, 10.0f },
                  fontFor (knob.low), legendDim, Justification::centredLeft);
    else
        drawText (g, decodeLabel (knob.low), { centre.x - r - 12.0f, centre.y + drop, r + 12.0f - inset, 10.0f },
                  fontFor (knob.low), legendDim, Justification::centredRight);
    drawText (g, decodeLabel (knob.high), { centre.x + inset, centre.y + drop, r + 12.0f - inset, 10.0f },
              fontFor (knob.high), legendDim, Justification::centredLeft);
    drawText (g, decodeLabel (knob.middle), { centre.x - 20.0f, b.getY() - 10.5f, 40.0f, 10.0f },
              fontFor (knob.middle), legendDim, Justification::centred);

    // A shallow well under the knob, so it sits in the plate rather than on it.
    ColourGradient well (Colours::black.withAlpha (0.35f), centre.x, centre.y,
                         Colours::transparentBlack, centre.x, centre.y + r * 0.98f, true);
    well.addColour (0.8, Colours::black.withAlpha (0.25f));
    g.setGradientFill (well);
    g.fillEllipse (b.reduced (r * 0.02f));
}

//==============================================================================
struct Lights
{
    bool drive = false;
    bool engaged = false;
    bool solo[3] = { false, false, false };
};

const Rectangle<int> driveGlowBounds (554, 120, 50, 95);
const Rectangle<int> engagedBounds (99, 292, 69, 41);
const Rectangle<int> soloBounds[3] = { { 67, 76, 24, 24 }, { 67, 156, 24, 24 }, { 67, 236, 24, 24 } };
const Rectangle<int> screenBounds (626, 19, 409, 296);
const Rectangle<int> softKneeBounds (360, 296, 32, 32);
const Rectangle<int> tapeBounds (488, 296, 32, 32);

void drawSoloButton (Graphics& g, Rectangle<int> bounds, bool lit)
{
    const auto b = bounds.toFloat();
    // Bezel: the same in both states, so the lit picture's edge matches the plate.
    g.setColour (Colour (0xff151516));
    g.fillRoundedRectangle (b.reduced (1.0f), 3.0f);
    g.setColour (Colours::white.withAlpha (0.1f));
    g.drawLine (b.getX() + 3.0f, b.getBottom() - 0.5f, b.getRight() - 3.0f, b.getBottom() - 0.5f, 1.0f);

    const auto face = b.reduced (3.5f);
    if (lit)
    {
        ColourGradient glow (Colour (0xffff6a4a), face.getCentreX() - 2.0f, face.getCentreY() - 3.0f,
                             Colour (0xffb3160c), face.getRight(), face.getBottom(), true);
        g.setGradientFill (glow);
    }
    else
    {
        ColourGradient cap (Colour (0xff57585a), face.getX(), face.getY(), Colour (0xff343537), face.getRight(), face.getBottom(), false);
        g.setGradientFill (cap);
    }
    g.fillRoundedRectangle (face, 2.0f);
    g.setColour (lit ? Colour (0x66ffd0c0) : Colour (0x40ffffff));
    g.drawLine (face.getX() + 1.5f, face.getY() + 0.5f, face.getRight() - 1.5f, face.getY() + 0.5f, 1.0f);

    g.setFont (makeFont (fonts.sansBold, 12.0f));
    g.setColour (lit ? Colour (0xfffff1e6) : Colour (0xffb9b4a6));
    g.drawText ("S", face, Justification::centred, false);
}

void drawBypassLever (Graphics& g, bool engaged)
{
    const auto origin = engagedBounds.getPosition().toFloat();
    const auto pivot = origin + Point<float> (22.0f, 20.5f);

    // Mounting plate with its hex nut.
    g.setColour (Colour (0xff1c1d1f));
    g.fillRoundedRectangle (Rectangle<float> (10.0f, 7.0f, 24.0f, 27.0f).translated (origin.x, origin.y), 3.0f);
    Path nut;
    nut.addPolygon (pivot, 6, 8.5f, MathConstants<float>::pi / 6.0f);
    ColourGradient nutShade (Colour (0xffd7d7d2), pivot.x - 8.0f, pivot.y - 8.0f, Colour (0xff555652), pivot.x + 8.0f, pivot.y + 8.0f, false);
    g.setGradientFill (nutShade);
    g.fillPath (nut);
    g.setColour (Colour (0xff151515));
    g.fillEllipse (Rectangle<float> (9.0f, 9.0f).withCentre (pivot));

    // The bat: a tapered chrome lever, seen in perspective, up when the unit is engaged.
    const auto tip = pivot + Point<float> (0.0f, engaged ? -16.0f : 16.0f);
    Path bat;
    bat.startNewSubPath (pivot.x - 3.2f, pivot.y);
    bat.lineTo (tip.x - 2.2f, tip.y);
    bat.lineTo (tip.x + 2.2f, tip.y);
    bat.lineTo (pivot.x + 3.2f, pivot.y);
    bat.closeSubPath();
    g.setColour (Colours::black.withAlpha (0.45f));
    g.fillPath (bat, AffineTransform::translation (1.5f, 1.5f));
    ColourGradient chrome (Colour (0xff8a8b88), pivot.x - 3.0f, 0.0f, Colour (0xff3d3e3c), pivot.x + 3.0f, 0.0f, false);
    chrome.addColour (0.35, Colour (0xfff4f4ef));
    g.setGradientFill (chrome);
    g.fillPath (bat);
    ColourGradient ball (Colour (0xffffffff), tip.x - 1.5f, tip.y - 1.5f, Colour (0xff60615e), tip.x + 3.0f, tip.y + 3.0f, true);
    g.setGradientFill (ball);
    g.fillEllipse (Rectangle<float> (7.0f, 7.0f).withCentre (tip));

    // The lamp: a chrome bezel round a red lens.
    const auto lamp = origin + Point<float> (50.0f, 16.0f);
    ColourGradient bezel (Colour (0xffdadad5), lamp.x - 8.0f, lamp.y - 8.0f, Colour (0xff4a4b49), lamp.x + 8.0f, lamp.y + 8.0f, false);
    g.setGradientFill (bezel);
    g.fillEllipse (Rectangle<float> (17.0f, 17.0f).withCentre (lamp));
    g.setColour (Colour (0xff181818));
    g.fillEllipse (Rectangle<float> (12.5f, 12.5f).withCentre (lamp));

    if (engaged)
    {
        ColourGradient lens (Colour (0xffffe0c8), lamp.x - 1.5f, lamp.y - 1.5f, Colour (0xffd8190c), lamp.x + 5.5f, lamp.y + 5.5f, true);
        lens.addColour (0.3, lampRed);
        g.setGradientFill (lens);
        g.fillEllipse (Rectangle<float> (11.0f, 11.0f).withCentre (lamp));
        // Light spilling onto the bezel.
        ColourGradient halo (lampRed.withAlpha (0.55f), lamp.x, lamp.y, lampRed.withAlpha (0.0f), lamp.x + 11.0f, lamp.y, true);
        g.setGradientFill (halo);
        g.fillEllipse (Rectangle<float> (22.0f, 22.0f).withCentre (lamp));
    }
    else
    {
        ColourGradient lens (Colour (0xff7a2a22), lamp.x - 2.0f, lamp.y - 2.0f, Colour (0xff2a0c09), lamp.x + 5.5f, lamp.y + 5.5f, true);
        g.setGradientFill (lens);
        g.fillEllipse (Rectangle<float> (11.0f, 11.0f).withCentre (lamp));
        g.setColour (Colours::white.withAlpha (0.35f));
        g.fillEllipse (Rectangle<float> (3.0f, 2.0f).withCentre (lamp.translated (-2.0f, -2.5f)));
    }

    drawText (g, "IN", { origin.x + 38.0f, origin.y + 27.0f, 24.0f, 10.0f }, makeFont (fonts.condensedBold, 9.0f), legend);
}

void drawVentGrille (Graphics& g, bool lit)
{
    const auto b = driveGlowBounds.toFloat();
    g.setColour (Colour (0xff141416));
    g.fillRoundedRectangle (b.reduced (1.0f), 4.0f);
    g.setColour (Colours::white.withAlpha (0.08f));
    g.drawLine (b.getX() + 4.0f, b.getBottom() - 0.5f, b.getRight() - 4.0f, b.getBottom() - 0.5f, 1.0f);

    const auto inner = b.reduced (4.0f);
    g.setColour (Colour (0xff050505));
    g.fillRect (inner);

    if (lit)
    {
        // The glow of a hot valve seen through the slots: brightest low in the middle.
        ColourGradient glow (Colour (0xffffb15a), inner.getCentreX(), inner.getCentreY() + 8.0f,
                             Colour (0xff3a0402), inner.getCentreX(), inner.getY() - 6.0f, true);
        glow.addColour (0.3, Colour (0xffff5a1e));
        glow.addColour (0.65, Colour (0xffb0180a));
        g.setGradientFill (glow);
        g.fillRect (inner);
    }

    // Louvres: painted bars across the opening, each with a lit top edge.
    for (int i = 0; i < 15; ++i)
    {
        const auto y = inner.getY() + 2.5f + 5.8f * (float) i;
        const auto bar = Rectangle<float> (inner.getX(), y, inner.getWidth(), 2.9f);
        ColourGradient barShade (Colour (0xff4a4b4e), 0.0f, bar.getY(), Colour (0xff202124), 0.0f, bar.getBottom(), false);
        g.setGradientFill (barShade);
        g.fillRect (bar);

        if (lit)
        {
            g.setColour (Colour (0xffff4a18).withAlpha (0.35f));
            g.fillRect (bar.withHeight (0.8f).withY (bar.getBottom() - 0.8f));
        }
    }
}

void drawScreenWindow (Graphics& g)
{
    const auto window = screenBounds.toFloat();
    const auto bezel = window.expanded (9.0f);
    g.setColour (Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (bezel.translated (1.0f, 2.0f), 7.0f);
    ColourGradient rim (Colour (0xff55565a), bezel.getX(), bezel.getY(), Colour (0xff18191b), bezel.getRight(), bezel.getBottom(), false);
    g.setGradientFill (rim);
    g.fillRoundedRectangle (bezel, 7.0f);
    g.setColour (Colour (0xff101012));
    g.fillRoundedRectangle (window.expanded (4.0f), 4.0f);
    g.setColour (Colours::black);
    g.fillRect (screenBounds);
}

void drawMicroSwitchLegends (Graphics& g)
{
    const auto font = makeFont (fonts.condensedBold, 10.0f);
    drawText (g, "soft knee", softKneeBounds.toFloat().withY (284.0f).withHeight (11.0f).expanded (14.0f, 0.0f), font, legend);
    drawText (g, "Tape", tapeBounds.toFloat().withY (284.0f).withHeight (11.0f).expanded (14.0f, 0.0f), font, legend);
}

const KnobPlace knobPlaces[] = {
    // Treble, middle and bass rows: In, Attack, Rel., Thresh., Ratio, Out.
    { { 159, 55, 66, 66 }, "-inf", "0", "+6" },
    { { 223, 55, 66, 66 }, "0", "12.5", "100" },
    { { 287, 55, 66, 66 }, "0", "0.6", "5" },
    { { 349, 55, 66, 66 }, "-40", "-20", "0" },
    { { 413, 55, 66, 66 }, "1", "2", "inf" },
    { { 476, 55, 66, 66 }, "-inf", "0", "+6" },
    { { 159, 134, 66, 66 }, "-inf", "0", "+6" },
    { { 223, 134, 66, 66 }, "0", "12.5", "100" },
    { { 287, 134, 66, 66 }, "0", "0.6", "5" },
    { { 350, 134, 66, 66 }, "-40", "-20", "0" },
    { { 413, 134, 66, 66 }, "1", "2", "inf" },
    { { 476, 134, 66, 66 }, "-inf", "0", "+6" },
    { { 159, 215, 66, 66 }, "-inf", "0", "+6" },
    { { 223, 215, 66, 66 }, "0", "12.5", "100" },
    { { 287, 215, 66, 66 }, "0", "0.6", "5" },
    { { 350, 215, 66, 66 }, "-40", "-20", "0" },
    { { 413, 215, 66, 66 }, "1", "2", "inf" },
    { { 476, 215, 66, 66 }, "-inf", "0", "+6" },
    // Crossover: upper, then lower, their low figures clear of the solo buttons.
    { { 81, 93, 66, 66 }, "630", "3.5k", "20k", 94.0f },
    { { 81, 174, 66, 66 }, "20", "112", "630", 94.0f },
    // Right-hand strip: Shape, Drive, Level.
    { { 1069, 32, 66, 66 }, "0", "50", "100" },
    { { 1060, 125, 84, 84 }, "0", "50", "100" },
    { { 1069, 239, 66, 66 }, "-15", "0", "+15" },
};

/** An image of the given size in points at scale pixels per point, with a Graphics
    drawing on it in points. */
struct Canvas
{
    Canvas (int width, int height, int scale)
        : image (Image::ARGB, width * scale, height * scale, true, SoftwareImageType())
    {
    }

    Graphics& graphics (int scale)
    {
        g = std::make_unique<Graphics> (image);
        if (scale != 1)
            g->addTransform (AffineTransform::scale ((float) scale));
        return *g;
    }

    Image image;
    std::unique_ptr<Graphics> g;
};

Image drawPanel (const Lights& lights, int scale)
{
    Canvas canvas (1214, 334, scale);
    paintFaceplate (canvas.image, scale);
    auto& g = canvas.graphics (scale);
    const auto whole = Rectangle<float> (1214.0f, 334.0f);

    // Plate edges: bright top and left, dark bottom and right.
    g.setColour (Colours::white.withAlpha (0.16f));
    g.fillRect (0.0f, 0.0f, whole.getWidth(), 1.0f);
    g.fillRect (0.0f, 0.0f, 1.0f, whole.getHeight());
    g.setColour (Colours::black.withAlpha (0.5f));
    g.fillRect (0.0f, whole.getBottom() - 1.0f, whole.getWidth(), 1.0f);
    g.fillRect (whole.getRight() - 1.0f, 0.0f, 1.0f, whole.getHeight());

    for (auto p : { Point<float> (11.0f, 11.0f), Point<float> (11.0f, 323.0f),
                    Point<float> (1203.0f, 11.0f), Point<float> (1203.0f, 323.0f) })
        drawScrew (g, p);

    // Section grooves: band section | vent | screen | right-hand strip.
    drawGroove (g, { 548.5f, 14.0f, 548.5f, 320.0f });
    drawGroove (g, { 1051.5f, 14.0f, 1051.5f, 320.0f });

    // Name and maker.
    drawText (g, "Korvanta", { 22.0f, 6.0f, 130.0f, 26.0f }, makeFont (fonts.sansBold, 23.0f), legend, Justification::centredLeft);
    drawText (g, "vintage multiband compressor", { 23.0f, 31.0f, 130.0f, 11.0f }, makeFont (fonts.condensed, 8.8f), legendDim, Justification::centredLeft);

    {
        const auto logo = Rectangle<float> (24.0f, 296.0f, 70.0f, 24.0f);
        g.setColour (legend);
        g.drawRoundedRectangle (logo.reduced (0.5f), 3.0f, 1.2f);
        g.fillRoundedRectangle (logo.withWidth (32.0f).reduced (2.0f), 2.0f);
        g.setFont (makeFont (fonts.sansBold, 14.0f));
        g.setColour (paintBottom);
        g.drawText ("VKT", logo.withWidth (32.0f), Justification::centred, false);
        drawText (g, "audio", logo.withTrimmedLeft (32.0f), makeFont (fonts.sans, 12.0f), legend);
    }

    // Column legends with their units.
    struct Column
    {
        const char* name;
        const char* unit;
        float x;
    };
    const Column columns[] = { { "In", "dB", 192.0f }, { "Attack", "ms", 256.0f }, { "Rel.", "s", 320.0f }, { "Thresh.", "dB", 382.5f }, { "Ratio", ":1", 446.0f }, { "Out", "dB", 509.0f } };
    for (const auto& c : columns)
    {
        drawText (g, c.name, { c.x - 32.0f, 12.0f, 64.0f, 15.0f }, makeFont (fonts.sansBold, 12.5f), legend);
        drawText (g, c.unit, { c.x - 32.0f, 28.0f, 64.0f, 11.0f }, makeFont (fonts.condensed, 9.5f), legendDim);
    }
    drawText (g, "Crossover", { 88.0f, 56.0f, 60.0f, 13.0f }, makeFont (fonts.sansBold, 11.0f), legend);
    drawText (g, "Hz", { 88.0f, 69.0f, 60.0f, 10.0f }, makeFont (fonts.condensed, 9.5f), legendDim);

    // Band rows.
    const char* const bandNames[3] = { "TREBLE", "MIDDLE", "BASS" };
    for (int i = 0; i < 3; ++i)
    {
        const auto row = soloBounds[i].toFloat();
        drawText (g, bandNames[i], { 6.0f, row.getY(), 58.0f, row.getHeight() }, makeFont (fonts.condensedBold, 11.0f), legend, Justification::centredRight);
        drawSoloButton (g, soloBounds[i], lights.solo[i]);
    }

    for (const auto& knob : knobPlaces)
        drawKnobScale (g, knob);

    // Right-hand strip legends, beside their knobs.
    struct StripLegend
    {
        const char* name;
        const char* unit;
        float y;
    };
    for (const auto& s : { StripLegend { "Shape", "%", 65.0f }, StripLegend { "Drive", "%", 167.0f }, StripLegend { "Level", "dB", 272.0f } })
    {
        drawText (g, s.name, { 1150.0f, s.y - 12.0f, 50.0f, 15.0f }, makeFont (fonts.sansBold, 12.5f), legend, Justification::centredLeft);
        drawText (g, s.unit, { 1150.0f, s.y + 3.0f, 50.0f, 11.0f }, makeFont (fonts.condensed, 9.5f), legendDim, Justification::centredLeft);
    }

    drawBypassLever (g, lights.engaged);
    drawMicroSwitchLegends (g);
    drawVentGrille (g, lights.drive);
    drawScreenWindow (g);

    canvas.g.reset();
    return canvas.image;
}

//==============================================================================
/** Renders a picture of pixelWidth x pixelHeight pixels by shading a grid x grid of
    points in each pixel into straight RGBA floats, then averaging them. The shader works
    in its own units, step of them per pixel. */
template <typename Shader>
Image supersample (int pixelWidth, int pixelHeight, float step, int grid, Shader&& shade)
{
    Image image (Image::ARGB, pixelWidth, pixelHeight, true, SoftwareImageType());
    Pixels pixels (image);

    for (int y = 0; y < pixelHeight; ++y)
    {
        for (int x = 0; x < pixelWidth; ++x)
        {
            float r = 0, gr = 0, b = 0, a = 0;
            for (int sy = 0; sy < grid; ++sy)
            {
                for (int sx = 0; sx < grid; ++sx)
                {
                    const auto c = shade (((float) x + ((float) sx + 0.5f) / (float) grid) * step,
                                          ((float) y + ((float) sy + 0.5f) / (float) grid) * step);
                    r += c[0] * c[3];
                    gr += c[1] * c[3];
                    b += c[2] * c[3];
                    a += c[3];
                }
            }

            if (a > 0.0f)
                pixels.set (x, y, Colour::fromFloatRGBA (r / a, gr / a, b / a, a / (float) (grid * grid)));
        }
    }

    return image;
}

/** Renders a picture at three times its pixel size in each direction, then averages
    down. The shader works in points; there are scale pixels per point. */
template <typename Shader>
Image shadePicture (int width, int height, int scale, Shader&& shade)
{
    return supersample (width * scale, height * scale, 1.0f / (float) scale, 3, shade);
}

using Rgba = std::array<float, 4>;

Rgba over (Rgba top, Rgba bottom)
{
    const auto a = top[3] + bottom[3] * (1.0f - top[3]);
    if (a <= 0.0f)
        return { 0, 0, 0, 0 };
    Rgba out;
    for (int i = 0; i < 3; ++i)
        out[(size_t) i] = (top[(size_t) i] * top[3] + bottom[(size_t) i] * bottom[3] * (1.0f - top[3])) / a;
    out[3] = a;
    return out;
}

/** Deterministic value noise in one dimension. */
float hashNoise (int i)
{
    auto n = (uint32) i * 0x9e3779b1u;
    n ^= n >> 15;
    n *= 0x85ebca6bu;
    n ^= n >> 13;
    return (float) (n & 0xffffu) / 65535.0f;
}

float smoothNoise (float x)
{
    const auto i = (int) std::floor (x);
    const auto f = x - (float) i;
    return jmap (f * f * (3.0f - 2.0f * f), hashNoise (i), hashNoise (i + 1));
}

Image drawKnobBody (int scale)
{
    const auto tickAngles = []
    {
        std::array<float, 11> a {};
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = degreesToRadians (-135.0f + 27.0f * (float) i);
        return a;
    }();

    return shadePicture (200, 200, scale, [&] (float x, float y) -> Rgba
                         {
        const auto dx = x - 100.0f;
        const auto dy = y - 100.0f;
        const auto r = std::sqrt (dx * dx + dy * dy);
        const auto theta = std::atan2 (dx, -dy); // 0 at twelve o'clock, clockwise

        Rgba colour { 0, 0, 0, 0 };

        // Scale ticks round the knob, cream paint like the legends.
        for (auto a : tickAngles)
        {
            const auto along = dx * std::sin (a) - dy * std::cos (a);
            const auto across = dx * std::cos (a) + dy * std::sin (a);
            if (along > 79.0f && along < 92.0f && std::abs (across) < 2.6f)
                colour = { 0.91f, 0.886f, 0.81f, 1.0f };
        }

        // Soft drop shadow, light from the top left.
        const auto sx = dx - 3.0f, sy = dy - 5.0f;
        const auto shadowR = std::sqrt (sx * sx + sy * sy);
        const auto shadow = 0.6f * (1.0f - smoothStep (64.0f, 77.0f, shadowR));
        colour = over ({ 0, 0, 0, shadow }, colour);

        if (r < 71.0f)
        {
            Rgba body;
            if (r > 62.0f)
            {
                // Knurled black skirt: fine ribs catching the light on the upper left.
                const auto ribs = 0.5f + 0.5f * std::cos (theta * 72.0f);
                const auto lightSide = 0.5f + 0.5f * std::cos (theta + MathConstants<float>::pi * 0.25f);
                const auto v = 0.09f + 0.07f * ribs * (0.4f + lightSide) + 0.05f * lightSide;
                body = { v, v, v * 1.04f, 1.0f };
            }
            else if (r > 58.0f)
            {
                // Polished chamfer: bright towards the light, dark away from it.
                const auto facing = std::cos (theta + MathConstants<float>::pi * 0.25f);
                const auto v = 0.5f + 0.32f * facing;
                body = { v, v, v * 1.02f, 1.0f };
            }
            else
            {
                // Spun aluminium face: concentric grain and the bow-tie highlight of a turned disc.
                const auto grain = smoothNoise (r * 2.3f) * 0.6f + smoothNoise (r * 7.1f + 31.0f) * 0.4f;
                const auto bowTie = std::pow (std::abs (std::cos (theta + MathConstants<float>::pi * 0.25f)), 6.0f);
                const auto v = 0.36f + 0.05f * (grain - 0.5f) + 0.16f * bowTie - 0.04f * (dy / 60.0f);
                body = { v, v * 1.005f, v * 1.02f, 1.0f };
            }

            body[3] = clamp01 (71.0f - r);
            colour = over (body, colour);
        }

        return colour; });
}

Image drawKnobPointer (int scale)
{
    Canvas canvas (200, 200, scale);
    auto& g = canvas.graphics (scale);
    g.setColour (Colours::white);
    Path line;
    line.startNewSubPath (100.0f, 100.0f - 63.5f);
    line.lineTo (100.0f, 100.0f - 33.5f);
    g.strokePath (line, PathStrokeType (7.0f, PathStrokeType::curved, PathStrokeType::rounded));
    canvas.g.reset();
    return canvas.image;
}

Image drawScreenGlass (int scale)
{
    constexpr float maxAlpha = 41.0f / 255.0f;
    const auto w = (float) screenBounds.getWidth();
    const auto h = (float) screenBounds.getHeight();

    // The windows of a room behind the viewer, reflected faintly in the upper left of the glass.
    struct Pane
    {
        Rectangle<float> area;
        float strength;
    };
    const Pane panes[] = { { { 18, 10, 62, 92 }, 1.0f }, { { 86, 10, 62, 92 }, 0.85f }, { { 18, 108, 62, 46 }, 0.6f }, { { 86, 108, 62, 46 }, 0.5f }, { { 250, 6, 34, 70 }, 0.35f } };

    return shadePicture (screenBounds.getWidth(), screenBounds.getHeight(), scale, [&] (float x, float y) -> Rgba
                         {
        // Distance inside the rounded edge of the tube.
        const auto cornerR = 26.0f;
        const auto qx = std::max (std::abs (x - w * 0.5f) - (w * 0.5f - cornerR), 0.0f);
        const auto qy = std::max (std::abs (y - h * 0.5f) - (h * 0.5f - cornerR), 0.0f);
        const auto edgeDistance = cornerR - std::sqrt (qx * qx + qy * qy);
        const auto vignette = 1.0f - smoothStep (0.0f, 30.0f, edgeDistance);

        auto reflection = 0.0f;
        for (const auto& p : panes)
        {
            const auto inside = smoothStep (0.0f, 6.0f, std::min ({ x - p.area.getX(), p.area.getRight() - x,
                                                                    y - p.area.getY(), p.area.getBottom() - y }));
            reflection = std::max (reflection, inside * p.strength * (1.0f - y / h));
        }

        // A broad diagonal sheen across the curved glass.
        const auto diagonal = (x * 0.55f + y) / (w * 0.55f + h);
        const auto sheen = std::exp (-std::pow ((diagonal - 0.32f) / 0.09f, 2.0f)) * 0.6f;

        const auto light = clamp01 (0.025f + 0.11f * reflection + 0.05f * sheen);
        const auto dark = 0.16f * vignette;
        const auto total = std::min (light + dark, maxAlpha * 0.98f);
        const auto whiteShare = light / std::max (light + dark, 1.0e-6f);
        const auto v = 0.9f * whiteShare;
        return { v, v, v * 1.03f, total }; });
}

Image drawMicroSwitch (bool on, int scale)
{
    Canvas canvas (32, 32, scale);
    auto& g = canvas.graphics (scale);

    // Chrome mounting plate with a dark slot.
    const auto plate = Rectangle<float> (8.0f, 1.5f, 16.0f, 29.0f);
    g.setColour (Colours::black.withAlpha (0.4f));
    g.fillRoundedRectangle (plate.translated (0.8f, 1.0f), 3.0f);
    ColourGradient metal (Colour (0xffd4d4cf), plate.getX(), plate.getY(), Colour (0xff6a6b68), plate.getRight(), plate.getBottom(), false);
    g.setGradientFill (metal);
    g.fillRoundedRectangle (plate, 3.0f);
    g.setColour (Colour (0xff2a2a2a));
    g.drawRoundedRectangle (plate, 3.0f, 0.7f);

    const auto slot = Rectangle<float> (12.5f, 5.0f, 7.0f, 22.0f);
    g.setColour (Colour (0xff0b0b0b));
    g.fillRoundedRectangle (slot, 1.5f);

    // The lever: a short white-capped tab, throwing a shadow into the slot.
    const auto lever = Rectangle<float> (12.0f, on ? 5.5f : 16.5f, 8.0f, 10.0f);
    g.setColour (Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (lever.translated (0.0f, on ? 2.0f : -2.0f).reduced (0.5f), 1.5f);
    ColourGradient tab (Colour (0xfff2f1ea), lever.getX(), lever.getY(), Colour (0xff8e8e88), lever.getX(), lever.getBottom(), false);
    g.setGradientFill (tab);
    g.fillRoundedRectangle (lever, 1.5f);
    g.setColour (Colour (0xff3a3a38));
    g.drawRoundedRectangle (lever, 1.5f, 0.6f);
    for (int i = 0; i < 3; ++i)
        g.drawHorizontalLine ((int) lever.getY() + 3 + 2 * i, lever.getX() + 1.5f, lever.getRight() - 1.5f);

    canvas.g.reset();
    return canvas.image;
}

//==============================================================================
/** The application icon: a Korvanta knob on the panel's paint, drawn straight at each
    pixel size from the same geometry in 256 units (no resampling), with a 4 x 4 grid
    of samples per pixel. */
Image drawIcon (int size)
{
    constexpr int grid = 4;
    constexpr float units = 256.0f;
    const Point<float> knob (128.0f, 138.0f);
    const auto pointerAngle = degreesToRadians (45.0f);
    const Point<float> lamp (38.0f, 38.0f);

    const auto shade = [&] (float x, float y) -> Rgba
    {
        // The rounded square of painted steel with a lighter rim.
        const auto qx = std::max (std::abs (x - 128.0f) - (120.0f - 44.0f), 0.0f);
        const auto qy = std::max (std::abs (y - 128.0f) - (120.0f - 44.0f), 0.0f);
        const auto edge = std::sqrt (qx * qx + qy * qy) - 44.0f;
        if (edge > 0.0f)
            return { 0, 0, 0, 0 };

        const auto paint = paintTop.interpolatedWith (paintBottom, clamp01 ((y - 8.0f) / 240.0f));
        Rgba colour { paint.getFloatRed(), paint.getFloatGreen(), paint.getFloatBlue(), 1.0f };
        if (edge > -5.0f)
            colour = over ({ 0.42f, 0.42f, 0.44f, 1.0f }, colour);

        const auto dx = x - knob.x, dy = y - knob.y;
        const auto r = std::sqrt (dx * dx + dy * dy);
        const auto theta = std::atan2 (dx, -dy); // 0 at twelve o'clock, clockwise

        // Cream scale ticks round the knob.
        for (int i = 0; i < 7; ++i)
        {
            const auto a = degreesToRadians (-135.0f + 45.0f * (float) i);
            const auto along = dx * std::sin (a) - dy * std::cos (a);
            const auto across = dx * std::cos (a) + dy * std::sin (a);
            if (along > 92.0f && along < 108.0f && std::abs (across) < 4.0f)
                colour = { 0.91f, 0.886f, 0.81f, 1.0f };
        }

        // Drop shadow, light from the top left.
        const auto sx = dx - 4.0f, sy = dy - 7.0f;
        colour = over ({ 0, 0, 0, 0.6f * (1.0f - smoothStep (78.0f, 92.0f, std::sqrt (sx * sx + sy * sy))) }, colour);

        if (r < 86.0f)
        {
            const auto facing = std::cos (theta + MathConstants<float>::pi * 0.25f);
            float v;
            if (r > 74.0f)
                v = 0.10f + 0.08f * (0.5f + 0.5f * facing); // black skirt
            else if (r > 68.0f)
                v = 0.5f + 0.32f * facing; // polished chamfer
            else
                v = 0.38f + 0.2f * std::pow (std::abs (facing), 6.0f) - 0.05f * (dy / 68.0f); // spun face
            colour = { v, v * 1.005f, v * 1.02f, 1.0f };

            // The white pointer.
            const auto along = dx * std::sin (pointerAngle) - dy * std::cos (pointerAngle);
            const auto across = dx * std::cos (pointerAngle) + dy * std::sin (pointerAngle);
            const auto past = std::max ({ 26.0f - along, along - 60.0f, 0.0f });
            if (std::sqrt (past * past + across * across) < 6.0f)
                colour = { 1.0f, 1.0f, 1.0f, 1.0f };
        }

        // The red lamp, glowing.
        const auto lampDistance = lamp.getDistanceFrom ({ x, y });
        colour = over ({ lampRed.getFloatRed(), lampRed.getFloatGreen(), lampRed.getFloatBlue(), 0.45f * (1.0f - smoothStep (9.0f, 20.0f, lampDistance)) }, colour);
        if (lampDistance < 10.0f)
            colour = over ({ 1.0f, 0.45f + 0.4f * (1.0f - lampDistance / 10.0f), 0.35f, 1.0f }, colour);

        return colour;
    };

    return supersample (size, size, units / (float) size, grid, shade);
}

/** The icon's sizes, as PNG files (korvanta-N.png) and one Windows icon file that
    holds them all as PNG entries (korvanta.ico). */
bool writeIcons (const File& folder)
{
    folder.createDirectory();
    const int sizes[] = { 16, 24, 32, 48, 64, 128, 256 };
    auto ok = true;
    std::vector<MemoryBlock> pngs;

    for (const auto size : sizes)
    {
        const auto file = folder.getChildFile ("korvanta-" + String (size) + ".png");
        ok = writePng (drawIcon (size), file) && ok;
        pngs.emplace_back();
        ok = file.loadFileAsData (pngs.back()) && ok;
    }

    // ICONDIR, one ICONDIRENTRY per size, then the PNG data (little-endian throughout).
    MemoryOutputStream ico;
    ico.writeShort (0);
    ico.writeShort (1);
    ico.writeShort ((short) pngs.size());
    auto offset = 6 + 16 * (int) pngs.size();

    for (size_t i = 0; i < pngs.size(); ++i)
    {
        const auto size = sizes[i];
        ico.writeByte ((char) (size >= 256 ? 0 : size));
        ico.writeByte ((char) (size >= 256 ? 0 : size));
        ico.writeByte (0);
        ico.writeByte (0);
        ico.writeShort (1);
        ico.writeShort (32);
        ico.writeInt ((int) pngs[i].getSize());
        ico.writeInt (offset);
        offset += (int) pngs[i].getSize();
    }

    for (const auto& png : pngs)
        ico.write (png.getData(), png.getSize());

    const auto icoFile = folder.getChildFile ("korvanta.ico");
    if (! icoFile.replaceWithData (ico.getData(), ico.getDataSize()))
    {
        std::cerr << "Cannot write " << icoFile.getFullPathName() << std::endl;
        return false;
    }

    std::cout << icoFile.getFullPathName() << std::endl;
    return ok;
}

/** The picture on the Windows installer's first and last pages, at the size NSIS shows
    it (164 x 314): the icon's knob on the panel's brushed paint, with the name and
    what it is in the panel's legends. */
Image drawInstallerPicture()
{
    Image image (Image::ARGB, 164, 314, true, SoftwareImageType());
    paintFaceplate (image, 1);
    Graphics g (image);

    for (const auto x : { 12.0f, 152.0f })
        for (const auto y : { 12.0f, 302.0f })
            drawScrew (g, { x, y });

    g.drawImageAt (drawIcon (128), 18, 44);

    drawGroove (g, { 24.0f, 196.0f, 140.0f, 196.0f });
    drawText (g, "KORVANTA", { 0.0f, 204.0f, 164.0f, 30.0f }, makeFont (fonts.condensedBold, 26.0f), legend);
    drawText (g, "VINTAGE MULTIBAND", { 0.0f, 238.0f, 164.0f, 14.0f }, makeFont (fonts.condensed, 11.5f), legendDim);
    drawText (g, "COMPRESSOR", { 0.0f, 252.0f, 164.0f, 14.0f }, makeFont (fonts.condensed, 11.5f), legendDim);
    drawGroove (g, { 24.0f, 274.0f, 140.0f, 274.0f });
    drawText (g, "VKTaudio", { 0.0f, 280.0f, 164.0f, 14.0f }, makeFont (fonts.sans, 10.0f), legendDim);
    return image;
}

/** Writes an opaque picture as a 24-bit Windows bitmap (the format NSIS takes for its
    pages' pictures): rows from the bottom up, each padded to four bytes. */
bool writeBmp (const Image& image, const File& file)
{
    const auto width = image.getWidth(), height = image.getHeight();
    const auto rowBytes = (width * 3 + 3) & ~3;
    const Image::BitmapData pixels (image, Image::BitmapData::readOnly);
    MemoryOutputStream bmp;

    bmp.write ("BM", 2);
    bmp.writeInt (54 + rowBytes * height); // file size
    bmp.writeInt (0);
    bmp.writeInt (54); // where the pixels start
    bmp.writeInt (40); // BITMAPINFOHEADER
    bmp.writeInt (width);
    bmp.writeInt (height);
    bmp.writeShort (1);
    bmp.writeShort (24);
    bmp.writeInt (0); // no compression
    bmp.writeInt (rowBytes * height);
    bmp.writeInt (2835); // 72 dots per inch
    bmp.writeInt (2835);
    bmp.writeInt (0);
    bmp.writeInt (0);

    for (int y = height - 1; y >= 0; --y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            bmp.writeByte ((char) c.getBlue());
            bmp.writeByte ((char) c.getGreen());
            bmp.writeByte ((char) c.getRed());
        }
        for (int pad = width * 3; pad < rowBytes; ++pad)
            bmp.writeByte (0);
    }

    if (! file.replaceWithData (bmp.getData(), bmp.getDataSize()))
    {
        std::cerr << "Cannot write " << file.getFullPathName() << std::endl;
        return false;
    }

    std::cout << file.getFullPathName() << " (" << width << " x " << height << ")" << std::endl;
    return true;
}

Image copyOf (const Image& source, Rectangle<int> points, int scale)
{
    const auto area = points * scale;
    Image image (Image::ARGB, area.getWidth(), area.getHeight(), true, SoftwareImageType());
    Graphics g (image);
    g.drawImageAt (source, -area.getX(), -area.getY());
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    const auto option = String (argc > 1 ? argv[1] : "");
    if (argc < 2 || ((option == "--icons" || option == "--installer") && argc != 3))
    {
        std::cerr << "usage: korvanta-draw-pictures <picture folder> [preview.png]\n"
                     "       korvanta-draw-pictures --icons <icon folder>\n"
                     "       korvanta-draw-pictures --installer <Windows installer folder>"
                  << std::endl;
        return 2;
    }

    if (option == "--icons")
        return writeIcons (File::getCurrentWorkingDirectory().getChildFile (argv[2])) ? 0 : 1;

    fonts.sans = loadTypeface ("DejaVuSans.ttf");
    fonts.sansBold = loadTypeface ("DejaVuSans-Bold.ttf");
    fonts.condensed = loadTypeface ("DejaVuSansCondensed.ttf");
    fonts.condensedBold = loadTypeface ("DejaVuSansCondensed-Bold.ttf");
    if (fonts.sans == nullptr || fonts.sansBold == nullptr || fonts.condensed == nullptr || fonts.condensedBold == nullptr)
        return 1;

    if (option == "--installer")
        return writeBmp (drawInstallerPicture(), File::getCurrentWorkingDirectory().getChildFile (argv[2]).getChildFile ("welcome.bmp")) ? 0 : 1;

    const File folder = File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    Lights allLit;
    allLit.drive = allLit.engaged = true;
    allLit.solo[0] = allLit.solo[1] = allLit.solo[2] = true;

    struct Lit
    {
        const char* name;
        Rectangle<int> bounds;
    };
    const Lit litPictures[] = { { "driveGlow", driveGlowBounds }, { "engagedSwitch", engagedBounds }, { "soloOnTreble", soloBounds[0] }, { "soloOnMiddle", soloBounds[1] }, { "soloOnBass", soloBounds[2] } };

    auto ok = true;
    Image panel, litPanel;

    for (const int scale : { 1, 2 })
    {
        const String suffix = scale == 1 ? ".png" : "_2x.png";
        const auto write = [&] (const Image& image, const char* name)
        {
            // ARGB images make the writer emit colour type 6, even for the opaque pictures.
            jassert (image.getFormat() == Image::ARGB);
            ok = writePng (image, folder.getChildFile (name + suffix)) && ok;
        };

        const auto unlit = drawPanel ({}, scale);
        const auto lit = drawPanel (allLit, scale);
        write (unlit, "panelBackground");
        for (const auto& picture : litPictures)
            write (copyOf (lit, picture.bounds, scale), picture.name);

        write (drawKnobBody (scale), "knobBody");
        write (drawKnobPointer (scale), "knobPointer");
        write (drawScreenGlass (scale), "screenGlass");
        write (drawMicroSwitch (false, scale), "microSwitchOff");
        write (drawMicroSwitch (true, scale), "microSwitchOn");

        if (scale == 1)
        {
            panel = unlit;
            litPanel = lit;
        }
    }

    if (argc > 2)
    {
        // The panel with every lit picture faded in halfway, for the README.
        auto preview = panel.createCopy();
        {
            Graphics g (preview);
            g.setOpacity (0.5f);
            for (const auto& lit : litPictures)
                g.drawImageAt (copyOf (litPanel, lit.bounds, 1), lit.bounds.getX(), lit.bounds.getY());
        }
        ok = writePng (preview, File::getCurrentWorkingDirectory().getChildFile (argv[2])) && ok;
    }

    return ok ? 0 : 1;
}
