#!/bin/sh
# Configures and builds everything (plug-ins, tools, tests) in Release into build/.
set -eu
cd "$(dirname "$0")/.."
build_dir="${KORVANTA_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANTA_WERROR=ON "$@"
cmake --build "$build_dir"
