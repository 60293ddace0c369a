#!/bin/sh
# Checks the built plug-ins in Ardour 7, headless on its Dummy backend (not run in CI).
# For each case: a session with Korvanta on a stereo track (LV2, VST3 or VST2), the
# values Ardour shows for the LV2 properties once inserted, three seconds recorded from
# the Dummy backend's sweep, parameters set (LV2 properties too), the session saved;
# then Ardour reloads it (the values it shows are checked), exports it with
# ardour7-export, and the export is compared with korvanta-render (default warm-up) on
# the recorded files. Every Ardour step runs under a time limit and is tried up to three
# times: Ardour 7.3's exporter now and then hangs or aborts, with or without plug-ins.
# Needs: a build (./scripts/build.sh), apt-get install ardour (Debian 12: Ardour 7.3),
# python3, timeout (coreutils).
set -eu
cd "$(dirname "$0")/../.."
build="$(pwd)/${KORVANTA_BUILD_DIR:-build}"
artefacts="$build/Korvanta_artefacts/Release"
render="$build/renderer/korvanta-render"
lua="$(pwd)/tests/hosting/ardour-check.lua"

for tool in ardour7-lua ardour7-export python3 timeout "$render"; do
    command -v "$tool" > /dev/null || { echo "ardour-check: $tool not found" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/korvanta-ardour.XXXXXX")
echo "Sessions, exports and renders in $work"

# A home of its own for Ardour's settings and plug-in cache, with the VST3 and the VST2
# in the per-user folders. Ardour's Linux VST path lacks ~/.vst: add it, as a user
# would under Preferences > Plugins > VST.
export HOME="$work/home"
mkdir -p "$HOME/.vst3" "$HOME/.vst" "$HOME/.config/ardour7"
cp -r "$artefacts/VST3/Korvanta.vst3" "$HOME/.vst3/"
cp "$artefacts/VST/Korvanta.so" "$HOME/.vst/"
cat > "$HOME/.config/ardour7/config" << EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="plugin-path-lxvst" value="$HOME/.vst"/>
  </Config>
</Ardour>
EOF
export LV2_PATH="$artefacts/LV2:/usr/lib/lv2"

# step NAME SECONDS LOG COMMAND...: runs one Ardour step, at most SECONDS long, up to three
# times until it succeeds. timeout runs the command in a process group of its own and, when
# the time is up, stops that group only: the command and what it started (SIGTERM, then
# SIGKILL 10 seconds later). Says what happened to each failed attempt.
step() {
    step_name=$1 step_limit=$2 step_log=$3
    shift 3
    for attempt in 1 2 3; do
        status=0
        timeout --kill-after=10 "$step_limit" "$@" > "$step_log" 2>&1 || status=$?
        [ "$status" -eq 0 ] && return 0
        case $status in
            124 | 137) echo "   $step_name did not finish within $step_limit s (attempt $attempt); stopped it" ;;
            *) echo "   $step_name failed on attempt $attempt (exit $status: $(tail -n 1 "$step_log"))" ;;
        esac
    done
    return 1
}

# Ardour scans VST plug-ins in helper programs and, headless, only reads their cache,
# which it ignores when the plug-in is newer (the cache keeps whole seconds).
sleep 1
export LD_LIBRARY_PATH=/usr/lib/ardour7
step "the VST3 scan" 120 "$work/vst3-scan.log" /usr/lib/ardour7/ardour-vst3-scanner -q "$HOME/.vst3/Korvanta.vst3" \
    || { echo "ardour-check: Ardour's VST3 scanner failed (see $work/vst3-scan.log)" >&2; exit 1; }
step "the VST2 scan" 120 "$work/vst2-scan.log" /usr/lib/ardour7/ardour-vst-scanner -q "$HOME/.vst/Korvanta.so" \
    || { echo "ardour-check: Ardour's VST2 scanner failed (see $work/vst2-scan.log)" >&2; exit 1; }
unset LD_LIBRARY_PATH

failures=0

# check NAME FORMAT BYPASS SETTINGS...: BYPASS "bypass" deactivates the plug-in in Ardour.
check() {
    name=$1 format=$2 bypass=$3
    shift 3
    session="$work/$name"
    echo "== $name: $format, ${*:-default settings}${bypass:+, $bypass}"

    # A failed attempt may leave half a session behind: each one starts afresh.
    # shellcheck disable=SC2016 # expanded by the inner shell
    step "building the session" 300 "$work/$name-create.log" \
        sh -c 'rm -rf "$1" && shift && exec ardour7-lua "$@"' sh "$session" "$lua" create "$session" "$format" "${bypass:-on}" "$@" \
        || { echo "   could not build the session (see $work/$name-create.log)"; failures=$((failures + 1)); return; }

    # Once inserted, Ardour must show each LV2 property at the plug-in's value (its default).
    if [ "$format" = LV2 ]; then
        grep '^inserted ' "$work/$name-create.log" > "$work/$name-inserted.txt" || true
        shown=$(wc -l < "$work/$name-inserted.txt")
        wrong=$(awk '$3 != $4' "$work/$name-inserted.txt" | wc -l)
        if [ "$shown" -ne 26 ] || [ "$wrong" -ne 0 ]; then
            echo "   once inserted, Ardour shows $wrong of its $shown LV2 properties (26 expected) at other values than the plug-in's:" \
                "$(awk '$3 != $4 { printf " %s %s (plug-in %s)", $2, $3, $4 }' "$work/$name-inserted.txt" | cut -c1-160)..."
            failures=$((failures + 1))
        fi
    fi

    step "reloading the session" 180 "$work/$name-show.log" ardour7-lua "$lua" show "$session" \
        || { echo "   could not reload the session (see $work/$name-show.log)"; failures=$((failures + 1)); return; }
    for setting in "$@"; do
        parameter=${setting%%=*} value=${setting#*=}
        grep -q "^$parameter $(printf '%.6f' "$value")\$" "$work/$name-show.log" \
            || { echo "   reloaded session shows $(grep "^$parameter " "$work/$name-show.log" || echo "no $parameter"), not $setting"; failures=$((failures + 1)); }
    done
    # The other LV2 properties must come back at the plug-in's defaults.
    if [ "$format" = LV2 ]; then
        wrong=$(awk -v settings="$*" '
            BEGIN { n = split (settings, list, " "); for (i = 1; i <= n; i++) { split (list[i], kv, "="); set[kv[1]] = 1 } }
            FILENAME ~ /inserted/ { normal[$2] = $4; next }
            ($1 in normal) && !($1 in set) && $2 != normal[$1] { printf " %s %s (plug-in %s)", $1, $2, normal[$1] }
        ' "$work/$name-inserted.txt" "$work/$name-show.log")
        [ -z "$wrong" ] || { echo "   reloaded session shows LV2 properties at other values than the plug-in's:$(echo "$wrong" | cut -c1-160)..."; failures=$((failures + 1)); }
    fi
    grep -q "^active $([ "$bypass" = bypass ] && echo false || echo true)\$" "$work/$name-show.log" \
        || { echo "   reloaded session lost the plug-in's active state"; failures=$((failures + 1)); }
    if [ "$format" = LV2 ] && [ "$bypass" != bypass ]; then
        grep -q "^port Enabled 1.000000\$" "$work/$name-show.log" \
            || { echo "   reloaded session shows $(grep "^port Enabled" "$work/$name-show.log" || echo "no enabled port") for the active plug-in"; failures=$((failures + 1)); }
    fi

    step "exporting" 120 "$work/$name-export.log" ardour7-export -b float -o "$work/$name-ardour.wav" "$session" korvanta \
        || { echo "   no export (see $work/$name-export.log)"; failures=$((failures + 1)); return; }

    # The recorded input through korvanta-render; bypassed, the export must equal the input.
    if [ "$bypass" = bypass ]; then set -- Bypass=1; fi
    for channel in L R; do
        recorded=$(find "$session/interchange" -name "*%$channel.wav" | head -n 1)
        options=""
        for setting in "$@"; do options="$options --set $setting"; done
        # shellcheck disable=SC2086 # one word per option
        "$render" --quiet $options "$recorded" "$work/$name-render-$channel.wav"
    done

    compare "$work/$name-ardour.wav" "$work/$name-render-L.wav" "$work/$name-render-R.wav" -60 || failures=$((failures + 1))
}

# compare EXPORT RENDER_L RENDER_R LIMIT: the export (after its second of silence) against
# the two rendered channels; fails where they differ by LIMIT dBFS or more.
compare() {
    python3 - "$@" << 'EOF'
import array, math, struct, sys

def channels(path):
    data, i, count = open(path, 'rb').read(), 12, 1
    while i + 8 <= len(data):
        kind, size = data[i:i + 4], struct.unpack('<I', data[i + 4:i + 8])[0]
        if kind == b'fmt ':
            count = struct.unpack('<H', data[i + 10:i + 12])[0]
        if kind == b'data':
            samples = array.array('f')
            samples.frombytes(data[i + 8:i + 8 + size])
            return [samples[c::count] for c in range(count)]
        i += 8 + size + (size & 1)
    sys.exit(path + ': no audio data')

lead = 48000  # the second of silence in front of the region
exported = channels(sys.argv[1])
rendered = [channels(path)[0] for path in sys.argv[2:4]]
length = len(rendered[0])
if len(exported[0]) < lead + length:
    sys.exit('   export too short: %d frames' % len(exported[0]))

def largest(start, end):
    worst = max(abs(exported[c][lead + i] - rendered[c][i]) for c in range(2) for i in range(start, end))
    return 20 * math.log10(worst) if worst > 0 else float('-inf')

first, rest = largest(0, 960), largest(960, length)
print('   export against render: largest difference %.1f dBFS in the first 20 ms, %.1f dBFS after' % (first, rest))
if max(first, rest) < float(sys.argv[4]):
    sys.exit(0)

# Where the export is shifted against the render, say by how much.
for shift in range(-64, 65):
    if all(exported[c][lead + shift + i] == rendered[c][i] for c in range(2) for i in range(960, length - 64)):
        print('   the export equals the render bit for bit when shifted by %d samples' % shift)
sys.exit(1)
EOF
}

# check_presets: each factory preset loaded in Ardour as a VST3 preset, as a user picks
# it from the plug-in window's preset menu, then exported and compared with
# korvanta-render --preset. The presets lie only where the Debian package installs them
# for everyone, /usr/share/vst3/presets/VKTaudio/Korvanta: Ardour's steps see them there
# through a mount namespace of their own, with the build's presets laid over the real
# /usr/share (read-only; needs root). With Tape off the export must match the render to
# rounding; with Tape on the tape stage's trace of its run-in differs (see the README).
check_presets() {
    presets="$build/Korvanta_artefacts/Release/VST3 Presets/VKTaudio/Korvanta"
    echo "== vst3-presets: the factory presets from /usr/share/vst3/presets, loaded in Ardour as VST3 presets"
    if [ "$(id -u)" -ne 0 ]; then
        echo "   skipped: laying the presets over /usr/share for Ardour needs root"
        failures=$((failures + 1))
        return
    fi
    overlay="$work/system-share"
    mkdir -p "$overlay/vst3/presets/VKTaudio"
    cp -R "$presets" "$overlay/vst3/presets/VKTaudio/"
    # shellcheck disable=SC2016 # expanded by the inner shell
    with_system_presets='mount --make-rprivate / && mount -t overlay overlay -o "lowerdir=$0:/usr/share" /usr/share && exec "$@"'

    base="$work/vst3-presets"
    # shellcheck disable=SC2016
    step "building the session" 300 "$work/vst3-presets-create.log" \
        sh -c 'rm -rf "$1" && shift && exec ardour7-lua "$@"' sh "$base" "$lua" create "$base" VST3 on \
        || { echo "   could not build the session (see $work/vst3-presets-create.log)"; failures=$((failures + 1)); return; }

    set --
    for preset in "$presets"/*.vstpreset; do
        set -- "$@" "$(basename "$preset" .vstpreset)"
    done
    step "listing the presets" 120 "$work/vst3-presets-list.log" \
        unshare --mount sh -c "$with_system_presets" "$overlay" ardour7-lua "$lua" presets "$base" "$@" \
        || { echo "   could not list the presets (see $work/vst3-presets-list.log)"; failures=$((failures + 1)); return; }
    listed=$(grep -c "^listed .*|factory\$" "$work/vst3-presets-list.log" || true)
    echo "   the plug-in's preset menu lists $listed of the $# factory presets from /usr/share/vst3/presets;" \
        "the plug-in selector lists $(grep -c '^selector ' "$work/vst3-presets-list.log" || true)"
    if [ "$listed" -ne $# ]; then
        echo "   not listed:$(grep -v "|factory\$" "$work/vst3-presets-list.log" | grep '^listed \|^missing ' | cut -c1-200)"
        failures=$((failures + 1))
    fi

    number=0
    for preset in "$@"; do
        number=$((number + 1))
        session="$work/vst3-preset-$number"
        # shellcheck disable=SC2016
        step "loading $preset" 90 "$work/vst3-preset-$number-load.log" \
            sh -c 'rm -rf "$1" && cp -R "$2" "$1" && shift 3 && exec unshare --mount sh -c "$@"' sh "$session" "$base" \
            -- "$with_system_presets" "$overlay" ardour7-lua "$lua" preset "$session" "$preset" \
            || { echo "   $preset: Ardour did not load the preset (see $work/vst3-preset-$number-load.log)"; failures=$((failures + 1)); continue; }
        step "exporting" 120 "$work/vst3-preset-$number-export.log" ardour7-export -b float -o "$work/vst3-preset-$number-ardour.wav" "$session" korvanta \
            || { echo "   $preset: no export (see $work/vst3-preset-$number-export.log)"; failures=$((failures + 1)); continue; }
        for channel in L R; do
            recorded=$(find "$session/interchange" -name "*%$channel.wav" | head -n 1)
            "$render" --quiet --preset "$preset" "$recorded" "$work/vst3-preset-$number-render-$channel.wav"
        done
        # --list-params: number, name, default, the preset's value, ...
        if [ "$("$render" --preset "$preset" --list-params | awk -F '\t' '$2 == "Tape" { print $4 }')" != 0.000000 ]; then
            limit=-50 tape="Tape on"
        else
            limit=-100 tape="Tape off"
        fi
        echo "   $preset ($tape):"
        compare "$work/vst3-preset-$number-ardour.wav" "$work/vst3-preset-$number-render-L.wav" \
            "$work/vst3-preset-$number-render-R.wav" "$limit" || failures=$((failures + 1))
    done
}

# "presets" as the argument runs only the preset check.
if [ "${1:-}" = presets ]; then
    check_presets
else
    check lv2-defaults LV2 ""
    check lv2-settings LV2 "" Drive=0.7 MidThreshold=0.3 Tape=0 Level=0.6
    check lv2-bypass-property LV2 "" Bypass=1
    check lv2-bypassed LV2 bypass
    check vst3-settings VST3 "" Drive=0.7 MidThreshold=0.3 Tape=0 Level=0.6
    check vst3-bypass-parameter VST3 "" Bypass=1
    check vst2-settings VST2 "" BassThreshold=0.6 TrebleRatio=0.9 Shape=0.6
    check vst2-bypassed VST2 bypass
    check_presets
fi

if [ "$failures" -ne 0 ]; then
    echo "ardour-check: $failures failure(s)"
    exit 1
fi
echo "ardour-check: every export matches korvanta-render from the first sample"
