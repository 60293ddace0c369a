#!/bin/sh
# Configures and builds in Release into build/: everything (plug-ins, tools, tests,
# benchmarks), or only the targets named in KORVANTA_BUILD_TARGETS (separated by spaces).
set -eu
cd "$(dirname "$0")/.."
# Paths inside the checkout reach ccache relative to it: a clone elsewhere hits the cache too.
CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
export CCACHE_BASEDIR
build_dir="${KORVANTA_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANTA_WERROR=ON "$@"
targets=""
for target in ${KORVANTA_BUILD_TARGETS:-}; do
    targets="$targets --target $target"
done
# shellcheck disable=SC2086 # one word per option
cmake --build "$build_dir" $targets
