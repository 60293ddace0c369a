#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <utility>
#include <vector>

/** The built-in demo: about ten seconds of stereo music made from a fixed recipe
    (a drum pattern, a bass line and a sustained pad, with loud and quiet bars),
    the same samples on every machine. */
namespace DemoSignal
{
inline constexpr double kSampleRate = 48000.0;
inline constexpr double kSeconds = 10.0;

/** The demo at kSampleRate, two channels, peaking at -1 dBFS. */
juce::AudioBuffer<float> generate();

/** The settings the demo renders with (parameter index, normalised value). */
const std::vector<std::pair<int, float>>& settings();
} // namespace DemoSignal
