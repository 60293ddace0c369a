#pragma once

/** The scale the user's desktop asks of applications, as a factor of 96 dpi: on Linux
    the X resource Xft.dpi (192 for a 200 % desktop), which desktops set for HiDPI
    screens and which JUCE itself does not read. 1 where none is set or there is no
    X display. Message thread. */
float readDesktopScale();
