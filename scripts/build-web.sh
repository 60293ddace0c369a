#!/bin/sh
# Builds the web page into build-web/site/ (or $KORVANTA_WEB_DIR): the signal path, the
# model and the page's C interface (web/*.cpp) as one standalone WebAssembly module with
# Debian's emscripten, beside the page's static files. Serve that folder from any plain
# web server (scripts/serve-web.sh).
set -eu
cd "$(dirname "$0")/.."
site="${KORVANTA_WEB_DIR:-build-web/site}"
mkdir -p "$site"

# emscripten's JS optimizer finds Debian's acorn only through NODE_PATH.
NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
export NODE_PATH

sources="$(ls dsp/*.cpp model/*.cpp web/*.cpp | grep -v 'LaneKernelsAvx') audiofiles/ChunkWalker.cpp"
exports=$(sed -n 's/^KORVANTA_EXPORT [^(]* \**\(kv_[a-z_]*\) (.*/_\1/p' web/KorvantaWeb.cpp | sort -u | paste -sd, -)

# Same arithmetic as every other build: no contraction into fused multiply-adds, no fast maths.
# shellcheck disable=SC2086 # one word per source
em++ -std=c++17 -O3 -ffp-contract=off -fno-fast-math -msimd128 -I. \
    -Wall -Wextra -Werror \
    -sSTANDALONE_WASM=1 --no-entry -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2147483648 \
    -sEXPORTED_FUNCTIONS="[$exports]" \
    $sources -o "$site/korvanta.wasm"

version=$(sed -n 's/^set(KORVANTA_VERSION *"\(.*\)")/\1/p' core/Identity.cmake)
sed "s/@KORVANTA_VERSION@/$version/" web/index.html > "$site/index.html"
cp web/*.js web/*.css "$site/"
# The editor's own pictures (drawn by korvanta-draw-pictures into resources/).
mkdir -p "$site/pictures"
cp resources/*.png "$site/pictures/"
echo "built $site ($(wc -c < "$site/korvanta.wasm") bytes of WebAssembly)"
