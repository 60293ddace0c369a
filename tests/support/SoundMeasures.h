#pragma once

#include "dsp/SignalPath.h"

#include <functional>
#include <vector>

/** What a careful listener measures with test tones and a spectrum, on the signal path
    alone, in either quality mode: aliasing, zipper noise, the jump a switch makes, the
    tape stage's low rumble and the offset on silence. Shared by the tests, which hold
    the modes to their targets, and bench/QualityTable, which prints the table. */
namespace SoundMeasures
{
/** The settings a fresh instance has. */
SignalPath::Settings defaultSettings (Quality quality);

/** Runs mono input through a fresh signal path in blocks; before each block, change
    (if given) may alter the settings for the block starting at that sample. */
std::vector<float> render (const std::vector<float>& input, double sampleRate, SignalPath::Settings settings, int blockSize,
                           const std::function<void (SignalPath::Settings&, int)>& change = {});

std::vector<float> sine (double frequency, double amplitude, double sampleRate, int numSamples);

/** Power of everything but the tone, its harmonics that lie below half the rate and DC
    (each within guardHz), relative to the tone's power, in dB, measured on the last
    analysisSamples of the signal (a power of two) through a Kaiser window. */
double powerAwayFromHarmonicsDb (const std::vector<float>& signal, double sampleRate, double toneHz, double guardHz, int analysisSamples);

/** The spectrum of the last analysisSamples (a power of two) through the same window,
    in dB re its largest bin, one value per bin up to half the rate. */
std::vector<double> spectrumDb (const std::vector<float>& signal, int analysisSamples);

/** The output of the aliasing measurement (see aliasingDb), for a picture. */
std::vector<float> saturatedTone (Quality quality, double sampleRate, double toneHz, double toneDbfs, float drive, int numSamples);

/** Power between lowHz and highHz relative to the tone's power, in dB, measured likewise. */
double bandPowerDb (const std::vector<float>& signal, double sampleRate, double toneHz, double lowHz, double highHz, int analysisSamples);

/** The largest sample-to-sample step in [from, to), in dBFS. */
double largestStepDb (const std::vector<float>& signal, int from, int to);

//==============================================================================
// The scenarios of the table.

/** Aliased power of a tone through the saturation alone (Tape off, no compression). */
double aliasingDb (Quality quality, double sampleRate, double toneHz, double toneDbfs, float drive);

enum class Sweep
{
    level, // -12 to +6 dB
    highCrossover, // 700 to 3000 Hz
    drive, // 0 to 100 %
    midThreshold // 0 to -30 dB
};

/** Zipper noise of a 2-s sweep automated once per block on a 1 kHz tone at -12 dBFS,
    48 kHz: sideband power more than 20 Hz from the tone's harmonics, in dB re the tone. */
double zipperDb (Quality quality, Sweep sweep, int blockSize);

enum class Switch
{
    tapeOn,
    trebleSolo,
    levelUp, // 0 to +6 dB
    driveUp, // 50 to 100 %
    lowerHighCrossover, // 1496 to 700 Hz
    bypassOn
};

struct Jump
{
    double atSwitchDb; // the largest step within 50 ms from the switch
    double ownDb; // the largest step of the steady output with either setting
    double overshootDb; // the largest sample within 50 ms from the switch re the steady output's with either setting
};

/** The step a switch makes in a 100 Hz tone at -12 dBFS, 48 kHz, against the tone's own. */
Jump switchJump (Quality quality, Switch what);

/** Power below 100 Hz re a -12 dBFS 1 kHz tone, Drive 0, Tape on. */
double tapeRumbleDb (Quality quality, double sampleRate);

/** The offset on silence, Tape off, in dBFS (-400 for none). */
double silenceOffsetDbfs (Quality quality, float drive, float shape);
} // namespace SoundMeasures
