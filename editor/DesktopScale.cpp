#include "editor/DesktopScale.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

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

/** A connection of our own to the X display, through the X library loaded here as the
    framework loads it rather than linked: a plug-in that needed it at load would not
    load at all on a machine without X. The framework keeps its own display to itself. */
class XConnection
{
public:
    using XWindow = unsigned long;
    using XAtom = unsigned long;

    XConnection()
    {
        if (library == nullptr)
            return;

        load (openDisplay, "XOpenDisplay");
        load (closeDisplay, "XCloseDisplay");
        load (resourceManagerString, "XResourceManagerString");
        load (defaultRootWindow, "XDefaultRootWindow");
        load (internAtom, "XInternAtom");
        load (getWindowProperty, "XGetWindowProperty");
        load (freeData, "XFree");

        if (openDisplay != nullptr && closeDisplay != nullptr)
            display = openDisplay (nullptr);
    }

    ~XConnection()
    {
        if (display != nullptr)
            closeDisplay (display);
        if (library != nullptr)
            dlclose (library);
    }

    juce::String resources() const
    {
        if (display == nullptr || resourceManagerString == nullptr)
            return {};
        const char* text = resourceManagerString (display);
        return text != nullptr ? juce::String::fromUTF8 (text) : juce::String();
    }

    /** A 32-bit property of the root window, as the longs Xlib hands such properties over in. */
    std::vector<long> rootCardinals (const char* name, long maximumItems) const
    {
        std::vector<long> values;
        if (display == nullptr || defaultRootWindow == nullptr || internAtom == nullptr || getWindowProperty == nullptr || freeData == nullptr)
            return values;

        const auto atom = internAtom (display, name, 1); // only if some client made it exist
        if (atom == 0)
            return values;

        constexpr XAtom cardinalType = 6; // XA_CARDINAL
        XAtom actualType = 0;
        int actualFormat = 0;
        unsigned long count = 0, bytesAfter = 0;
        unsigned char* data = nullptr;
        if (getWindowProperty (display, defaultRootWindow (display), atom, 0, maximumItems, 0, cardinalType,
                               &actualType, &actualFormat, &count, &bytesAfter, &data) == 0 &&
            data != nullptr)
        {
            if (actualType == cardinalType && actualFormat == 32)
                values.assign (reinterpret_cast<const long*> (data), reinterpret_cast<const long*> (data) + count);
            freeData (data);
        }
        return values;
    }

private:
    template <typename Function>
    void load (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (dlsym (library, name));
    }

    void* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    void* display = nullptr;

    void* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (void*) = nullptr;
    char* (*resourceManagerString) (void*) = nullptr;
    XWindow (*defaultRootWindow) (void*) = nullptr;
    XAtom (*internAtom) (void*, const char*, int) = nullptr;
    int (*getWindowProperty) (void*, XWindow, XAtom, long, long, int, XAtom, XAtom*, int*, unsigned long*,
                              unsigned long*, unsigned char**) = nullptr;
    int (*freeData) (void*) = nullptr;
};
#endif
} // namespace

float readDesktopScale()
{
    auto dpi = 0.0;

#if JUCE_LINUX || JUCE_BSD
    dpi = xftDpiIn (XConnection().resources());
#endif

    return dpi > standardDpi ? (float) (dpi / standardDpi) : 1.0f;
}

juce::Rectangle<int> readWorkArea()
{
#if JUCE_LINUX || JUCE_BSD
    // One x, y, width, height for each virtual desktop; a bounded read of a few dozen.
    constexpr long maximumDesktops = 64;
    const XConnection x;
    const auto areas = x.rootCardinals ("_NET_WORKAREA", 4 * maximumDesktops);
    const auto current = x.rootCardinals ("_NET_CURRENT_DESKTOP", 1);
    auto desktop = current.empty() ? 0 : (size_t) juce::jmax (0L, current[0]);
    if (4 * desktop + 4 > areas.size())
        desktop = 0;

    if (areas.size() >= 4 * desktop + 4)
    {
        const auto* area = areas.data() + 4 * desktop;
        const auto fits = [] (long value)
        { return value >= -(1L << 24) && value <= (1L << 24); };
        if (fits (area[0]) && fits (area[1]) && area[2] > 0 && area[3] > 0 && fits (area[2]) && fits (area[3]))
            return { (int) area[0], (int) area[1], (int) area[2], (int) area[3] };
    }
#endif
    return {};
}

juce::Rectangle<int> usableArea (const juce::Displays::Display& display)
{
    auto area = display.userArea;

    // The framework's user area is the whole screen on Linux; the window manager's work
    // area (physical pixels) leaves out panels and docks.
    const auto work = readWorkArea();
    if (! work.isEmpty() && display.scale > 0.0)
    {
        const auto topLeft = display.topLeftPhysical.toDouble();
        const juce::Rectangle<double> screen (topLeft.x, topLeft.y, display.totalArea.getWidth() * display.scale,
                                              display.totalArea.getHeight() * display.scale);
        const auto usable = screen.getIntersection (work.toDouble());
        if (! usable.isEmpty())
        {
            const auto logical = (usable - topLeft) / display.scale + display.totalArea.getTopLeft().toDouble();
            area = area.getIntersection (juce::Rectangle<int>::leftTopRightBottom (
                (int) std::ceil (logical.getX()), (int) std::ceil (logical.getY()),
                (int) std::floor (logical.getRight()), (int) std::floor (logical.getBottom())));
        }
    }
    return area;
}
