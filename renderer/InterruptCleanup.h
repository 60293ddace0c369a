#pragma once

#include <juce_core/juce_core.h>

/** Removes the files the renderer is still writing when it is interrupted or
    terminated (SIGINT, SIGTERM, SIGHUP), so no partial file is left behind. Other
    failures unwind the stack, and the temporary files' owners remove them. */
namespace InterruptCleanup
{
/** The most files guarded at once: an audio file for each of a batch's parallel renders,
    a plot and a saved state. A Guard beyond them guards nothing. */
inline constexpr int kMaxFiles = 72;

/** Installs the signal handlers; call once at start-up. */
void install();

/** While alive, its file is removed if a signal ends the program. Any thread may make one. */
class Guard
{
public:
    explicit Guard (const juce::File& file);
    ~Guard();

private:
    int slot = -1;

    JUCE_DECLARE_NON_COPYABLE (Guard)
};
} // namespace InterruptCleanup
