#!/bin/sh
# Starts the standalone program on a virtual screen of a given size and desktop scale,
# with a chosen editor size already in the user's settings, and checks that the window
# opens inside the screen's usable area with the editor at the expected width (the
# largest step that fits), and that the user's choice is still the one remembered.
#   standalone_fit_test.sh <program> <screenshot.png> <WxH> <dpi> <saved scale> <editor width> [work area x,y,w,h]
# The work area, when given, is announced as a window manager does (_NET_WORKAREA),
# for a screen with a panel or dock; otherwise the whole screen is usable.
set -eu

if [ "${1:-}" != "--inside" ]; then
    # -noreset: the desktop settings below must outlive the client that sets them.
    exec xvfb-run -a -s "-screen 0 ${3}x24 -noreset" sh "$0" --inside "$@"
fi

program=$2
screenshot=$3
screen=$4
dpi=$5
saved=$6
expected=$7
workarea=${8:-}
title=Korvanta

screen_width=${screen%x*}
screen_height=${screen#*x}
area_x=0 area_y=0 area_width=$screen_width area_height=$screen_height
if [ -n "$workarea" ]; then
    xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "$workarea"
    IFS=, read -r area_x area_y area_width area_height <<EOF2
$workarea
EOF2
fi
echo "Xft.dpi: $dpi" | xrdb -merge

. "$(dirname "$0")/standalone_session.sh"
start_standalone "$program" "$saved"
settings="$XDG_CONFIG_HOME/Korvanta/Editor.settings"
wait_for_settled_window "$title"

info=$(xwininfo -id "$window")
value() { echo "$info" | awk -v key="$1" '$0 ~ key { print $NF; exit }'; }
x=$(value "Absolute upper-left X")
y=$(value "Absolute upper-left Y")
width=$(value "Width:")
height=$(value "Height:")
echo "screen $screen at $dpi dpi, usable $area_x,$area_y ${area_width}x$area_height, chosen $saved: window ${width}x$height at $x,$y"
import -window root "$screenshot" || fail "could not take a screenshot"

[ "$x" -ge "$area_x" ] && [ "$y" -ge "$area_y" ] \
    && [ $((x + width)) -le $((area_x + area_width)) ] && [ $((y + height)) -le $((area_y + area_height)) ] \
    || fail "the window is not inside the usable area"

# The window's side borders are a few points; the editor fills the rest of its width.
border_allowance=$((24 * dpi / 96))
[ "$width" -ge "$expected" ] && [ "$width" -le $((expected + border_allowance)) ] \
    || fail "the editor is not $expected pixels wide (window ${width} wide)"
# The panel's proportions: the window is the editor plus its title bar and banner.
[ "$height" -ge $((expected * 334 / 1214)) ] || fail "the editor lost its proportions (${width}x$height)"

grep -qs "name=\"editorScale\" val=\"$saved\"" "$settings" || fail "the user's choice ($saved) was not kept: $(cat "$settings")"
kill -0 "$pid" 2>/dev/null || fail "the program died while showing its window"
echo "PASS"
