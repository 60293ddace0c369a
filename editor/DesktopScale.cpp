#include "editor/DesktopScale.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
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
    // The X library is loaded here, as the framework loads it, rather than linked: a
    // plug-in that needs it at load would not load at all on a machine without X.
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
    {
        using OpenDisplay = void* (*) (const char*);
        using ResourceManagerString = char* (*) (void*);
        using CloseDisplay = int (*) (void*);
        const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        const auto resourceManagerString = reinterpret_cast<ResourceManagerString> (dlsym (x11, "XResourceManagerString"));
        const auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));

        // A connection of our own: the framework keeps its X display to itself.
        if (openDisplay != nullptr && resourceManagerString != nullptr && closeDisplay != nullptr)
            if (auto* display = openDisplay (nullptr))
            {
                if (const char* resources = resourceManagerString (display))
                    dpi = xftDpiIn (juce::String::fromUTF8 (resources));

                closeDisplay (display);
            }

        dlclose (x11);
    }
#endif

    return dpi > standardDpi ? (float) (dpi / standardDpi) : 1.0f;
}
