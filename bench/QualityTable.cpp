// Prints what a careful listener measures in both quality modes: aliasing, zipper noise,
// the steps switches make, the tape stage's rumble and the offset on silence.
#include "tests/support/SoundMeasures.h"

#include <cstdio>

using namespace SoundMeasures;

// Prints five tables in turn; in each row the first number column is the vintage mode and the
// second the high mode, and the SoundMeasures functions do every measurement.
int main()
{
    // Keep modes and names in the same order: names[0] heads the column filled from modes[0].
    const Quality modes[] = { Quality::vintage, Quality::high };
    const char* names[] = { "vintage", "high" };

    std::printf ("Aliased power re the tone, dB (Tape off, no compression)\n");
    std::printf ("%-8s %-7s %-6s %-7s %9s %9s\n", "rate", "tone", "dBFS", "drive", names[0], names[1]);
    // Nested loops over rate, drive, level and tone give 2 × 2 × 2 × 5 = 40 rows; drive prints as
    // a percentage, so 0.5 shows as 50.
    for (double rate : { 44100.0, 48000.0 })
        for (float drive : { 1.0f, 0.5f })
            for (double level : { -6.0, -18.0 })
                for (double tone : { 2011.0, 5011.0, 8011.0, 12011.0, 16011.0 })
                    std::printf ("%-8.0f %-7.0f %-6.0f %-7.0f %9.1f %9.1f\n", rate, tone, level, drive * 100.0f,
                                 aliasingDb (modes[0], rate, tone, level, drive), aliasingDb (modes[1], rate, tone, level, drive));

    std::printf ("\nZipper noise of 2-s sweeps on a 1 kHz tone, dB re the tone\n");
    // Each label is picked by the index cast to Sweep, so this order must match that enum's order,
    // and the loop bound 4 must equal the label count.
    const char* sweeps[] = { "Level -12..+6 dB", "high crossover 700..3000 Hz", "Drive 0..100 %", "mid threshold 0..-30 dB" };
    for (int block : { 1024, 64 })
        for (int s = 0; s < 4; ++s)
            std::printf ("blocks of %4d  %-28s %9.1f %9.1f\n", block, sweeps[s], zipperDb (modes[0], (Sweep) s, block),
                         zipperDb (modes[1], (Sweep) s, block));

    std::printf ("\nLargest step at a switch (100 Hz tone, -12 dBFS), dBFS: at the switch / the tone's own (overshoot, dB)\n");
    // The same rule holds for Switch: six labels, s runs 0..5, and the loop bound must agree with
    // the array length.
    const char* switches[] = { "Tape off->on", "treble Solo", "Level 0->+6 dB", "Drive 50->100 %", "crossover 1496->700 Hz", "Bypass on" };
    for (int s = 0; s < 6; ++s)
    {
        // Each switchJump result gives the peak at the switch, the tone's own level and the
        // overshoot, printed as "at / own (overshoot)".
        const auto v = switchJump (modes[0], (Switch) s), h = switchJump (modes[1], (Switch) s);
        std::printf ("%-24s %7.1f / %5.1f (%4.1f)   %7.1f / %5.1f (%4.1f)\n", switches[s], v.atSwitchDb, v.ownDb, v.overshootDb, h.atSwitchDb,
                     h.ownDb, h.overshootDb);
    }

    std::printf ("\nTape stage: power below 100 Hz re a -12 dBFS 1 kHz tone, Drive 0, dB\n");
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        std::printf ("%-8.0f %9.1f %9.1f\n", rate, tapeRumbleDb (modes[0], rate), tapeRumbleDb (modes[1], rate));

    std::printf ("\nOffset on silence, Tape off, dBFS\n");
    // Two drives times two shapes give four rows.
    for (float drive : { 0.5f, 1.0f })
        for (float shape : { 0.25f, 1.0f })
            std::printf ("Drive %3.0f %% Shape %3.0f %%  %9.1f %9.1f\n", drive * 100.0f, shape * 100.0f,
                         silenceOffsetDbfs (modes[0], drive, shape), silenceOffsetDbfs (modes[1], drive, shape));
}
