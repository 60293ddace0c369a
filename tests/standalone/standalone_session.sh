# Sourced by the standalone window tests, inside their virtual X display: starts the
# program with a private home (so no user's settings reach it or are changed), stops
# it and removes the home on exit, and waits for its window.
#   start_standalone <program> [editor scale]   sets $home and $pid; with a scale, the
#                                user's settings file holds it as their chosen editor size
#   wait_for_window <title>      sets $window (bounded: about 30 s)
#   wait_for_settled_window <title>
#                                sets $window once the window of that name is mapped and
#                                keeps its id and geometry for a second (bounded: about 60 s)
#   fail <message>               prints the message and the program's output, exits 1

start_standalone()
{
    home=$(mktemp -d)
    export HOME="$home"
    export XDG_CONFIG_HOME="$home/.config"
    if [ -n "${2:-}" ]; then
        mkdir -p "$XDG_CONFIG_HOME/Korvanta"
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="editorScale" val="%s"/>\n</PROPERTIES>\n' \
            "$2" > "$XDG_CONFIG_HOME/Korvanta/Editor.settings"
    fi
    "$1" > "$home/program.log" 2>&1 &
    pid=$!
    trap finish EXIT
}

finish()
{
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$home"
}

fail()
{
    echo "FAIL: $1" >&2
    cat "$home/program.log" >&2
    exit 1
}

wait_for_window()
{
    window=""
    tries=0
    while [ -z "$window" ]; do
        kill -0 "$pid" 2>/dev/null || fail "the program exited before showing a window"
        window=$(xwininfo -root -tree 2>/dev/null | grep "\"$1\":" | awk '{ print $1; exit }')
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "no window named $1 appeared"
        [ -n "$window" ] || sleep 0.1
    done
}

# The program may replace its first window as it scales to the desktop, and on a busy
# machine a window found by name can be gone by the time it is measured: measure only
# a window that has stayed the same for a while.
wait_for_settled_window()
{
    wait_for_window "$1"
    last="" same=0 tries=0
    while [ "$same" -lt 5 ]; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "the window named $1 never settled"
        sleep 0.2
        kill -0 "$pid" 2>/dev/null || fail "the program exited while showing its window"
        window=$(xwininfo -root -tree 2>/dev/null | grep "\"$1\":" | awk '{ print $1; exit }')
        now=""
        if [ -n "$window" ]; then
            now=$(xwininfo -id "$window" 2>/dev/null | grep -E 'Map State|Absolute|Width:|Height:' | tr -s ' ' | tr '\n' ' ') || now=""
            case "$now" in *IsViewable*) now="$window $now" ;; *) now="" ;; esac
        fi
        if [ -n "$now" ] && [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
        last=$now
    done
}
