#!/bin/sh
# Runs the same renders with the x86-64 build's program, natively, and with the ARM64
# build's, under emulation, each in a folder of its own, and compares every file they
# write byte for byte. FLAC files are compared by their decoded samples: libFLAC's
# encoder may choose differently per architecture.
#   matches_x86_64.sh <emulator> <x86-64 build> processor|renderer <arm64 program> <work folder>
set -eu
emulator=$1
x86_64_build=$2
kind=$3
arm64_program=$4
work=$(pwd)/$5

case "$kind" in
    processor) x86_64_program="$x86_64_build/tests/hosting/KorvantaReferenceRender" ;;
    renderer) x86_64_program="$x86_64_build/renderer/korvanta-render" ;;
    *) echo "unknown kind: $kind" >&2; exit 2 ;;
esac
[ -x "$x86_64_program" ] || { echo "missing $x86_64_program: build x86-64 first (scripts/build.sh)" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/x86_64" "$work/arm64" "$work/inputs" "$work/home"
# The user's own settings and presets stay out of it.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"

# Runs the arguments with both programs, each in its own folder.
render() {
    (cd "$work/x86_64" && "$x86_64_program" "$@") || { echo "x86-64: $* failed" >&2; exit 1; }
    (cd "$work/arm64" && "$emulator" "$arm64_program" "$@") || { echo "arm64: $* failed" >&2; exit 1; }
    echo "rendered: $*"
}

# Writes a 32-bit float WAV file: <channels> <rate> <raw little-endian floats> <file>.
float_wav() {
    size=$(wc -c <"$3")
    {
        printf 'RIFF'; le32 $((36 + size)); printf 'WAVEfmt '; le32 16
        le16 3; le16 "$1"; le32 "$2"; le32 $(($2 * $1 * 4)); le16 $(($1 * 4)); le16 32
        printf 'data'; le32 "$size"; cat "$3"
    } >"$4"
}
le16() { bytes $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { bytes $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
bytes() { for byte in "$@"; do printf "\\$(printf '%03o' "$byte")"; done; }

if [ "$kind" = processor ]; then
    # The hosting tests' settings cases and automation (what the Windows plug-ins are
    # compared with), the denormal boundary signal, and mono.
    render --cases cases
    render --boundary boundary
    render mono-defaults.raw 1
    render mono-driven.raw 1 20=0.9 21=0.6 23=0 25=0.8
else
    # The Windows renderer's cases (the demo, and the demo's input with Drive and Shape),
    # then formats, rates, channel counts, solos, presets and block sizes.
    "$x86_64_program" --quiet --demo "$work/inputs"
    "$x86_64_build/tests/hosting/KorvantaReferenceRender" "$work/inputs/noise.raw" 2
    float_wav 1 96000 "$work/inputs/noise.raw" "$work/inputs/mono-96k.wav"
    float_wav 2 44100 "$work/inputs/noise.raw" "$work/inputs/stereo-44k.wav"
    dry="$work/inputs/demo-dry.wav"
    render --quiet --demo demo
    render --quiet --set Drive=0.8 --set Shape=0.6 "$dry" render.wav
    render --quiet --set BassThreshold=-30dB --set BassRatio=10:1 --set Tape=off --block 4096 "$dry" units.aiff
    render --quiet --solo mid --solo treble "$work/inputs/mono-96k.wav" mono-96k-solo.wav
    render --quiet --preset "Broadcast Loud" --block 1 --warm-up 0 "$work/inputs/stereo-44k.wav" one-sample-blocks.wav
    render --quiet --preset "Drum Bus Punch" --set Level=-6dB "$dry" drums.flac
    render --quiet --quality high --set Drive=0.8 --set Shape=0.6 "$dry" high.wav
    render --quiet --quality high --solo treble --block 37 "$work/inputs/mono-96k.wav" high-mono-96k.wav
fi

# Every file of either side, compared with the other side's.
failures=0
files=$( (cd "$work/x86_64" && find . -type f ! -name '*.png'; cd "$work/arm64" && find . -type f ! -name '*.png') | sort -u)
[ -n "$files" ] || { echo "nothing was rendered" >&2; exit 1; }
for file in $files; do
    x86_64_file="$work/x86_64/$file"
    arm64_file="$work/arm64/$file"
    if [ ! -f "$x86_64_file" ] || [ ! -f "$arm64_file" ]; then
        echo "DIFFERS: $file was written by one build only" >&2
        failures=$((failures + 1))
        continue
    fi
    case "$file" in
        *.flac)
            flac --silent --decode --force --output-name="$x86_64_file.wav" "$x86_64_file"
            flac --silent --decode --force --output-name="$arm64_file.wav" "$arm64_file"
            x86_64_file="$x86_64_file.wav"
            arm64_file="$arm64_file.wav"
            ;;
    esac
    if cmp -s "$x86_64_file" "$arm64_file"; then
        echo "same: $file ($(wc -c <"$arm64_file") bytes)"
    else
        echo "DIFFERS: $file: $(cmp "$x86_64_file" "$arm64_file" 2>&1 | head -n 1)" >&2
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] || { echo "$failures file(s) differ between x86-64 and arm64" >&2; exit 1; }
