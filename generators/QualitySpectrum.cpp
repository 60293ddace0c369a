// korvanta-quality-spectrum: draws the README's picture of the two quality modes: the
// spectrum of the same 12 kHz tone (-6 dBFS, Drive 100 %, Tape off, 44.1 kHz) through
// the vintage mode and the high mode, in the panel's colours.
//   scripts/render-editor-pictures.sh runs it into docs/quality-spectrum.png.
#include "generators/PngFile.h"
#include "tests/support/SoundMeasures.h"

#include <cmath>
#include <iostream>

namespace
{
using namespace juce;

constexpr double kRate = 44100.0, kTone = 12011.0;
constexpr int kAnalysis = 1 << 15;
constexpr double kFloorDb = -160.0;

const Colour paint (0xff2b2c2f), grid (0xff44464a), legend (0xffe9e2cf), legendDim (0xffaaa493);
const Colour vintageColour (0xffff8a3d), highColour (0xff7fd4a0);

// Uses the DejaVu typeface when its file can be read; otherwise it returns the plain default font
// at the same height, so the picture still draws without that file.
Font fontOf (float height, bool bold = false)
{
    const char* file = bold ? "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf" : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    MemoryBlock data;
    Font font (height);

    if (File (file).loadFileAsData (data))
        font = Font (Typeface::createSystemTypefaceFor (data.getData(), data.getSize())).withHeight (height);

    return font;
}

void drawCurve (Graphics& g, const std::vector<double>& db, Rectangle<float> plot, Colour colour)
{
    // One point per pixel column: the loudest bin the column covers.
    Path path;
    const auto binHz = kRate / kAnalysis;

    for (int x = 0; x < (int) plot.getWidth(); ++x)
    {
        // With the 860-pixel plot spanning 0 to 22050 Hz, each column covers about 25.6 Hz, some
        // 19 bins. The inclusive upper bound means neighbouring columns share their edge bin, and
        // bins past the end of db are skipped.
        const auto fromHz = (double) x / plot.getWidth() * kRate / 2, toHz = (double) (x + 1) / plot.getWidth() * kRate / 2;
        double loudest = kFloorDb;

        for (auto k = (size_t) (fromHz / binHz); k <= (size_t) (toHz / binHz) && k < db.size(); ++k)
            loudest = std::max (loudest, db[k]);

        const auto px = plot.getX() + (float) x;
        // 0 dB sits on the top edge and kFloorDb on the bottom: -80 dB gives 0.5, which is 160
        // pixels below y = 50. Because loudest starts at the floor, no point falls below the plot.
        const auto py = plot.getY() + (float) (loudest / kFloorDb) * plot.getHeight();
        // The first column opens the path and every later column joins it, so each curve is one
        // unbroken line.
        if (x == 0)
            path.startNewSubPath (px, py);
        else
            path.lineTo (px, py);
    }

    g.setColour (colour);
    g.strokePath (path, PathStrokeType (1.4f));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: korvanta-quality-spectrum <folder>" << std::endl;
        return 2;
    }

    const ScopedJuceInitialiser_GUI juce;
    const auto folder = File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    // The image is 960 by 420 pixels, cleared, and drawn by the software renderer.
    Image image (Image::RGB, 960, 420, true, SoftwareImageType());
    Graphics g (image);
    g.fillAll (paint);
    const Rectangle<float> plot (70.0f, 50.0f, 860.0f, 320.0f);

    g.setFont (fontOf (12.0f));
    // Nine grid lines run from 0 dB down to -160 dB in 20 dB steps, each labelled left of the
    // plot, using the same mapping from decibels to height as drawCurve.
    for (int db = 0; db >= (int) kFloorDb; db -= 20)
    {
        const auto y = plot.getY() + (float) (db / kFloorDb) * plot.getHeight();
        g.setColour (grid);
        g.drawHorizontalLine ((int) y, plot.getX(), plot.getRight());
        g.setColour (legendDim);
        g.drawText (String (db) + " dB", Rectangle<float> (0.0f, y - 8.0f, plot.getX() - 8.0f, 16.0f), Justification::centredRight);
    }

    for (int khz = 0; khz <= 22; khz += 2)
    {
        // Lines fall every 2 kHz on the same 0 to 22050 Hz scale; the 22 kHz line lands just
        // inside the right edge, at 22000 / 22050 of the width.
        const auto x = plot.getX() + (float) (khz * 1000.0 / (kRate / 2)) * plot.getWidth();
        g.setColour (grid);
        g.drawVerticalLine ((int) x, plot.getY(), plot.getBottom());
        g.setColour (legendDim);
        g.drawText (String (khz) + " kHz", Rectangle<float> (x - 30.0f, plot.getBottom() + 6.0f, 60.0f, 16.0f), Justification::centred);
    }

    using namespace SoundMeasures;
    // Both spectra use the same arguments except the quality. The vintage curve is stroked first,
    // so the high curve lies over it wherever they meet.
    const auto vintage = spectrumDb (saturatedTone (Quality::vintage, kRate, kTone, -6.0, 1.0f, kAnalysis), kAnalysis);
    const auto high = spectrumDb (saturatedTone (Quality::high, kRate, kTone, -6.0, 1.0f, kAnalysis), kAnalysis);
    drawCurve (g, vintage, plot, vintageColour);
    drawCurve (g, high, plot, highColour);

    g.setColour (legend);
    g.setFont (fontOf (15.0f, true));
    g.drawText ("A 12 kHz tone at -6 dBFS, Drive 100 %, Tape off, 44.1 kHz", Rectangle<float> (plot.getX(), 14.0f, plot.getWidth(), 22.0f),
                Justification::centredLeft);
    g.setFont (fontOf (13.0f));
    g.setColour (vintageColour);
    g.drawText ("Vintage: the harmonics fold back below the tone", Rectangle<float> (plot.getX(), plot.getBottom() + 26.0f, 420.0f, 18.0f),
                Justification::centredLeft);
    g.setColour (highColour);
    g.drawText ("High: the tone alone; what folds back stays below -130 dB", Rectangle<float> (plot.getX() + 440.0f, plot.getBottom() + 26.0f, 420.0f, 18.0f),
                Justification::centredLeft);

    // The exit code is 0 when the PNG is written, 1 when it cannot be, and 2 for wrong arguments.
    return writePng (image, folder.getChildFile ("quality-spectrum.png")) ? 0 : 1;
}
