// The eleven embedded pictures: PNG format, sizes, alpha rules and how the lit
// pictures line up with the unlit panel; and their 2x drawings for HiDPI screens.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <KorvantaPictures.h>

#include <cmath>

namespace
{
// Alpha rules that checkAlpha applies to every pixel of a picture; each picture in the table names
// the one it must keep.
enum class Alpha
{
    // Every pixel has alpha 255.
    opaque,
    // Fully opaque inside 0.55 of the half-width from the centre, fully transparent beyond the
    // circle, anything in between for the soft edge.
    roundBody,
    // Transparent everywhere except a thin vertical strip above the centre.
    pointerLine,
    // Every pixel partly transparent, with alpha from 1 to 41, so the glass never hides the screen
    // fully nor vanishes.
    glass,
    // The three outermost columns on each side (in 1x pixels) are fully transparent; the rest may
    // hold anything.
    microSwitch
};

// One embedded picture: its PNG bytes and their count, the size it must decode to, its alpha rule,
// and the same for its 2x drawing.
struct Picture
{
    const char* name;
    const char* data;
    // Byte count of data, passed on to the PNG reader and the decoder.
    int size;
    int width;
    int height;
    Alpha alpha;
    // Its width and height are checked to be exactly twice width and height.
    const char* sharpData; // the 2x drawing
    int sharpSize;
};

// Each picture with its 1x pixel size; the 2x sizes are derived from these in the second test.
const Picture pictures[] = {
    { "panelBackground", KorvantaPictures::panelBackground_png, KorvantaPictures::panelBackground_pngSize, 1214, 334, Alpha::opaque, KorvantaPictures::panelBackground_2x_png, KorvantaPictures::panelBackground_2x_pngSize },
    { "driveGlow", KorvantaPictures::driveGlow_png, KorvantaPictures::driveGlow_pngSize, 50, 95, Alpha::opaque, KorvantaPictures::driveGlow_2x_png, KorvantaPictures::driveGlow_2x_pngSize },
    { "engagedSwitch", KorvantaPictures::engagedSwitch_png, KorvantaPictures::engagedSwitch_pngSize, 69, 41, Alpha::opaque, KorvantaPictures::engagedSwitch_2x_png, KorvantaPictures::engagedSwitch_2x_pngSize },
    { "soloOnTreble", KorvantaPictures::soloOnTreble_png, KorvantaPictures::soloOnTreble_pngSize, 24, 24, Alpha::opaque, KorvantaPictures::soloOnTreble_2x_png, KorvantaPictures::soloOnTreble_2x_pngSize },
    { "soloOnMiddle", KorvantaPictures::soloOnMiddle_png, KorvantaPictures::soloOnMiddle_pngSize, 24, 24, Alpha::opaque, KorvantaPictures::soloOnMiddle_2x_png, KorvantaPictures::soloOnMiddle_2x_pngSize },
    { "soloOnBass", KorvantaPictures::soloOnBass_png, KorvantaPictures::soloOnBass_pngSize, 24, 24, Alpha::opaque, KorvantaPictures::soloOnBass_2x_png, KorvantaPictures::soloOnBass_2x_pngSize },
    { "knobBody", KorvantaPictures::knobBody_png, KorvantaPictures::knobBody_pngSize, 200, 200, Alpha::roundBody, KorvantaPictures::knobBody_2x_png, KorvantaPictures::knobBody_2x_pngSize },
    { "knobPointer", KorvantaPictures::knobPointer_png, KorvantaPictures::knobPointer_pngSize, 200, 200, Alpha::pointerLine, KorvantaPictures::knobPointer_2x_png, KorvantaPictures::knobPointer_2x_pngSize },
    { "screenGlass", KorvantaPictures::screenGlass_png, KorvantaPictures::screenGlass_pngSize, 409, 296, Alpha::glass, KorvantaPictures::screenGlass_2x_png, KorvantaPictures::screenGlass_2x_pngSize },
    { "microSwitchOff", KorvantaPictures::microSwitchOff_png, KorvantaPictures::microSwitchOff_pngSize, 32, 32, Alpha::microSwitch, KorvantaPictures::microSwitchOff_2x_png, KorvantaPictures::microSwitchOff_2x_pngSize },
    { "microSwitchOn", KorvantaPictures::microSwitchOn_png, KorvantaPictures::microSwitchOn_pngSize, 32, 32, Alpha::microSwitch, KorvantaPictures::microSwitchOn_2x_png, KorvantaPictures::microSwitchOn_2x_pngSize },
};

// Decodes PNG bytes into a JUCE image; an invalid image comes back if the bytes cannot be read,
// which the tests check with isValid.
juce::Image decode (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// PNG stores its lengths and sizes as 4-byte big-endian integers; reads one at p.
uint32_t bigEndian32 (const uint8_t* p)
{
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3];
}

// What readPngHeader finds; the -1 and zero defaults stay when the file does not start with the
// signature and an IHDR chunk, so every check on them then fails.
struct PngHeader
{
    uint32_t width = 0, height = 0;
    int bitDepth = -1, colourType = -1, interlace = -1;
    // IDAT chunks counted, since image data may be split over several.
    int idatChunks = 0;
    // Set if any chunk of an animated PNG (acTL, fcTL or fdAT) appears.
    bool animated = false;
    // True only if the last chunk walked is IEND and it ends exactly at the last byte, so trailing
    // bytes or a truncated file leave it false.
    bool endsWithIend = false;
};

/** Walks the chunks of a PNG file without decoding it. */
PngHeader readPngHeader (const char* data, int size)
{
    PngHeader header;
    const auto* bytes = reinterpret_cast<const uint8_t*> (data);
    const uint8_t signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

    // 33 bytes is the 8-byte signature plus the whole IHDR chunk (4 length, 4 type, 13 data, 4
    // CRC); IHDR must be the first chunk, its type at offset 12.
    if (size < 33 || std::memcmp (bytes, signature, sizeof (signature)) != 0 || std::memcmp (bytes + 12, "IHDR", 4) != 0)
        return header;

    // IHDR data starts at offset 16: width, height, then bit depth at 24, colour type at 25 and
    // interlace method at 28.
    header.width = bigEndian32 (bytes + 16);
    header.height = bigEndian32 (bytes + 20);
    header.bitDepth = bytes[24];
    header.colourType = bytes[25];
    header.interlace = bytes[28];

    // Chunks start after the signature; each is a 4-byte length, a 4-byte type, its data and a
    // 4-byte CRC, hence the 12 added to length. The loop stops when fewer than 12 bytes remain.
    for (size_t pos = 8; pos + 12 <= (size_t) size;)
    {
        const auto length = bigEndian32 (bytes + pos);
        const auto type = std::string (reinterpret_cast<const char*> (bytes + pos + 4), 4);
        header.idatChunks += type == "IDAT" ? 1 : 0;
        header.animated = header.animated || type == "acTL" || type == "fcTL" || type == "fdAT";
        pos += 12 + (size_t) length;
        // Overwritten on every chunk, so only the final chunk decides it.
        header.endsWithIend = type == "IEND" && pos == (size_t) size;
    }

    return header;
}

/** Checks every pixel's alpha against the picture's rule; returns the first offending pixel, if any. */
juce::String checkAlpha (const juce::Image& image, Alpha rule)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // Half the width, used as the centre on both axes and as the unit radius; the pictures judged
    // by radius are square (200 by 200).
    const auto centre = (float) image.getWidth() * 0.5f;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            const auto a = c.getAlpha();
            // Measured from the pixel's centre: in a 200-wide picture pixel (0, 0) gives dx = dy =
            // -99.5 and radius 1.407, so roundBody demands alpha 0 there; pixel (99, 0) gives
            // radius 0.995 and any alpha.
            const auto dx = (float) x + 0.5f - centre;
            const auto dy = (float) y + 0.5f - centre;
            const auto radius = std::sqrt (dx * dx + dy * dy) / centre;
            bool ok = true;

            switch (rule)
            {
                case Alpha::opaque: ok = a == 255; break;
                // A round knob: solid in the middle, nothing beyond its circle.
                case Alpha::roundBody: ok = radius < 0.55f ? a == 255 : (radius > 1.0f ? a == 0 : true); break;
                // Only a short line at twelve o'clock, from about 0.3 to 0.67 of the radius.
                case Alpha::pointerLine: ok = a == 0 || (std::abs (dx) < 0.06f * centre && dy < -0.26f * centre && dy > -0.71f * centre); break;
                case Alpha::glass: ok = a > 0 && a <= 41; break;
                case Alpha::microSwitch:
                {
                    // Scales x to the 32-pixel 1x grid so the same rule holds for the 64-wide 2x
                    // drawing: x = 6 there gives column 3, the first allowed to be opaque.
                    const auto column = x * 32 / image.getWidth(); // in 1x pixels
                    ok = (column > 2 && column < 29) || a == 0;
                    break;
                }
            }

            if (! ok)
                return "pixel " + juce::String (x) + ", " + juce::String (y) + " has alpha " + juce::String (a);
        }
    }

    // An empty string means every pixel passed, which the tests compare against.
    return {};
}

// Checks the raw file first and then the decoded image, so a file that decodes but is interlaced,
// animated or not 8-bit RGBA still fails.
TEST (Pictures, EachIsASingleFrameRgbaPngOfItsSizeWithItsAlpha)
{
    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.name);
        const auto header = readPngHeader (p.data, p.size);
        EXPECT_EQ (header.width, (uint32_t) p.width);
        EXPECT_EQ (header.height, (uint32_t) p.height);
        EXPECT_EQ (header.bitDepth, 8);
        // Colour type 6 is truecolour with alpha in the PNG standard; interlace 0 means no
        // interlacing.
        EXPECT_EQ (header.colourType, 6);
        EXPECT_EQ (header.interlace, 0);
        EXPECT_GE (header.idatChunks, 1);
        EXPECT_FALSE (header.animated);
        EXPECT_TRUE (header.endsWithIend);

        const auto image = decode (p.data, p.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), p.width);
        EXPECT_EQ (image.getHeight(), p.height);
        EXPECT_EQ (checkAlpha (image, p.alpha), juce::String());
    }
}

/** Each 2 x 2 block averaged (on premultiplied colour), giving the picture at half the size. */
juce::Image halved (const juce::Image& image)
{
    // Half size in each direction, cleared to transparent so blocks with no alpha stay all zero.
    juce::Image out (juce::Image::ARGB, image.getWidth() / 2, image.getHeight() / 2, true, juce::SoftwareImageType());
    const juce::Image::BitmapData in (image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData half (out, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < out.getHeight(); ++y)
        for (int x = 0; x < out.getWidth(); ++x)
        {
            float sum[4] = {};
            for (int i = 0; i < 4; ++i)
            {
                // i runs over the block's four pixels: bit 0 picks the column, bit 1 the row.
                const auto c = in.getPixelColour (2 * x + (i & 1), 2 * y + (i >> 1));
                const auto a = c.getFloatAlpha();
                sum[0] += c.getFloatRed() * a;
                sum[1] += c.getFloatGreen() * a;
                sum[2] += c.getFloatBlue() * a;
                sum[3] += a;
            }
            const auto alpha = sum[3] / 4.0f;
            // Skips fully transparent blocks, which would divide by zero below; colour is the
            // alpha-weighted mean, so transparent pixels lend no colour to the edge.
            if (alpha > 0.0f)
                half.setPixelColour (x, y, juce::Colour::fromFloatRGBA (sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3], alpha));
        }

    return out;
}

/** Mean difference (0 to 255) per channel of b moved right by dx against a, colour weighted by alpha. */
double meanDifference (const juce::Image& a, const juce::Image& b, int dx)
{
    // Starting x at dx compares pixel x of a with pixel x - dx of b; the columns without a partner
    // are left out and out of the mean's count.
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    auto sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = dx; x < a.getWidth(); ++x)
        {
            const auto c = pa.getPixelColour (x, y), d = pb.getPixelColour (x - dx, y);
            // Alpha differs in full; each colour difference counts only as much as a's pixel is
            // opaque, so colour under transparent pixels does not matter.
            sum += std::abs (c.getAlpha() - d.getAlpha()) + (std::abs (c.getRed() - d.getRed()) + std::abs (c.getGreen() - d.getGreen()) + std::abs (c.getBlue() - d.getBlue())) * (c.getAlpha() / 255.0);
        }
    // Dividing by four channels and the compared pixel count gives 0 to 255 per channel.
    return sum / (4.0 * (a.getWidth() - dx) * a.getHeight());
}

// The 2x drawings get the same format and alpha checks but not the IDAT and IEND ones; their
// geometry is then checked against the 1x pictures.
TEST (Pictures, EachHasA2xDrawingOfTheSameGeometryAtTwiceItsSize)
{
    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.name);
        const auto header = readPngHeader (p.sharpData, p.sharpSize);
        EXPECT_EQ (header.width, (uint32_t) (2 * p.width));
        EXPECT_EQ (header.height, (uint32_t) (2 * p.height));
        EXPECT_EQ (header.bitDepth, 8);
        EXPECT_EQ (header.colourType, 6);
        EXPECT_EQ (header.interlace, 0);
        EXPECT_FALSE (header.animated);

        const auto sharp = decode (p.sharpData, p.sharpSize);
        ASSERT_TRUE (sharp.isValid());
        EXPECT_EQ (checkAlpha (sharp, p.alpha), juce::String());

        // Averaged down to 1x it is the 1x picture up to anti-aliasing, and far closer
        // to it than to the 1x picture moved by one pixel: nothing moved.
        const auto small = halved (sharp);
        const auto aligned = meanDifference (decode (p.data, p.size), small, 0);
        EXPECT_LT (aligned, 3.0);
        // A one-pixel shift must at least double the difference, so an offset or scaled 2x drawing
        // that happens to blur close to the 1x picture still fails.
        EXPECT_LT (2.0 * aligned, meanDifference (decode (p.data, p.size), small, 1));
    }
}

TEST (Pictures, PointerIsAWhiteLineFromAboutAThirdToTwoThirdsOfTheRadius)
{
    const auto pointer = decode (KorvantaPictures::knobPointer_png, KorvantaPictures::knobPointer_pngSize);
    ASSERT_TRUE (pointer.isValid());

    // Along the vertical through the centre, the solid part of the line.
    int top = -1, bottom = -1;
    // Only the upper half is walked, since the pointer sits above the centre.
    for (int y = 0; y < 100; ++y)
    {
        // Columns 99 and 100 are the two either side of the centre line of the 200-wide picture.
        for (int x : { 99, 100 })
        {
            const auto c = pointer.getPixelAt (x, y);
            if (c.getAlpha() == 255)
            {
                EXPECT_EQ (c.getARGB(), 0xffffffffu) << x << ", " << y;
                // top keeps the first opaque row met, bottom the last.
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
    }

    // Distance from the centre as a fraction of the 100-pixel radius: top = 33 gives 0.67.
    EXPECT_NEAR ((100.0f - (float) top) / 100.0f, 0.67f, 0.04f);
    // bottom + 1 is the lower edge of the last opaque row: bottom = 69 gives (100 - 70) / 100 =
    // 0.3.
    EXPECT_NEAR ((100.0f - (float) (bottom + 1)) / 100.0f, 0.3f, 0.04f);
}

TEST (Pictures, KnobBodyCarriesElevenTicksEvery27Degrees)
{
    const auto body = decode (KorvantaPictures::knobBody_png, KorvantaPictures::knobBody_pngSize);
    ASSERT_TRUE (body.isValid());

    // Walk round the ring beyond the body's edge and find where the painted marks are.
    std::vector<float> marks;
    bool inMark = false;
    float markStart = 0.0f;
    // Steps of 0.1 degree cover the full turn from -180 to +180, at 86 of the 100-pixel radius.
    for (int step = 0; step <= 3600; ++step)
    {
        const auto degrees = -180.0f + (float) step * 0.1f;
        const auto a = juce::degreesToRadians (degrees);
        // Angle 0 is twelve o'clock and positive angles turn clockwise; subtracting 0.5 turns the
        // centred coordinate into a pixel index.
        const auto x = juce::roundToInt (100.0f + 86.0f * std::sin (a) - 0.5f);
        const auto y = juce::roundToInt (100.0f - 86.0f * std::cos (a) - 0.5f);
        const auto c = body.getPixelAt (x, y);
        const auto painted = c.getAlpha() > 200 && c.getBrightness() > 0.6f;

        if (painted && ! inMark)
            markStart = degrees;
        // A mark ends at the first unpainted step, and its angle is the middle of its start and
        // that step; a mark still painted at the last step is never recorded.
        if (! painted && inMark)
            marks.push_back ((markStart + degrees) * 0.5f);
        inMark = painted;
    }

    ASSERT_EQ (marks.size(), 11u);
    for (size_t i = 0; i < marks.size(); ++i)
        EXPECT_NEAR (marks[i], -135.0f + 27.0f * (float) i, 1.5f) << "tick " << i;
}

TEST (Pictures, MicroSwitchPicturesDifferOnlyInTheLever)
{
    const auto off = decode (KorvantaPictures::microSwitchOff_png, KorvantaPictures::microSwitchOff_pngSize);
    const auto on = decode (KorvantaPictures::microSwitchOn_png, KorvantaPictures::microSwitchOn_pngSize);
    ASSERT_TRUE (off.isValid() && on.isValid());

    // The lever travels in the upper and lower halves of its slot; the mounting round it stays put.
    int differing = 0;
    juce::Rectangle<int> changed;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (off.getPixelAt (x, y) != on.getPixelAt (x, y))
                changed = differing++ == 0 ? juce::Rectangle<int> (x, y, 1, 1) : changed.getUnion ({ x, y, 1, 1 });

    EXPECT_GT (differing, 40);
    // getRight is exclusive, so all changes lie in columns 8 to 23.
    EXPECT_GE (changed.getX(), 8);
    EXPECT_LE (changed.getRight(), 24);
}

struct LitPicture
{
    const char* name;
    const char* data;
    int size;
    // Where the picture sits on the 1x panel; its size matches the picture's own.
    juce::Rectangle<int> bounds;
};

TEST (Pictures, LitPicturesLineUpWithTheUnlitPanel)
{
    const LitPicture lit[] = {
        { "driveGlow", KorvantaPictures::driveGlow_png, KorvantaPictures::driveGlow_pngSize, { 554, 120, 50, 95 } },
        { "engagedSwitch", KorvantaPictures::engagedSwitch_png, KorvantaPictures::engagedSwitch_pngSize, { 99, 292, 69, 41 } },
        { "soloOnTreble", KorvantaPictures::soloOnTreble_png, KorvantaPictures::soloOnTreble_pngSize, { 67, 76, 24, 24 } },
        { "soloOnMiddle", KorvantaPictures::soloOnMiddle_png, KorvantaPictures::soloOnMiddle_pngSize, { 67, 156, 24, 24 } },
        { "soloOnBass", KorvantaPictures::soloOnBass_png, KorvantaPictures::soloOnBass_pngSize, { 67, 236, 24, 24 } },
    };
    constexpr int tolerance = 3;

    const auto panel = decode (KorvantaPictures::panelBackground_png, KorvantaPictures::panelBackground_pngSize);
    ASSERT_TRUE (panel.isValid());

    for (const auto& l : lit)
    {
        SCOPED_TRACE (l.name);
        const auto picture = decode (l.data, l.size);
        ASSERT_TRUE (picture.isValid());

        int worstBorder = 0, brightestInside = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
        {
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                const auto a = picture.getPixelAt (x, y);
                const auto b = panel.getPixelAt (l.bounds.getX() + x, l.bounds.getY() + y);
                // The largest of the three colour channel differences; alpha is not compared,
                // since both pictures are opaque.
                const auto difference = std::max ({ std::abs (a.getRed() - b.getRed()),
                                                    std::abs (a.getGreen() - b.getGreen()),
                                                    std::abs (a.getBlue() - b.getBlue()) });
                const auto onBorder = x == 0 || y == 0 || x == picture.getWidth() - 1 || y == picture.getHeight() - 1;
                (onBorder ? worstBorder : brightestInside) = std::max (onBorder ? worstBorder : brightestInside, difference);
            }
        }

        // The edge matches the plate; inside, the light is plainly visible.
        EXPECT_LE (worstBorder, tolerance);
        // At least one inside pixel differs by 80 in some channel, so the lit picture is not just
        // a copy of the panel.
        EXPECT_GE (brightestInside, 80);
    }
}

TEST (Pictures, ScreenWindowOnThePanelIsBlack)
{
    const auto panel = decode (KorvantaPictures::panelBackground_png, KorvantaPictures::panelBackground_pngSize);
    ASSERT_TRUE (panel.isValid());
    // The same size as screenGlass; every pixel of it on the panel must be opaque black.
    const juce::Rectangle<int> window (626, 19, 409, 296);

    for (int y = window.getY(); y < window.getBottom(); ++y)
        for (int x = window.getX(); x < window.getRight(); ++x)
            ASSERT_EQ (panel.getPixelAt (x, y).getARGB(), 0xff000000u) << x << ", " << y;
}
} // namespace
