#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The scale the user's desktop asks of applications, as a factor of 96 dpi: on Linux
    the X resource Xft.dpi (192 for a 200 % desktop), which desktops set for HiDPI
    screens and which JUCE itself does not read. 1 where none is set or there is no
    X display. Message thread. */
float readDesktopScale();

/** The desktop's work area, the screen less its panels and docks, in physical pixels
    of the root window: on Linux the window manager's _NET_WORKAREA for the current
    desktop, which JUCE does not read (its displays' user areas are the whole screens).
    Empty where there is none (no window manager, no X display, other systems), where
    JUCE's user areas are the answer. Message thread. */
juce::Rectangle<int> readWorkArea();

/** The part of a display that windows may use, in the framework's logical coordinates:
    its user area, less what lies outside the desktop's work area. Message thread. */
juce::Rectangle<int> usableArea (const juce::Displays::Display& display);
