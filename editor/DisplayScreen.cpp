/*
 * Draws the plug-in's screen as a component whose pages change with each click on a glass button
 * stretched over it: an off page, a scrolling graph of per-band meter records, compression curves
 * and drive curves. Live pages repaint on a timer that starts when a click leaves the off page and
 * stops when it returns there. paint() dispatches on the current page and then overlays the last
 * changed parameter's readout, which relies on the drawing state each page leaves through
 * drawPageTitle(). The graph page keeps a history image that scrolls left by one column per new
 * meter record and is reset on every resize.
 */
#include "editor/DisplayScreen.h"

#include "core/KorvantaAudioProcessor.h"

#include <cmath>

namespace
{
constexpr int kNumBands = KorvantaAudioProcessor::kNumBands;
// Each curve is 30 values; plotCurve() steps width / 30, so the 29 segments end at 29/30 of the
// width (580 of 600 pixels).
constexpr int kNumCurvePoints = 30;
constexpr int kRingSize = MeterRing::kSize;

// Indexed by band, in the order bass, middle, treble used by the graph page's baselines and
// thresholds.
const juce::Colour bandColours[kNumBands] = { juce::Colours::red, juce::Colours::yellow, juce::Colours::blue };
const juce::Colour inputLevelColour { 0xff00c1c8 };
const juce::Colour outputLevelColour { 0xffff9663 };

const char* const clickHint = "(click to change display mode)";
// Lit in the screen's bottom left corner while the high quality mode runs.
const char* const highQualityMark = "HIGH QUALITY";

// Reads the current value of one band field through the parameter table's index for that band and
// field.
float parameter (KorvantaAudioProcessor& processor, int band, ParameterTable::BandField field)
{
    return processor.parameter (ParameterTable::bandParameterIndex (band, field)).getValue();
}
} // namespace

DisplayScreen::DisplayScreen (KorvantaAudioProcessor* processorToDraw)
    : juce::Component ("screen"),
      processor (processorToDraw)
{
    // Every paint path dereferences the processor without checking it.
    jassert (processor != nullptr);

    // Stretched over the whole screen; the almost transparent picture takes clicks everywhere.
    glassButton = std::make_unique<PictureButton> ("new button", Picture::screenGlass, PictureButton::Fit::stretch);
    addAndMakeVisible (glassButton.get());
    glassButton->addListener (this);

    setSize (600, 400);
}

DisplayScreen::~DisplayScreen()
{
    historyImage = {};
    glassButton = nullptr;
}

//==============================================================================
void DisplayScreen::resized()
{
    const auto w = getWidth(), h = getHeight();
    glassButton->setBounds (0, 0, w, h);

    // A fresh transparent picture: every resize starts the history anew.
    historyImage = w > 0 && h > 0 ? juce::Image (juce::Image::ARGB, w, h, true) : juce::Image();
}

void DisplayScreen::timerCallback()
{
    repaint();
}

void DisplayScreen::buttonClicked (juce::Button* button)
{
    // Only the glass button changes the page.
    if (button != glassButton.get())
        return;

    // Wraps to page 0 after the last page.
    currentPage = (currentPage + 1) % numPages;

    // The live pages show at the timer's first tick.
    if (currentPage != offPage)
    {
        startTimer (kRepaintIntervalMs);
        return;
    }

    // Back on the off page the timer stops, so one repaint is needed to show it.
    stopTimer();
    repaint();
}

//==============================================================================
void DisplayScreen::paint (juce::Graphics& g)
{
    switch (currentPage)
    {
        case offPage: drawOffPage (g); break;
        case graphPage: drawGraphPage (g); break;
        case compressionPage: drawCompressionPage (g); break;
        case drivePage: drawDrivePage (g); break;
        // An unknown page draws nothing but the readout.
        default: break;
    }

    // Drawn in the colour, opacity and font the page left: white, 0.3, 12 pixels.
    const auto readout = getReadoutText();

    if (readout.isNotEmpty())
        g.drawText (readout, 0, 0, getWidth(), 10, juce::Justification::topRight, true);
}

juce::String DisplayScreen::getReadoutText() const
{
    const auto index = processor->getLastChangedParameter();

    // No readout until a valid parameter index has been reported as last changed.
    if (! ParameterTable::isValidIndex (index))
        return {};

    return processor->parameter (index).name + ": " + processor->parameter (index).getCurrentValueAsText();
}

void DisplayScreen::plotCurve (juce::Graphics& g, const float* values, float width, float height)
{
    // The factor is 1/30 narrowed to float, one step per curve point.
    const auto step = width * 0.033333335f;
    auto x = 0.0f;

    for (int i = 0; i < kNumCurvePoints - 1; ++i)
    {
        // Values are fractions of the height with 1 at the top: 0.25 in a 400 pixel screen lands
        // at y = 300.
        g.drawLine (x, (1.0f - values[i]) * height, x + step, (1.0f - values[i + 1]) * height);
        x = x + step;
    }
}

bool DisplayScreen::isBandDrawn (int band) const
{
    auto anySolo = false;

    // With no band soloed every band is drawn; otherwise only the soloed ones.
    for (int b = 0; b < kNumBands; ++b)
        anySolo = anySolo || processor->isBandSolo (b);

    return ! anySolo || processor->isBandSolo (band);
}

void DisplayScreen::drawPageTitle (juce::Graphics& g, const juce::String& title)
{
    const auto w = getWidth(), h = getHeight();

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (16.0f));
    g.drawText (title, 0, 0, w, h, juce::Justification::topLeft, true);

    if (processor->getQuality() == Quality::high)
    {
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (highQualityMark, 0, 0, w, h, juce::Justification::bottomLeft, true);
    }

    // Every page calls this last, since paint() draws the readout in the opacity and font set
    // here.
    g.setOpacity (0.3f);
    g.setFont (juce::Font (12.0f));
    g.drawText (clickHint, 0, 0, w, h, juce::Justification::centredBottom, true);
}

void DisplayScreen::drawCrossHairs (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    // Zero-sized screens draw no cross hairs.
    if (h > 0)
        g.drawVerticalLine ((int) ((float) w * 0.5f), 0.0f, (float) h);

    if (w > 0)
        g.drawHorizontalLine ((int) ((float) h * 0.5f), 0.0f, (float) w);
}

//==============================================================================
void DisplayScreen::drawOffPage (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto half = (int) ((double) h * 0.5);

    g.setColour (juce::Colours::white);
    g.setOpacity (0.5f);
    g.setFont (juce::Font (20.0f));
    g.drawText ("VKT audio", 0, 0, w, half, juce::Justification::centred, false);
    g.drawText ("Korvanta", 0, half, w, half, juce::Justification::centred, false);

    drawPageTitle (g, "OFF");
}

void DisplayScreen::drawDrivePage (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    float values[kNumCurvePoints];

    for (int b = 0; b < kNumBands; ++b)
    {
        if (! isBandDrawn (b))
            continue;

        // Every band's curve uses the same global drive and shape values; only the band index
        // differs.
        fillDriveCurve (values, kNumCurvePoints, b, processor->parameter (ParameterTable::driveIndex).getValue(),
                        processor->parameter (ParameterTable::shapeIndex).getValue());
        g.setColour (bandColours[b]);
        g.setOpacity (0.5f);
        plotCurve (g, values, w, h);
    }

    g.setColour (juce::Colours::white);
    g.setOpacity (0.3f);
    drawCrossHairs (g);

    drawPageTitle (g, "DRIVE");
}

void DisplayScreen::drawCompressionPage (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    float values[kNumCurvePoints];

    MeterRecord newest;
    // The ring's last index holds the newest record.
    processor->getMeterRecord (newest, kRingSize - 1);

    for (int b = 0; b < kNumBands; ++b)
    {
        // Before any channel is prepared there is no compressor to draw. The curve comes
        // from the settings the band's compressors adopt, not from the live compressors,
        // which belong to the audio thread.
        if (! isBandDrawn (b) || ! processor->isPrepared())
            continue;

        // A skipped band draws neither its curve nor its gain-reduction line.
        BandCompressor::fillCurve (processor->getBandSettings (b), values, kNumCurvePoints);
        const auto in = RmsFollower::meterPositionOf (newest.inputLevel[b]);
        const auto out = RmsFollower::meterPositionOf (newest.outputLevel[b]);

        g.setColour (bandColours[b]);
        g.setOpacity (0.5f);
        plotCurve (g, values, w, h);

        const auto yIn = (1.0f - in) * h;
        const auto yOut = (1.0f - out) * h;

        // The line runs from the input level down to the output level at x = input position, so it
        // appears only when output is below input.
        if (yOut > yIn)
            g.drawVerticalLine ((int) (in * w), yIn, yOut);
    }

    g.setColour (juce::Colours::white);
    g.setOpacity (0.3f);
    // The unity line, where output equals input.
    g.drawLine (0.0f, h, w, 0.0f);

    g.setOpacity (0.1f);
    drawCrossHairs (g);

    drawPageTitle (g, "COMPRESSION");
}

void DisplayScreen::drawGraphPage (juce::Graphics& g)
{
    using Field = ParameterTable::BandField;

    const auto w = getWidth(), h = getHeight();
    const auto h3 = (float) h / 3.0f;
    // Bottom of each strip, each strip h3 tall: with h = 300 the baselines are 300, 200 and 100.
    const float baselines[kNumBands] = { (float) h, 2.0f * h3, h3 }; // bass, mid, treble

    // The count is taken with false before drawing; the call with true comes only after the
    // columns are drawn, also when a zero size skipped them.
    const auto n = processor->getNumNewMeterRecords (false);

    if (n > 0 && w > 0 && h > 0)
    {
        if (workImage.getWidth() != w || workImage.getHeight() != h)
            workImage = juce::Image (juce::Image::ARGB, w, h, true);

        {
            juce::Graphics work (workImage);
            work.setColour (juce::Colours::black);
            work.fillAll();

            // Scrolls the old history left by n columns; when n reaches the width nothing of it
            // remains visible.
            if (n < w)
                work.drawImageAt (historyImage, -n, 0);

            MeterRecord r;

            // One column per new record; the rightmost column stays black.
            for (int k = kRingSize - 1 - n; k < kRingSize - 1; ++k)
            {
                // The loop writes n columns ending at w - 2: with n = 3 they are w - 4, w - 3 and
                // w - 2, leaving the black column w - 1 from fillAll().
                const auto x = w + k - kRingSize;

                work.setColour (juce::Colours::black);
                work.drawVerticalLine (x, 0.0f, (float) h);

                processor->getMeterRecord (r, k);

                work.setColour (juce::Colours::white);

                for (int b = 0; b < kNumBands; ++b)
                {
                    // A minimum gain of 1 draws at opacity 0.2, a gain of 0 at full opacity.
                    work.setOpacity (1.0f - 0.8f * r.minimumGain[b]);
                    work.drawVerticalLine (x, baselines[b] - RmsFollower::meterPositionOf (r.minimumGain[b]) * h3, baselines[b]);
                }

                work.setColour (inputLevelColour);
                work.setOpacity (0.5f);

                for (int b = 0; b < kNumBands; ++b)
                    work.drawVerticalLine (x, baselines[b] - r.inputLevel[b] * h3, baselines[b]);

                work.setColour (outputLevelColour);
                work.setOpacity (0.5f);

                for (int b = 0; b < kNumBands; ++b)
                    work.drawVerticalLine (x, baselines[b] - r.outputLevel[b] * h3, baselines[b]);
            }
        }

        // The work image is opaque, so it simply becomes the history; the old
        // history's pixels are reused as the next work image.
        std::swap (historyImage, workImage);
    }

    if (n > 0)
        processor->getNumNewMeterRecords (true);

    g.drawImageAt (historyImage, 0, 0);

    // Truncated to whole pixels for the labels and the strip divider.
    const auto stripHeight = (int) h3;

    g.setColour (juce::Colours::white);
    g.setOpacity (0.5f);
    g.setFont (juce::Font (11.0f));
    g.drawText ("Treble", 0, 0, w, stripHeight, juce::Justification::centred, true);
    g.drawText ("Middle", 0, stripHeight, w, stripHeight, juce::Justification::centred, true);
    g.drawText ("Bass", 0, (int) (2.0f * h3), w, stripHeight, juce::Justification::centred, true);

    if (w > 0)
        g.drawHorizontalLine (stripHeight, 0.0f, (float) w);

    // Per band: a faint line at the threshold and a stronger one at 1 + r (t - 1),
    // the top of the strip for ratio 0 and the threshold itself for ratio 1.
    const auto trebleThreshold = parameter (*processor, 2, Field::threshold);
    const auto midThreshold = parameter (*processor, 1, Field::threshold);
    const auto bassThreshold = parameter (*processor, 0, Field::threshold);
    // Reordered into band order so index b matches bandColours.
    const float thresholds[kNumBands] = { bassThreshold, midThreshold, trebleThreshold };

    for (int b = kNumBands - 1; b >= 0; --b)
    {
        const auto t = thresholds[b];
        // (3 - b) strips up from the top: bass (b = 0) sits at h, treble (b = 2) at h3.
        const auto baseline = (float) (kNumBands - b) * h3;

        g.setColour (bandColours[b]);
        g.setOpacity (0.2f);

        if (w > 0)
            g.drawHorizontalLine ((int) (baseline - t * h3), 0.0f, (float) w);

        g.setOpacity (0.5f);
        const auto r = parameter (*processor, b, Field::ratio);

        // With t = 0.5 and r = 0.5 the line sits at 1 + 0.5 * (0.5 - 1) = 0.75 of the strip above
        // its baseline.
        if (w > 0)
            g.drawHorizontalLine ((int) (baseline - (1.0f + r * (t - 1.0f)) * h3), 0.0f, (float) w);
    }

    drawPageTitle (g, "GRAPH");
}
