#!/bin/sh
# Draws the current build's editor into the README's pictures: docs/editor.png, the
# whole editor at 100 %, and docs/editor-200.png, the band section at 200 %; and
# docs/quality-spectrum.png, the same tone through both quality modes.
#   scripts/render-editor-pictures.sh        (after ./scripts/build.sh)
set -eu
cd "$(dirname "$0")/.."
build_dir="${KORVANTA_BUILD_DIR:-build}"
cmake --build "$build_dir" --target korvanta-editor-pictures korvanta-quality-spectrum
"$build_dir/generators/korvanta-editor-pictures" docs
"$build_dir/generators/korvanta-quality-spectrum" docs
