#!/bin/sh
# Starts the standalone program on a virtual X display, opens the panel's right-click
# menu, chooses Presets > "Save preset..." with the keyboard, types a name into the
# dialog that opens and checks that the user's preset folder then holds that preset;
# then saves under the same name in another case, which asks before it replaces it.
#   standalone_save_preset_test.sh <standalone program> <screenshot.png>
set -eu

if [ "${1:-}" != "--inside" ]; then
    exec xvfb-run -a -s "-screen 0 3200x1400x24" sh "$0" --inside "$1" "$2"
fi

program=$2
screenshot=$3
title=Korvanta

. "$(dirname "$0")/standalone_session.sh"
start_standalone "$program"
preset="$XDG_CONFIG_HOME/Korvanta/Presets/Window Test.korvantapreset"

geometry()
{
    xwininfo -id "$window" | awk -v key="$1" '$0 ~ key { print $NF }'
}

wait_for_settled_window "$title"

# Opens the panel's menu, chooses Presets > "Save preset...", types $1 into the dialog and
# presses Return.
save_as()
{
    # The editor fills the window's bottom; (600, 30) of the panel is bare background.
    windows=$(xwininfo -root -children | grep -c '^ *0x')
    x=$(($(geometry "Absolute upper-left X") + ($(geometry "Width:") - 1214) / 2 + 600))
    y=$(($(geometry "Absolute upper-left Y") + $(geometry "Height:") - 334 + 30))
    xdotool mousemove "$x" "$y" click 3

    tries=0
    until [ "$(xwininfo -root -children | grep -c '^ *0x')" -gt "$windows" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 50 ] || fail "no menu appeared"
        sleep 0.1
    done
    sleep 0.3
    # The five sizes, then Presets; its submenu opens at its first entry, and "Save preset..."
    # is its last, one step up from the first.
    xdotool key Down Down Down Down Down Down Right
    sleep 0.5
    xdotool key Up Return

    wait_for_dialog "Save preset"
    # No window manager here gives the dialog the keyboard: the test does.
    xdotool windowfocus "$dialog"
    sleep 0.3
    xdotool type --delay 20 "$1"
    import -window root "$screenshot"
    xdotool key Return
}

wait_for_dialog()
{
    tries=0
    dialog=""
    while [ -z "$dialog" ]; do
        dialog=$(xwininfo -root -tree 2>/dev/null | grep "\"$1\":" | awk '{ print $1; exit }')
        tries=$((tries + 1))
        [ "$tries" -le 50 ] || fail "no dialog \"$1\" appeared"
        [ -n "$dialog" ] || sleep 0.1
    done
    sleep 0.3
}

save_as "Window Test"
tries=0
until [ -s "$preset" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 50 ] || fail "no preset file was written"
    sleep 0.1
done

# The same name in another case asks before it replaces the preset; Return replaces it.
before=$(stat -c %Y.%s "$preset")
sleep 1.1
save_as "window test"
wait_for_dialog "Replace preset?"
xdotool windowfocus "$dialog" key Return
tries=0
until [ "$(stat -c %Y.%s "$preset" 2>/dev/null)" != "$before" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 50 ] || fail "the preset was not replaced"
    sleep 0.1
done
[ "$(ls "$XDG_CONFIG_HOME/Korvanta/Presets" | wc -l)" -eq 1 ] || fail "more than one preset: $(ls "$XDG_CONFIG_HOME/Korvanta/Presets")"
echo "PASS: $(wc -c < "$preset") bytes in $preset"
