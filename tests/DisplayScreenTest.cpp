// The display screen rendered by JUCE's software renderer, without a display,
// over a real processor driven directly.
#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"
#include "editor/DisplayScreen.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
// All images here use this size, and the constructor sizes the screen to match. That lets screen
// renders and reference drawings be compared pixel by pixel at the same coordinates.
constexpr int kWidth = 409, kHeight = 296; // the screen's size on the panel
constexpr int kBlockSize = 512;

// Listed in the order the glass click steps through the pages, wrapping from drive back to off, as
// the first test checks.
enum Page
{
    off = 0,
    graph,
    compression,
    drive
};

// Indices passed to processor.parameter(); each band's threshold and ratio sit next to each other,
// and the bands are six indices apart.
enum Param
{
    bassThreshold = 5,
    bassRatio = 6,
    midThreshold = 11,
    midRatio = 12,
    trebleThreshold = 17,
    trebleRatio = 18,
    driveParam = 20
};

// Exact zero in all three channels, ignoring alpha. Every render starts from an opaque black fill,
// so this separates untouched background from anything drawn.
bool isBlack (juce::Colour c)
{
    return c.getRed() == 0 && c.getGreen() == 0 && c.getBlue() == 0;
}

// Loose bounds for classing curve colours. Red needs green below 40 and yellow needs green above
// 80, so no pixel counts as both.
bool isRed (juce::Colour c)
{
    return c.getRed() > 80 && c.getGreen() < 40 && c.getBlue() < 40;
}
bool isYellow (juce::Colour c)
{
    return c.getRed() > 80 && c.getGreen() > 80 && std::abs (c.getRed() - c.getGreen()) < 30 && c.getBlue() < 40;
}
bool isBlue (juce::Colour c)
{
    return c.getBlue() > 80 && c.getRed() < 40 && c.getGreen() < 40;
}

// Calls match once per pixel, 409 × 296 = 121064 calls per image at the screen size.
int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& match)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += match (image.getPixelAt (x, y)) ? 1 : 0;

    return count;
}

/** The panel's black screen window with one white text drawn as the screen should draw it. */
juce::Image referenceText (const juce::String& text, float height, float opacity,
                           juce::Rectangle<int> area, juce::Justification justification)
{
    // Starts from the same opaque black as render(), so a comparison shows differences only where
    // the text is drawn differently.
    juce::Image image (juce::Image::ARGB, kWidth, kHeight, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.setOpacity (opacity);
    g.setFont (juce::Font (height));
    g.drawText (text, area, justification, true);
    return image;
}

/** Pixels inside the area that differ, skipping the given columns. */
int countDifferences (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area,
                      std::vector<int> skippedColumns = {})
{
    // Compares exact colours, antialiased edges included, so the reference must use the same font
    // height, opacity, area and justification as the screen.
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (std::find (skippedColumns.begin(), skippedColumns.end(), x) == skippedColumns.end())
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return count;
}

int countNonBlack (const juce::Image& image, juce::Rectangle<int> area)
{
    // Used to check that a reference really drew something, so that a zero-difference comparison
    // is not passed by two blank areas.
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += isBlack (image.getPixelAt (x, y)) ? 0 : 1;

    return count;
}

// The processor is declared before the screen because members are built in declaration order and
// the screen takes the processor's address. The fixed seed makes the noise, and so the drawn
// history, repeat from run to run.
struct ScreenTest : ::testing::Test
{
    KorvantaAudioProcessor processor;
    DisplayScreen screen { &processor };
    juce::Random random { 1234 };

    ScreenTest() { screen.setSize (kWidth, kHeight); }

    // Looks up the glass at child index 0; the dynamic_cast gives null if that child is not a
    // Button, which the first test asserts against.
    juce::Button* glassButton() { return dynamic_cast<juce::Button*> (screen.getChildComponent (0)); }

    // Calls buttonClicked directly, with no message loop. Any page is reached within four clicks
    // because the pages wrap around.
    void showPage (int page)
    {
        while (screen.getCurrentPage() != page)
            screen.buttonClicked (glassButton());
    }

    // Calls the screen's own paint on a software image, so no display or native window is needed
    // and child components such as the glass are not painted.
    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, screen.getWidth(), screen.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black); // the panel's screen window under the screen
        screen.paint (g);
        return image;
    }

    // Until this runs the processor is unprepared, which the compression page treats as having
    // nothing to draw.
    void prepare() { processor.prepareToPlay (44100.0, kBlockSize); }

    /** Blocks of noise at random loudness, each one meter record. */
    void processBlocks (int count)
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), kBlockSize);
        juce::MidiBuffer midi;
        // A gain of 0 gives silent blocks and 1.0 loud ones. The random choice per block makes
        // neighbouring history columns differ, so shifts can be told apart.
        const float gains[] = { 0.0f, 0.02f, 0.2f, 1.0f };

        for (int i = 0; i < count; ++i)
        {
            const auto gain = gains[random.nextInt (4)];

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int s = 0; s < kBlockSize; ++s)
                    buffer.setSample (c, s, gain * (2.0f * random.nextFloat() - 1.0f));

            processor.processBlock (buffer, midi);
        }
    }
};

TEST_F (ScreenTest, ClicksStepThePagesAndStartOrStopTheRepaintTimer)
{
    auto* glass = glassButton();
    ASSERT_NE (glass, nullptr);
    EXPECT_EQ (glass->getName(), "new button");
    EXPECT_EQ (glass->getBounds(), screen.getLocalBounds());
    EXPECT_EQ (screen.getName(), "screen");

    // The nearly transparent glass takes clicks everywhere.
    screen.setVisible (true);
    // getComponentAt only finds components in a visible parent, hence setVisible first. Both
    // corners and the centre must land on the glass, so it covers the whole screen.
    for (auto point : { juce::Point<int> (0, 0), juce::Point<int> (kWidth - 1, kHeight - 1), juce::Point<int> (200, 150) })
        EXPECT_EQ (screen.getComponentAt (point), glass);

    EXPECT_EQ (screen.getCurrentPage(), off);
    EXPECT_FALSE (screen.isTimerRunning());

    for (auto expected : { graph, compression, drive, off, graph, compression })
    {
        glass->triggerClick();
        // triggerClick is delivered through the message queue, so the loop runs for 20 ms before
        // the page and timer are checked.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        EXPECT_EQ (screen.getCurrentPage(), expected);
        EXPECT_EQ (screen.isTimerRunning(), expected != off);
        if (expected != off)
        {
            EXPECT_EQ (screen.getTimerInterval(), 100);
        }
    }

    juce::TextButton otherButton;
    // A click reported for any other button leaves the page where it was, still compression after
    // the sequence above.
    screen.buttonClicked (&otherButton);
    EXPECT_EQ (screen.getCurrentPage(), compression);
}

TEST_F (ScreenTest, EveryPageHasItsTitleTopLeftAndTheHintAtTheBottom)
{
    // Threshold and ratio marks kept away from the texts.
    for (auto index : { bassThreshold, bassRatio, midThreshold, midRatio, trebleThreshold, trebleRatio })
        processor.parameter (index).setValue (0.5f);
    // Setting a parameter records it as last changed, which would draw the readout; -1 clears that
    // so only the title and hint are drawn.
    processor.setLastChangedParameter (-1);

    const struct
    {
        Page page;
        const char* title;
    } pages[] = { { off, "OFF" }, { graph, "GRAPH" }, { compression, "COMPRESSION" }, { drive, "DRIVE" } };

    const auto whole = juce::Rectangle<int> (0, 0, kWidth, kHeight);
    const auto titleArea = juce::Rectangle<int> (0, 0, kWidth / 2, 24);
    const auto hintArea = juce::Rectangle<int> (kWidth / 4, kHeight - 24, kWidth / 2, 24);
    // 409 × 0.5 truncates to column 204, which is left out of the hint comparison.
    const auto crossHairColumn = (int) (kWidth * 0.5f);

    const auto title = [&] (const char* text)
    { return referenceText (text, 16.0f, 1.0f, whole, juce::Justification::topLeft); };
    const auto hint = referenceText ("(click to change display mode)", 12.0f, 0.3f, whole, juce::Justification::centredBottom);
    // The reference hint must light more than 100 pixels, so zero differences proves the screen
    // drew the hint rather than left the area black.
    ASSERT_GT (countNonBlack (hint, hintArea), 100);

    for (const auto& p : pages)
    {
        SCOPED_TRACE (p.title);
        showPage (p.page);
        const auto image = render();
        const auto expectedTitle = title (p.title);

        ASSERT_GT (countNonBlack (expectedTitle, titleArea), 50);
        EXPECT_EQ (countDifferences (image, expectedTitle, titleArea), 0);
        EXPECT_EQ (countDifferences (image, hint, hintArea, { crossHairColumn }), 0);
    }
}

TEST_F (ScreenTest, ReadoutShowsTheLastChangedParameterTopRight)
{
    const auto readoutArea = juce::Rectangle<int> (kWidth / 2, 0, kWidth / 2, 12);

    processor.parameter (driveParam).setValue (0.5f);
    ASSERT_EQ (processor.getLastChangedParameter(), driveParam);

    // 0.5 on the drive parameter reads as 50 %. The reference is drawn into a 10-pixel-high strip
    // and compared within the 12 rows of the readout area.
    const auto expected = referenceText ("Drive: 50 %", 12.0f, 0.3f, { 0, 0, kWidth, 10 }, juce::Justification::topRight);
    ASSERT_GT (countNonBlack (expected, readoutArea), 20);

    auto image = render();
    EXPECT_EQ (countDifferences (image, expected, readoutArea), 0);

    // With no last-changed parameter the readout area stays fully black.
    processor.setLastChangedParameter (-1);
    image = render();
    EXPECT_EQ (countNonBlack (image, readoutArea), 0);
}

TEST_F (ScreenTest, SoloFlagsDecideWhichBandCurvesAreDrawn)
{
    // Thresholds and drive apart so the three curves separate.
    processor.parameter (bassThreshold).setValue (0.2f);
    processor.parameter (midThreshold).setValue (0.5f);
    processor.parameter (trebleThreshold).setValue (0.8f);
    for (auto index : { bassRatio, midRatio, trebleRatio })
        processor.parameter (index).setValue (0.9f);
    processor.parameter (driveParam).setValue (1.0f);
    processor.setLastChangedParameter (-1);

    const struct
    {
        Page page;
        bool prepared;
        bool solo[3]; // bass, mid, treble
        bool red, yellow, blue;
    } cases[] = {
        { drive, false, { false, false, false }, true, true, true },
        { drive, false, { false, true, false }, false, true, false },
        { drive, false, { true, false, true }, true, false, true },
        { compression, true, { false, false, false }, true, true, true },
        { compression, true, { false, true, false }, false, true, false },
        { compression, true, { true, false, true }, true, false, true },
        // No channel prepared: no compressor to draw from.
        { compression, false, { false, false, false }, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "page " << c.page << " prepared " << c.prepared << " solo "
                                           << c.solo[0] << c.solo[1] << c.solo[2]);
        if (c.prepared)
            prepare();
        else
            processor.releaseResources();

        for (int b = 0; b < 3; ++b)
            processor.setBandSolo (b, c.solo[b]);

        showPage (c.page);
        const auto image = render();

        EXPECT_EQ (countPixels (image, isRed) > 10, c.red);
        EXPECT_EQ (countPixels (image, isYellow) > 10, c.yellow);
        EXPECT_EQ (countPixels (image, isBlue) > 10, c.blue);
        // Together with the > 10 checks above, each colour must be either clearly present or
        // entirely absent.
        EXPECT_EQ (countPixels (image, isRed) == 0, ! c.red);
        EXPECT_EQ (countPixels (image, isYellow) == 0, ! c.yellow);
        EXPECT_EQ (countPixels (image, isBlue) == 0, ! c.blue);
    }
}

TEST_F (ScreenTest, UncompressedBandDrawsItsCurveOnTheDiagonal)
{
    prepare();
    processor.parameter (bassThreshold).setValue (0.5f);
    processor.setBandSolo (0, true);
    processor.setLastChangedParameter (-1);
    showPage (compression);

    const struct
    {
        float ratio;
        bool onDiagonal;
    } cases[] = { { 0.0f, true }, { 1.0f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ratio);
        processor.parameter (bassRatio).setValue (c.ratio);
        processor.setLastChangedParameter (-1);
        const auto image = render();

        int curvePixels = 0, offDiagonal = 0;

        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const auto colour = image.getPixelAt (x, y);

                // Red minus green above 30 picks the red bass curve and leaves out yellow and
                // white, where red and green are about equal.
                if (colour.getRed() - colour.getGreen() > 30)
                {
                    ++curvePixels;
                    // The diagonal runs from the bottom-left (0, 296) to the top-right (409, 0);
                    // for example x = 204 gives y = 296 − 204 × 296 / 409 ≈ 148.4, and pixels more
                    // than 2 rows from it count as off.
                    const auto diagonalY = (float) kHeight - (float) x * kHeight / kWidth;
                    offDiagonal += std::abs ((float) y - diagonalY) > 2.0f ? 1 : 0;
                }
            }

        EXPECT_GT (curvePixels, 100);
        EXPECT_EQ (offDiagonal == 0, c.onDiagonal) << offDiagonal << " of " << curvePixels;
    }
}

TEST_F (ScreenTest, LevelMarkerJoinsInputToOutputWhileCompressing)
{
    prepare();
    // Threshold 0 and ratio 1 together make the bass band compress the 0.8-amplitude sine. The
    // right channel's sine is twice the left's frequency.
    processor.parameter (bassThreshold).setValue (0.0f);
    processor.parameter (bassRatio).setValue (1.0f);
    processor.setBandSolo (0, true);
    processor.setLastChangedParameter (-1);
    showPage (compression);

    juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), kBlockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < 40; ++i)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int s = 0; s < kBlockSize; ++s)
                buffer.setSample (c, s, 0.8f * std::sin (0.01f * (float) s * (float) (c + 1)));

        processor.processBlock (buffer, midi);
    }

    // Where the screen puts the marker: the newest record's band 0, mapped again.
    ASSERT_TRUE (processor.isPrepared());
    MeterRecord newest;
    // Index kSize − 1 is read as the newest record, the one the screen draws the marker from.
    processor.getMeterRecord (newest, MeterRing::kSize - 1);
    const auto in = RmsFollower::meterPositionOf (newest.inputLevel[0]);
    const auto out = RmsFollower::meterPositionOf (newest.outputLevel[0]);
    // A meter position of 1 maps to the top row and 0 to the bottom, so a compressed output sits
    // lower, at a larger y, than its input.
    const auto yIn = (1.0f - in) * kHeight, yOut = (1.0f - out) * kHeight;
    ASSERT_GT (yOut - yIn, 20.0f) << "the band must be compressing";

    const auto image = render();
    const auto isCurveRed = [] (juce::Colour c)
    { return c.getRed() - c.getGreen() > 30; };
    const auto countRed = [&] (int x)
    {
        int count = 0;
        // Starts and stops 2 rows inside the marker's ends, so the marker's end points and
        // antialiasing do not affect the count.
        for (int y = (int) yIn + 2; y < (int) yOut - 2; ++y)
            count += isCurveRed (image.getPixelAt (x, y)) ? 1 : 0;
        return count;
    };

    const auto markerX = (int) (in * kWidth);
    const auto rows = (int) yOut - 2 - ((int) yIn + 2);
    // Every row between input and output is red in the marker's column, while columns 4 pixels to
    // either side stay almost empty. That places a vertical line at x = in × kWidth.
    EXPECT_EQ (countRed (markerX), rows);
    EXPECT_LT (countRed (markerX - 4), 5);
    EXPECT_LT (countRed (markerX + 4), 5);
}

// Rows of the three strips where no text or mark lies once every threshold is 1.
std::vector<int> historyRows()
{
    // 20 + 35 + 35 = 90 rows in all.
    std::vector<int> rows;

    for (auto range : { juce::Range<int> (20, 40), juce::Range<int> (101, 136), juce::Range<int> (200, 235) })
        for (int y = range.getStart(); y < range.getEnd(); ++y)
            rows.push_back (y);

    return rows;
}

struct GraphTest : ScreenTest
{
    GraphTest()
    {
        prepare();
        for (auto index : { bassThreshold, midThreshold, trebleThreshold })
            processor.parameter (index).setValue (1.0f);
        processor.setLastChangedParameter (-1);
        showPage (graph);
    }

    /** Pixels on the history rows where after(x) differs from before(x + shift), x < kWidth - 1 - shift. */
    static int countShiftMismatches (const juce::Image& before, const juce::Image& after, int shift)
    {
        int count = 0;

        for (auto y : historyRows())
            for (int x = 0; x + shift < kWidth - 1; ++x)
                count += after.getPixelAt (x, y) != before.getPixelAt (x + shift, y) ? 1 : 0;

        return count;
    }
};

TEST_F (GraphTest, NewRecordsMoveTheHistoryLeftAndTheRightmostColumnStaysBlack)
{
    const struct
    {
        int records;
        int shift;
    } cases[] = { { 0, 0 }, { 1, 1 }, { 37, 37 }, { 100, 100 }, { 260, 10 } };

    processBlocks (249);
    auto before = render();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.records);
        processBlocks (c.records);
        const auto after = render();

        EXPECT_EQ (countShiftMismatches (before, after, c.shift), 0);
        // If shift + 1 also matched, the history would be too uniform to prove the exact shift.
        EXPECT_GT (countShiftMismatches (before, after, c.shift + 1), 0); // the pattern tells shifts apart

        int blackRight = 0, litBeside = 0;

        for (auto y : historyRows())
        {
            blackRight += isBlack (after.getPixelAt (kWidth - 1, y)) ? 1 : 0;
            litBeside += isBlack (after.getPixelAt (kWidth - 2, y)) ? 0 : 1;
        }

        // The rightmost column is black on all 90 history rows, while the column beside it is lit
        // on at least one row.
        EXPECT_EQ (blackRight, (int) historyRows().size());
        EXPECT_GT (litBeside, 0);
        before = after;
    }
}

TEST_F (GraphTest, ResizeClearsTheHistory)
{
    const auto strips = juce::Rectangle<int> (0, 200, kWidth, 35);

    processBlocks (249);
    ASSERT_GT (countNonBlack (render(), strips), 1000);

    // Resizing to another height and back clears the history, though the size ends where it
    // started.
    screen.setSize (kWidth, kHeight + 1);
    screen.setSize (kWidth, kHeight);
    EXPECT_EQ (countNonBlack (render(), strips), 0);
}

TEST_F (GraphTest, RingSlotsNeverWrittenDrawAsEmptyRecords)
{
    // Three records after preparing: the three new columns end at kWidth - 2 and the
    // first of them comes from a slot never written, drawn as gain 1 (a full faint
    // white bar, opacity 0.2) with no input or output level.
    processBlocks (3);
    const auto image = render();
    // The three new columns are 405, 406 and 407 (ending at kWidth − 2), so 405 is the one from
    // the never-written slot.
    const auto emptyColumn = kWidth - 4;

    // The expected colour comes from drawing the same 0.2-opacity white over black, not from a
    // fixed number.
    juce::Image reference (juce::Image::ARGB, 1, 1, true, juce::SoftwareImageType());
    {
        juce::Graphics g (reference);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.setOpacity (0.2f);
        g.fillAll();
    }

    for (auto y : historyRows())
        EXPECT_EQ (image.getPixelAt (emptyColumn, y), reference.getPixelAt (0, 0)) << y;

    // Column 404, left of the three records, stays black.
    EXPECT_TRUE (isBlack (image.getPixelAt (emptyColumn - 1, 30)));
}
} // namespace
