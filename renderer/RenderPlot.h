#pragma once

#include <juce_graphics/juce_graphics.h>

#include "core/MeterRing.h"

#include <vector>

/** A picture of a whole render: for each band, the input and output levels and
    the gain reduction over time, drawn from the processor's meter records in
    the colours of the editor's display screen. */
namespace RenderPlot
{
inline const juce::Colour bandColours[MeterRecord::kNumBands] { juce::Colour (0xffff0000), // bass
                                                                juce::Colour (0xffffff00), // mid
                                                                juce::Colour (0xff0000ff) }; // treble
inline const juce::Colour inputColour { 0xff00c1c8 };
inline const juce::Colour outputColour { 0xffff9663 };
inline const juce::Colour backgroundColour { 0xff15191e };

inline constexpr int kWidth = 1400;
inline constexpr int kHeight = 800;

/** Draws the records, one per block of secondsPerRecord, over totalSeconds. */
juce::Image draw (const std::vector<MeterRecord>& records, double secondsPerRecord, double totalSeconds,
                  const juce::String& title);
} // namespace RenderPlot
