#!/bin/sh
# The Wine tests' session: one Wine prefix of the build's own and one virtual X display.
#   wine_session.sh start <state folder>   creates the prefix, starts Xvfb
#   wine_session.sh run <state folder> <program.exe> [arguments]
#   wine_session.sh stop <state folder>    stops the Wine server and Xvfb
set -eu
command=$1
state=$2
shift 2
export WINEPREFIX="$state/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

case "$command" in
start)
    mkdir -p "$state"
    # Xvfb writes the display number it picked once it accepts connections.
    rm -f "$state/display"
    Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$state/display" >/dev/null 2>&1 &
    echo $! >"$state/xvfb.pid"
    for _ in $(seq 100); do
        [ -s "$state/display" ] && break
        sleep 0.1
    done
    [ -s "$state/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
    # A server that stays until stop, started apart from the test's output, so that
    # the test programs neither start their own nor keep ctest waiting for one.
    mkdir -p "$WINEPREFIX"
    wineserver --persistent </dev/null >/dev/null 2>&1
    DISPLAY=":$(cat "$state/display")" wineboot --init </dev/null >/dev/null 2>&1
    ;;
run)
    DISPLAY=":$(cat "$state/display")" exec wine "$@"
    ;;
stop)
    wineserver -k || true
    if [ -f "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
        rm -f "$state/xvfb.pid"
    fi
    ;;
*)
    echo "usage: $0 start|run|stop <state folder> [program arguments]" >&2
    exit 2
    ;;
esac
