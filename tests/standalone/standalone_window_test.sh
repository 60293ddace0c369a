#!/bin/sh
# Starts the standalone program on a virtual X display, waits for its window, and
# takes a screenshot of it. Passes when the window is at least the editor's size
# and the screenshot shows a picture rather than a blank area.
#   standalone_window_test.sh <standalone program> <screenshot.png> [desktop dpi]
# With a dpi (192 is a 200 % desktop) the display announces it as Xft.dpi, as desktop
# settings do, and the editor must open that much larger without being asked.
set -eu

if [ "${1:-}" != "--inside" ]; then
    program=$1
    screenshot=$2
    dpi=${3:-96}
    # -noreset: the desktop settings below must outlive the client that sets them.
    exec xvfb-run -a -s "-screen 0 3200x1400x24 -noreset" sh "$0" --inside "$program" "$screenshot" "$dpi"
fi

program=$2
screenshot=$3
dpi=$4
title=Korvanta
# The editor's size in pixels at this desktop scale.
min_width=$((1214 * dpi / 96))
min_height=$((334 * dpi / 96))
echo "Xft.dpi: $dpi" | xrdb -merge

. "$(dirname "$0")/standalone_session.sh"
start_standalone "$program"
# Wait for the window to be mapped and settled (a bounded wait, not a measurement).
wait_for_settled_window "$title"

# Let the editor's first refresh and paint happen.
sleep 2

info=$(xwininfo -id "$window")
echo "$info" | grep -q "Map State: IsViewable" || fail "the window is not viewable"
width=$(echo "$info" | awk '/Width:/ { print $2 }')
height=$(echo "$info" | awk '/Height:/ { print $2 }')
echo "window $window: ${width}x${height}"
[ "$width" -ge "$min_width" ] && [ "$height" -ge "$min_height" ] || fail "the window is smaller than the editor at $dpi dpi (${width}x${height}, at least ${min_width}x${min_height})"

import -window "$window" "$screenshot" || fail "could not take a screenshot"
colours=$(identify -format "%k" "$screenshot")
deviation=$(identify -format "%[fx:standard_deviation]" "$screenshot")
echo "screenshot $screenshot: $colours colours, standard deviation $deviation"
[ "$colours" -ge 500 ] || fail "the screenshot looks blank ($colours colours)"

kill -0 "$pid" 2>/dev/null || fail "the program died while showing its window"
echo "PASS"
