#!/bin/sh
# Measures what each factory preset does, for the table in docs/PRESETS.md: each preset
# renders the built-in demo and 10 s of pink noise at -18 dBFS RMS; the table gives each
# band's most gain reduction, and the output's RMS and peak levels against the input's.
#   scripts/measure-presets.sh > table.md        (after ./scripts/build.sh)
set -eu
cd "$(dirname "$0")/.."
build_dir="${KORVANTA_BUILD_DIR:-build}"
render="$build_dir/renderer/korvanta-render"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Factory presets only: the user's own are not looked at.
XDG_CONFIG_HOME="$work/config"
export XDG_CONFIG_HOME

# Pink noise (Paul Kellet's filter on white noise from a fixed seed), stereo, 48 kHz, 24-bit.
python3 - "$work/pink.wav" <<'PY'
import math, random, struct, sys, wave
rate, seconds, target_db = 48000, 10, -18.0
random.seed(25)
channels = []
for _ in range(2):
    b = [0.0] * 7
    out = []
    for _ in range(rate * seconds):
        w = random.uniform(-1.0, 1.0)
        b[0] = 0.99886 * b[0] + w * 0.0555179
        b[1] = 0.99332 * b[1] + w * 0.0750759
        b[2] = 0.96900 * b[2] + w * 0.1538520
        b[3] = 0.86650 * b[3] + w * 0.3104856
        b[4] = 0.55000 * b[4] + w * 0.5329522
        b[5] = -0.7616 * b[5] - w * 0.0168980
        out.append(b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362)
        b[6] = w * 0.115926
    channels.append(out)
rms = math.sqrt(sum(x * x for c in channels for x in c) / (2 * rate * seconds))
scale = 10 ** (target_db / 20) / rms
with wave.open(sys.argv[1], "wb") as f:
    f.setnchannels(2)
    f.setsampwidth(3)
    f.setframerate(rate)
    frames = bytearray()
    for l, r in zip(*channels):
        for x in (l, r):
            frames += struct.pack("<i", max(-8388607, min(8388607, round(x * scale * 8388607))))[:3]
    f.writeframes(bytes(frames))
PY

# "bass 7.4 dB, mid 6.6 dB, treble 6.0 dB" -> "7.4 | 6.6 | 6.0"
reductions() { sed -n 's/.*most gain reduction: bass \(.*\) dB, mid \(.*\) dB, treble \(.*\) dB/\1 | \2 | \3/p'; }
# The RMS change from "RMS a -> b dBFS" or the demo's "input: ... RMS a dBFS" / "output: ... RMS b dBFS".
change() { awk -v a="$1" -v b="$2" 'BEGIN { d = b - a; printf "%+.1f", (d > -0.05 && d < 0.05) ? 0 : d }'; }

echo "| Preset | Demo: most reduction, bass / mid / treble (dB) | Demo: RMS / peak change (dB) | Pink noise: most reduction, bass / mid / treble (dB) | Pink noise: RMS / peak change (dB) |"
echo "| --- | --- | --- | --- | --- |"
"$render" --list-presets | sed -n '/^Factory presets:/,/^User presets/{/^  /p}' | cut -f1 | sed 's/^  //' |
while IFS= read -r name; do
    demo=$("$render" --preset "$name" --demo "$work/demo")
    demo_in=$(echo "$demo" | sed -n 's/.*input:.*RMS \(.*\) dBFS/\1/p')
    demo_out=$(echo "$demo" | sed -n 's/.*output:.*RMS \(.*\) dBFS/\1/p')
    demo_in_peak=$(echo "$demo" | sed -n 's/.*input: *peak \(.*\) dBFS, RMS.*/\1/p')
    demo_out_peak=$(echo "$demo" | sed -n 's/.*output: *peak \(.*\) dBFS, RMS.*/\1/p')
    pink=$("$render" --preset "$name" "$work/pink.wav" "$work/pink-out.wav")
    pink_in=$(echo "$pink" | sed -n 's/.*RMS \(.*\) -> .* dBFS$/\1/p')
    pink_out=$(echo "$pink" | sed -n 's/.*RMS .* -> \(.*\) dBFS$/\1/p')
    pink_in_peak=$(echo "$pink" | sed -n 's/.*peak \(.*\) -> .* dBFS, RMS.*/\1/p')
    pink_out_peak=$(echo "$pink" | sed -n 's/.*peak .* -> \(.*\) dBFS, RMS.*/\1/p')
    echo "| $name | $(echo "$demo" | reductions | sed 's/ | / \/ /g') | $(change "$demo_in" "$demo_out") / $(change "$demo_in_peak" "$demo_out_peak") | $(echo "$pink" | reductions | sed 's/ | / \/ /g') | $(change "$pink_in" "$pink_out") / $(change "$pink_in_peak" "$pink_out_peak") |"
done
