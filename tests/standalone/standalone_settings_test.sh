#!/bin/sh
# Starts the standalone program on a virtual display at a desktop scale, checks that
# the window's own parts (title bar, the muted input's banner) are at that scale too,
# presses the banner's "Settings..." button and checks that the audio settings window
# opens, at that scale.
#   standalone_settings_test.sh <program> <screenshot.png> <dpi>
set -eu

if [ "${1:-}" != "--inside" ]; then
    # -noreset: the desktop settings below must outlive the client that sets them.
    exec xvfb-run -a -s "-screen 0 3200x1400x24 -noreset" sh "$0" --inside "$@"
fi

program=$2
screenshot=$3
dpi=$4
echo "Xft.dpi: $dpi" | xrdb -merge

. "$(dirname "$0")/standalone_session.sh"
start_standalone "$program"
wait_for_settled_window Korvanta

geometry()
{
    xwininfo -id "$1" | awk -v key="$2" '$0 ~ key { print $NF; exit }'
}

width=$(geometry "$window" "Width:")
height=$(geometry "$window" "Height:")
editor_height=$((334 * dpi / 96))
# The framework's title bar (26 points) and banner (30 points) above the editor.
frame=$((height - editor_height))
echo "window ${width}x$height: $frame pixels above and below the editor"
[ "$frame" -ge $((56 * dpi / 96)) ] || fail "the title bar and banner are not at the desktop's scale ($frame pixels)"

# The banner's button sits at its right end, 5 points in, 70 wide, 20 high.
x=$(($(geometry "$window" "Absolute upper-left X") + width - 45 * dpi / 96))
y=$(($(geometry "$window" "Absolute upper-left Y") + (4 + 26 + 15) * dpi / 96))
xdotool mousemove "$x" "$y" click 1

dialog=""
tries=0
until [ -n "$dialog" ]; do
    dialog=$(xwininfo -root -tree 2>/dev/null | grep '"Audio/MIDI Settings":' | awk '{ print $1; exit }')
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || { import -window root "$screenshot"; fail "no audio settings window opened"; }
    [ -n "$dialog" ] || sleep 0.1
done
sleep 1
import -window root "$screenshot" || fail "could not take a screenshot"

dialog_width=$(geometry "$dialog" "Width:")
echo "audio settings window $dialog: ${dialog_width} wide"
# Its content is 500 points wide.
[ "$dialog_width" -ge $((500 * dpi / 96)) ] || fail "the audio settings window is not at the desktop's scale (${dialog_width} wide)"
kill -0 "$pid" 2>/dev/null || fail "the program died while showing its settings"
echo "PASS"
