#!/bin/sh
# Checks the built plug-ins in Ardour 7, headless on its Dummy backend (not run in CI).
# For each case: a session with Korvanta on a stereo track (LV2, VST3 or VST2), three
# seconds recorded from the Dummy backend's sweep, parameters set, the session saved;
# then Ardour reloads it (parameters printed), exports it with ardour7-export, and the
# export is compared with korvanta-render (default warm-up) on the recorded files.
# Needs: a build (./scripts/build.sh), apt-get install ardour (Debian 12: Ardour 7.3), python3.
set -eu
cd "$(dirname "$0")/.."
build="$(pwd)/${KORVANTA_BUILD_DIR:-build}"
artefacts="$build/Korvanta_artefacts/Release"
render="$build/tools/korvanta-render"
lua="$(pwd)/scripts/ardour-check.lua"

for tool in ardour7-lua ardour7-export python3 "$render"; do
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

# Ardour scans VST plug-ins in helper programs and, headless, only reads their cache,
# which it ignores when the plug-in is newer (the cache keeps whole seconds).
sleep 1
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$HOME/.vst3/Korvanta.vst3"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -q "$HOME/.vst/Korvanta.so"

failures=0

# check NAME FORMAT BYPASS SETTINGS...: BYPASS "bypass" deactivates the plug-in in Ardour.
check() {
    name=$1 format=$2 bypass=$3
    shift 3
    session="$work/$name"
    echo "== $name: $format, ${*:-default settings}${bypass:+, $bypass}"

    ardour7-lua "$lua" create "$session" "$format" "${bypass:-on}" "$@" > "$work/$name-create.log" 2>&1 \
        || { echo "   could not build the session (see $work/$name-create.log)"; failures=$((failures + 1)); return; }

    ardour7-lua "$lua" show "$session" > "$work/$name-show.log" 2>&1
    for setting in "$@"; do
        parameter=${setting%%=*} value=${setting#*=}
        grep -q "^$parameter $(printf '%.6f' "$value")\$" "$work/$name-show.log" \
            || { echo "   reloaded session lost $setting"; failures=$((failures + 1)); }
    done
    grep -q "^active $([ "$bypass" = bypass ] && echo false || echo true)\$" "$work/$name-show.log" \
        || { echo "   reloaded session lost the plug-in's active state"; failures=$((failures + 1)); }

    # Ardour 7.3's exporter sometimes aborts with a double free as it exits.
    exported=""
    for attempt in 1 2 3; do
        if ardour7-export -b float -o "$work/$name-ardour.wav" "$session" korvanta > "$work/$name-export.log" 2>&1; then
            exported=yes
            break
        fi
        echo "   ardour7-export failed on attempt $attempt ($(tail -n 1 "$work/$name-export.log")); retrying"
    done
    [ -n "$exported" ] || { echo "   no export"; failures=$((failures + 1)); return; }

    # The recorded input through korvanta-render; bypassed, the export must equal the input.
    if [ "$bypass" = bypass ]; then set -- Bypass=1; fi
    for channel in L R; do
        recorded=$(find "$session/interchange" -name "*%$channel.wav" | head -n 1)
        options=""
        for setting in "$@"; do options="$options --set $setting"; done
        # shellcheck disable=SC2086 # one word per option
        "$render" --quiet $options "$recorded" "$work/$name-render-$channel.wav"
    done

    python3 - "$work/$name-ardour.wav" "$work/$name-render-L.wav" "$work/$name-render-R.wav" << 'EOF' || failures=$((failures + 1))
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
if max(first, rest) < -60:
    sys.exit(0)

# Where the export is shifted against the render, say by how much.
for shift in range(-64, 65):
    if all(exported[c][lead + shift + i] == rendered[c][i] for c in range(2) for i in range(960, length - 64)):
        print('   the export equals the render bit for bit when shifted by %d samples' % shift)
sys.exit(1)
EOF
}

check lv2-defaults LV2 ""
check lv2-bypassed LV2 bypass
check vst3-settings VST3 "" Drive=0.7 MidThreshold=0.3 Tape=0 Level=0.6
check vst3-bypass-parameter VST3 "" Bypass=1
check vst2-settings VST2 "" BassThreshold=0.6 TrebleRatio=0.9 Shape=0.6
check vst2-bypassed VST2 bypass

if [ "$failures" -ne 0 ]; then
    echo "ardour-check: $failures failure(s)"
    exit 1
fi
echo "ardour-check: every export matches korvanta-render within -60 dBFS from the first sample"
