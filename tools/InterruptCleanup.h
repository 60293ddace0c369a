#pragma once

#include <juce_core/juce_core.h>

/** Removes the files the renderer is still writing when it is interrupted or
    terminated (SIGINT, SIGTERM, SIGHUP), so no partial file is left behind. Other
    failures unwind the stack, and the temporary files' owners remove them. */
namespace InterruptCleanup
{
/** Installs the signal handlers; call once at start-up. */
void install();

/** While alive, its file is removed if a signal ends the program. */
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
