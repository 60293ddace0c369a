#!/bin/sh
# Sets up, checks the code style, builds, and runs every test: the Release build
# under ctest (soak, stress and real-time tests included), then the core, DSP, state
# and renderer tests and the fuzz targets under AddressSanitizer, then the thread
# tests under ThreadSanitizer, then the Windows cross-build and its tests under Wine,
# and the ARM64 Linux cross-build and its tests under emulation, which compare each
# with the x86-64 Linux build, then the release packages, each installed.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
# Paths inside the checkout reach ccache relative to it, so that a clone in another
# folder (as CI makes) finds what earlier builds compiled.
CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
export CCACHE_BASEDIR

# The code style: .clang-format at the root.
sources=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find core dsp editor formats resources tools tests bench -name '*.cpp' -o -name '*.h')
clang-format --dry-run --Werror $sources

./scripts/build.sh
# The web page, and what its tests drive it with (puppeteer-core, pinned by the lock file).
./scripts/build-web.sh
(cd tests/web && npm ci --no-audit --no-fund)
(cd build && ctest --output-on-failure --timeout 900)

# AddressSanitizer + UndefinedBehaviorSanitizer (clang, preset "asan"): the tests labelled
# "asan" (tests/CMakeLists.txt: the processor, signal path, state and renderer tests) and
# each libFuzzer target for a short fixed time over its committed corpus and regression
# inputs. One JUCE build serves both; only the labelled programs are built.
cmake --preset asan
asan_tests=$(ctest --test-dir build-asan -N -L asan | sed -n 's/^ *Test *#[0-9]*: *//p')
cmake --build --preset asan --target $asan_tests
ctest --preset asan --timeout 900 -L asan

# ThreadSanitizer (preset "tsan"): the thread tests, the stress test among them.
cmake --preset tsan
thread_tests=$(cd tests && ls *ThreadTest.cpp 2>/dev/null | sed 's/\.cpp$//' | tr '\n' ' ')
if [ -n "$thread_tests" ]; then
    cmake --build --preset tsan --target $thread_tests
    ctest --preset tsan --timeout 900 -L thread
fi

./scripts/build-windows.sh
(cd build-windows && ctest --output-on-failure --timeout 900)

# Each emulated program runs on one core: two at once.
./scripts/build-arm64.sh
(cd build-arm64 && ctest --output-on-failure --timeout 900 -j 2)

# The release files, packaged from build/, build-windows/ and build-arm64/ as they are
# (nothing is built again), each installed (or, for arm64, unpacked and run under
# emulation) and checked, then removed.
./scripts/package.sh --allow-dirty
sh tests/packaging/run.sh
