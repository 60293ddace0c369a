#!/bin/sh
# Starts the standalone program on a virtual X display, opens a menu of editor sizes
# (a right-click on the panel's background, or the window's Options button), chooses
# "150 %" with the keyboard, and checks that the window grows to 150 % and that the
# user's settings file remembers the choice.
#   standalone_scale_menu_test.sh <standalone program> <screenshot.png> [panel|options]
set -eu

if [ "${1:-}" != "--inside" ]; then
    exec xvfb-run -a -s "-screen 0 3200x1400x24" sh "$0" --inside "$1" "$2" "${3:-panel}"
fi

program=$2
screenshot=$3
menu=$4
title=Korvanta

. "$(dirname "$0")/standalone_session.sh"
start_standalone "$program"
settings="$XDG_CONFIG_HOME/Korvanta/Editor.settings"

geometry()
{
    xwininfo -id "$window" | awk -v key="$1" '$0 ~ key { print $NF }'
}

wait_for_settled_window "$title"

windows=$(xwininfo -root -children | grep -c '^ *0x')
if [ "$menu" = options ]; then
    # The Options button at the title bar's left (8, 6, 60 wide).
    x=$(($(geometry "Absolute upper-left X") + 30))
    y=$(($(geometry "Absolute upper-left Y") + 14))
    xdotool mousemove "$x" "$y" click 1
    # The menu opens under the pointer, whose next move highlights its first entry (Audio/MIDI
    # Settings); then Save, Load, Reset and the sizes: six entries further down is 150 %.
    keys="mousemove $((x + 20)) $((y + 4)) sleep 0.3 key Down Down Down Down Down Down Return"
else
    # The editor fills the window's bottom; (600, 30) of the panel is bare background.
    x=$(($(geometry "Absolute upper-left X") + ($(geometry "Width:") - 1214) / 2 + 600))
    y=$(($(geometry "Absolute upper-left Y") + $(geometry "Height:") - 334 + 30))
    xdotool mousemove "$x" "$y" click 3
    # The menu lists 100 % to 200 %: the third entry is 150 %.
    keys="key Down Down Down Return"
fi

# Bounded waits: for the menu's window, then for the editor to take its new size.
tries=0
until [ "$(xwininfo -root -children | grep -c '^ *0x')" -gt "$windows" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 50 ] || fail "no menu appeared ($menu)"
    sleep 0.1
done
sleep 0.3
import -window root "$screenshot"
xdotool $keys

tries=0
until [ "$(geometry "Width:")" -ge 1821 ] || [ "$tries" -ge 50 ]; do
    tries=$((tries + 1))
    sleep 0.1
done

width=$(geometry "Width:")
echo "window $window after choosing 150 %: ${width} wide"
[ "$width" -ge 1821 ] && [ "$width" -lt 2000 ] || fail "the window did not grow to 150 % (${width} wide)"
# The settings file is written shortly after a change.
tries=0
until grep -qs 'name="editorScale" val="1.5"' "$settings"; do
    tries=$((tries + 1))
    [ "$tries" -le 50 ] || fail "the settings file does not hold the choice"
    sleep 0.1
done
echo "PASS"
