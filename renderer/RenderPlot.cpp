/*
 * Draws a fixed-size picture of one render from its meter records. The records are first binned
 * into one Column per pixel of the plot's width, each keeping, per band, the loudest input and
 * output level and the deepest gain reduction of the records that land on it. One gain-reduction
 * scale is then taken from all columns and shared by the three stacked band panels. Each panel
 * draws its level grid, its reduction scale, its time grid, the reduction area and the two level
 * lines, clipped to the panel. The time axis is drawn once, under the last panel.
 */
#include "renderer/RenderPlot.h"

#include "dsp/PortableMaths.h"

#include <cmath>

namespace RenderPlot
{
namespace
{
    // Pixel sizes. With the 1400 by 800 image, the plot is 1400 - 70 - 80 = 1250 px wide, and each
    // panel is (800 - 40 - 50 - 2 * 16) / 3 = 226 px high.
    constexpr int kLeftMargin = 70, kRightMargin = 80, kTopMargin = 40, kBottomMargin = 50, kPanelGap = 16;
    constexpr float kLevelRangeDb = 50.0f; // meter position 0 is -50 dB, 1 is 0 dB
    const juce::Colour gridColour { 0xff5a626c };
    const juce::Colour panelColour { 0xff3b4048 }; // light enough for the blue band to show
    const juce::Colour textColour { 0xffc8d0d8 };
    // Indexed like the meter bands: 0 bass, 1 mid, 2 treble.
    const char* const bandNames[MeterRecord::kNumBands] { "Bass", "Mid", "Treble" };

    /** One pixel column's worth of records: the loudest levels and the deepest gain reduction. */
    struct Column
    {
        // Stays false until a record lands in the column; unused columns are skipped when drawing,
        // so a gap is bridged rather than drawn as silence.
        bool used = false;
        float input[MeterRecord::kNumBands] {}, output[MeterRecord::kNumBands] {};
        float reductionDb[MeterRecord::kNumBands] {};
    };

    /** Band colour for text: pure blue is hard to read on a dark ground, so lighten it. */
    juce::Colour labelColour (int band)
    {
        // Only the treble band is mixed 45% toward white; the other bands keep their own colour.
        return bandColours[band].interpolatedWith (juce::Colours::white, band == 2 ? 0.45f : 0.0f);
    }

    float reductionDbOf (float gain)
    {
        // Turns a linear gain into a positive reduction in dB: a gain of 0.5 gives 20 * 0.301 =
        // 6.02 dB. Gains above 1 clamp to 0. A gain of zero or less gives 100 dB, which the scale
        // caps at 60 and the drawing clamps to the panel's bottom.
        return gain > 0.0f ? std::max (0.0f, -20.0f * portable::log10f (gain)) : 100.0f;
    }

    double niceTimeStep (double totalSeconds)
    {
        // Takes the smallest step that gives at most 12 intervals. For 90 s, 90 / 5 = 18 is too
        // many and 90 / 10 = 9 fits, so the step is 10 s. Anything past 1800 * 12 s falls through
        // to hours.
        for (const auto step : { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1800.0 })
            if (totalSeconds / step <= 12.0)
                return step;

        return 3600.0;
    }

    juce::String timeLabel (double seconds, double step)
    {
        // Steps of a minute or more are labelled m:ss from the rounded second: 150 s gives "2:30".
        if (step >= 60.0)
        {
            const auto whole = (int) std::lround (seconds);
            return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
        }

        // Sub-second steps show one decimal ("0.5 s"); longer steps show whole seconds.
        return juce::String (seconds, step < 1.0 ? 1 : 0) + " s";
    }

    /** The gain-reduction scale: at least 12 dB, in steps of 6 dB, so every band's deepest reduction fits. */
    float reductionScaleDb (const std::vector<Column>& columns)
    {
        float deepest = 0.0f;

        for (const auto& column : columns)
            for (const auto r : column.reductionDb)
                deepest = std::max (deepest, std::min (r, 60.0f));

        // Rounds up to a multiple of 6: a deepest reduction of 13 dB gives 18, and 4 dB gives the
        // 12 dB minimum.
        return std::max (12.0f, 6.0f * std::ceil (deepest / 6.0f));
    }
} // namespace

juce::Image draw (const std::vector<MeterRecord>& records, double secondsPerRecord, double totalSeconds,
                  const juce::String& title)
{
    juce::Image image (juce::Image::RGB, kWidth, kHeight, true);
    juce::Graphics g (image);
    g.fillAll (backgroundColour);

    const auto plotWidth = kWidth - kLeftMargin - kRightMargin;
    const auto panelHeight = (kHeight - kTopMargin - kBottomMargin - 2 * kPanelGap) / MeterRecord::kNumBands;
    // Keeps the divisions below finite when the render has no length.
    const auto duration = std::max (totalSeconds, 1.0e-9);

    std::vector<Column> columns ((size_t) plotWidth);

    for (size_t k = 0; k < records.size(); ++k)
    {
        // Record k starts at k * secondsPerRecord, clamped so late records fall in the last
        // column. In a 10 s render, a record at 5 s maps to x = 0.5 * 1250 = 625.
        const auto time = std::min ((double) k * secondsPerRecord, duration);
        const auto x = juce::jlimit (0, plotWidth - 1, (int) (time / duration * plotWidth));
        auto& column = columns[(size_t) x];

        for (int b = 0; b < MeterRecord::kNumBands; ++b)
        {
            const auto reduction = reductionDbOf (records[k].minimumGain[b]);
            // The first record in a column is taken as it is; later ones keep the maximum, so
            // several records per pixel show their peak and their deepest reduction.
            column.input[b] = column.used ? std::max (column.input[b], records[k].inputLevel[b]) : records[k].inputLevel[b];
            column.output[b] = column.used ? std::max (column.output[b], records[k].outputLevel[b]) : records[k].outputLevel[b];
            column.reductionDb[b] = column.used ? std::max (column.reductionDb[b], reduction) : reduction;
        }

        column.used = true;
    }

    // One scale for all panels, so reduction depths can be compared across bands.
    const auto reductionScale = reductionScaleDb (columns);

    g.setColour (textColour);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawText ("Korvanta render: " + title, kLeftMargin, 8, plotWidth, 24, juce::Justification::centredLeft);

    // Legend, top right.
    g.setFont (juce::Font (14.0f));
    // The legend starts 560 px left of the plot's right edge, and each item moves it on by 150 px.
    auto legendX = kLeftMargin + plotWidth - 560;
    auto legendItem = [&] (juce::Colour colour, const juce::String& text, bool filled)
    {
        g.setColour (colour);
        if (filled)
            g.fillRect (legendX, 16, 22, 10);
        else
            g.fillRect (legendX, 20, 22, 3);
        g.setColour (textColour);
        g.drawText (text, legendX + 28, 10, 250, 22, juce::Justification::centredLeft);
        legendX += 150;
    };
    legendItem (inputColour, "input level", false);
    legendItem (outputColour, "output level", false);
    // Three 8 px band swatches stand in for the next item's swatch, which is drawn in transparent
    // black and so shows nothing; its text starts at 28 px, just past the 24 px of swatches.
    for (int b = 0; b < MeterRecord::kNumBands; ++b)
    {
        g.setColour (bandColours[b].withAlpha (0.75f));
        g.fillRect (legendX + b * 8, 16, 8, 10);
    }
    legendItem (juce::Colours::transparentBlack, "gain reduction (from the top, right scale)", false);

    const auto timeStep = niceTimeStep (totalSeconds);

    for (int b = 0; b < MeterRecord::kNumBands; ++b)
    {
        // Panel b's top is 40 + b * (226 + 16) px.
        const auto top = kTopMargin + b * (panelHeight + kPanelGap);
        const juce::Rectangle<int> area (kLeftMargin, top, plotWidth, panelHeight);
        // Maps a meter position, clamped to 0..1, from the panel's bottom (0) to its top (1).
        const auto levelY = [&] (float position)
        { return (float) top + (1.0f - juce::jlimit (0.0f, 1.0f, position)) * (float) panelHeight; };
        // Maps 0 dB to the top edge and the full reduction scale to the bottom, so reduction grows
        // downward.
        const auto reductionY = [&] (float db)
        { return (float) top + juce::jlimit (0.0f, 1.0f, db / reductionScale) * (float) panelHeight; };

        g.setColour (panelColour);
        g.fillRect (area);

        // Level grid every 10 dB, labelled on the left; reduction scale on the right.
        g.setFont (juce::Font (12.0f));
        for (int db = 0; db <= (int) kLevelRangeDb; db += 10)
        {
            // 0 dB sits at position 1 (the top) and -50 dB at position 0 (the bottom).
            const auto y = levelY (1.0f - (float) db / kLevelRangeDb);
            g.setColour (gridColour);
            g.drawHorizontalLine ((int) y, (float) area.getX(), (float) area.getRight());
            g.setColour (textColour);
            g.drawText (db == 0 ? juce::String ("0 dB") : juce::String (-db) + " dB", 4, (int) y - 8, kLeftMargin - 10, 16,
                        juce::Justification::centredRight);
        }

        // Five labels from 0 to the full scale in quarters: a scale of 18 dB gives 0, 4.5, 9, 13.5
        // and 18. Since the scale is a multiple of 6, each quarter is a multiple of 1.5, which a
        // float holds exactly.
        for (float db = 0.0f; db <= reductionScale; db += reductionScale / 4.0f)
        {
            g.setColour (labelColour (b));
            g.drawText ((db > 0.0f ? "-" : "") + juce::String (db, 0) + " dB", area.getRight() + 6, (int) reductionY (db) - 8, kRightMargin - 8, 16,
                        juce::Justification::centredLeft);
        }

        // The 1e-9 allowance lets a final line land on the end when the length is a whole number
        // of steps, despite summed rounding.
        for (double t = 0.0; t <= totalSeconds + 1.0e-9; t += timeStep)
        {
            g.setColour (gridColour);
            g.drawVerticalLine (area.getX() + (int) (t / duration * plotWidth), (float) top, (float) area.getBottom());
        }

        // Gain reduction hangs from the top edge in the band's colour.
        juce::Path reduction, input, output;
        bool started = false;

        for (int x = 0; x < plotWidth; ++x)
        {
            const auto& column = columns[(size_t) x];
            if (! column.used)
                continue;

            const auto px = (float) (area.getX() + x) + 0.5f;

            if (! started)
            {
                // The reduction shape starts on the top edge, follows each used column's depth,
                // and is then taken back to the top and closed, so it hangs from the top edge.
                reduction.startNewSubPath (px, (float) top);
                input.startNewSubPath (px, levelY (column.input[b]));
                output.startNewSubPath (px, levelY (column.output[b]));
                started = true;
            }
            else
            {
                // Unused columns were skipped above, so these lines join the neighbouring used
                // columns straight across.
                input.lineTo (px, levelY (column.input[b]));
                output.lineTo (px, levelY (column.output[b]));
            }

            reduction.lineTo (px, reductionY (column.reductionDb[b]));
        }

        if (started)
        {
            reduction.lineTo (reduction.getCurrentPosition().x, (float) top);
            reduction.closeSubPath();

            // Clips to the panel so the strokes cannot spill into the gaps or margins; restoring
            // the state leaves the border and the label unclipped.
            g.saveState();
            g.reduceClipRegion (area);
            g.setColour (bandColours[b].withAlpha (0.55f));
            g.fillPath (reduction);
            g.setColour (inputColour);
            g.strokePath (input, juce::PathStrokeType (1.5f));
            g.setColour (outputColour);
            g.strokePath (output, juce::PathStrokeType (1.5f));
            g.restoreState();
        }

        g.setColour (bandColours[b]);
        g.drawRect (area, 1);
        g.setColour (labelColour (b));
        g.setFont (juce::Font (15.0f, juce::Font::bold));
        g.drawText (bandNames[b], area.getX() + 8, area.getBottom() - 24, 100, 20, juce::Justification::centredLeft);
    }

    // Time axis under the last panel.
    const auto axisTop = kHeight - kBottomMargin + 4;
    g.setFont (juce::Font (13.0f));
    g.setColour (textColour);

    for (double t = 0.0; t <= totalSeconds + 1.0e-9; t += timeStep)
    {
        // Ticks use the same x formula as the panels' vertical grid lines, so the two line up.
        const auto x = kLeftMargin + (int) (t / duration * plotWidth);
        g.drawVerticalLine (x, (float) axisTop - 4, (float) axisTop + 2);
        g.drawText (timeLabel (t, timeStep), x - 40, axisTop + 2, 80, 18, juce::Justification::centred);
    }

    g.drawText ("time", kLeftMargin, axisTop + 22, plotWidth, 18, juce::Justification::centred);
    return image;
}
} // namespace RenderPlot
