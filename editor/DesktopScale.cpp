#include "editor/DesktopScale.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xlib.h>
#endif

namespace
{
constexpr double standardDpi = 96.0;

#if JUCE_LINUX || JUCE_BSD
/** The value of "Xft.dpi" in an X resource string ("name:\tvalue" lines); 0 if absent. */
double xftDpiIn (const juce::String& resources)
{
    for (const auto& line : juce::StringArray::fromLines (resources))
        if (line.upToFirstOccurrenceOf (":", false, false).trim() == "Xft.dpi")
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();

    return 0.0;
}
#endif
} // namespace

float readDesktopScale()
{
    auto dpi = 0.0;

#if JUCE_LINUX || JUCE_BSD
    // A connection of our own: the framework keeps its X display to itself.
    if (auto* display = XOpenDisplay (nullptr))
    {
        if (const char* resources = XResourceManagerString (display))
            dpi = xftDpiIn (juce::String::fromUTF8 (resources));

        XCloseDisplay (display);
    }
#endif

    return dpi > standardDpi ? (float) (dpi / standardDpi) : 1.0f;
}
