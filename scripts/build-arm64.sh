#!/bin/sh
# Cross-builds Release for 64-bit ARM Linux (aarch64, baseline ARMv8-A) into build-arm64/:
# the LV2, VST3 and VST2 plug-ins, the standalone program, korvanta-render, and the tests
# that run under emulation (Debian's qemu-user) against the x86-64 build.
#
# Debian's cross tool chain (g++-aarch64-linux-gnu) compiles; Debian's arm64 libraries come
# in beside the native ones through multiarch. Debian's JUCE serves both architectures
# (its sources are the same, and its helper tool runs natively).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir="${KORVANTA_ARM64_BUILD_DIR:-build-arm64}"

./scripts/setup.sh
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

# The arm64 libraries the build links, and what runs the arm64 programs here: qemu-user
# without its recommends registers no binfmt handlers, so programs run as qemu-aarch64 PROGRAM.
packages="g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64
    libasound2-dev:arm64 libfreetype-dev:arm64 libfontconfig1-dev:arm64
    libx11-dev:arm64 libxrandr-dev:arm64 libxinerama-dev:arm64 libxcursor-dev:arm64 libxext-dev:arm64 libxcomposite-dev:arm64
    libflac-dev:arm64 libvorbis-dev:arm64 libogg-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64
    libgtest-dev:arm64 liblilv-dev:arm64"
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
    $sudo apt-get update
    # shellcheck disable=SC2086 # one word per package
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
fi

# The tests compare with the x86-64 build (scripts/build.sh's folder).
x86_64_build="${KORVANTA_BUILD_DIR:-build}"
case "$x86_64_build" in /*) ;; *) x86_64_build="$root/$x86_64_build" ;; esac

juce_dir=$(dirname "$(ls /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake | head -n 1)")
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/Aarch64Linux.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DKORVANTA_WERROR=ON -DJUCE_DIR="$juce_dir" -DKORVANTA_X86_64_BUILD_DIR="$x86_64_build" "$@"
cmake --build "$build_dir"
