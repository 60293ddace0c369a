#!/bin/sh
# Renders what the Windows builds must reproduce sample for sample, with the Linux build:
# the in-process processor over the hosting test signal, and korvanta-render's demo.
#   linux_references.sh <Linux build folder> <output folder>
set -eu
linux_build=$1
out=$2
for program in "$linux_build/tests/hosting/KorvantaReferenceRender" "$linux_build/renderer/korvanta-render"; do
    [ -x "$program" ] || { echo "missing $program: build Linux first (scripts/build.sh)" >&2; exit 1; }
done
rm -rf "$out"
mkdir -p "$out/home"
# The editor keeps the user's chosen size in the user's settings; the reference is the default size.
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config"
"$linux_build/tests/hosting/KorvantaReferenceRender" --cases "$out/hosting"
"$linux_build/renderer/korvanta-render" --quiet --demo "$out/demo"
"$linux_build/renderer/korvanta-render" --quiet --set Drive=0.8 --set Shape=0.6 "$out/demo/demo-dry.wav" "$out/render.wav"
"$linux_build/renderer/korvanta-render" --quiet --quality high --set Drive=0.8 --set Shape=0.6 "$out/demo/demo-dry.wav" "$out/render-high.wav"
"$linux_build/tests/hosting/KorvantaReferenceRender" --editor "$out/editor.raw"
