#!/bin/sh
# Cross-builds the Windows x64 plug-ins (Korvanta.dll, Korvanta.vst3), the standalone
# Korvanta.exe, korvanta-render.exe and the Wine tests in Release into build-windows/,
# with Debian's MinGW-w64 toolchain and Debian's JUCE.
#
# Debian's JUCE uses the system's PNG, JPEG, FLAC and Ogg Vorbis libraries, and Debian
# ships those for MinGW only as zlib: this script builds static Windows copies from
# Debian's own source packages once, into a cache outside the source tree
# ($KORVANTA_MINGW_DEPS, by default ~/.cache/korvanta-mingw).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir="${KORVANTA_WINDOWS_BUILD_DIR:-build-windows}"
# The recipe's version is part of the folder: a changed recipe builds a fresh cache.
KORVANTA_MINGW_DEPS="${KORVANTA_MINGW_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/korvanta-mingw/1}"
export KORVANTA_MINGW_DEPS
toolchain="$root/cmake/MinGW64.cmake"
sysroot=/usr/x86_64-w64-mingw32

./scripts/setup.sh
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

# apt-get source needs the source lists of the Debian 12 mirror.
ensure_source_lists() {
    if grep -rqs '^\(deb-src\|Types:.*deb-src\)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return 0
    fi
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm bookworm-updates" \
        "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
        $sudo tee /etc/apt/sources.list.d/korvanta-deb-src.sources >/dev/null
    $sudo apt-get update
}

# Builds one Debian source package with CMake into the cache, unless it is there already.
# Arguments: the source package, then its CMake options.
build_dependency() {
    package=$1
    shift
    stamp="$KORVANTA_MINGW_DEPS/stamps/$package"
    [ -f "$stamp" ] && return 0

    ensure_source_lists
    work=$(mktemp -d)
    (cd "$work" && apt-get source --quiet "$package" >/dev/null)
    source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    cmake -S "$source_dir" -B "$work/build" -G Ninja -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$KORVANTA_MINGW_DEPS" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >/dev/null
    cmake --build "$work/build" >/dev/null
    cmake --install "$work/build" >/dev/null

    if [ "$package" = libjpeg-turbo ]; then
        # JUCE reads the decoder's internal header, and includes jpeglib inside a
        # namespace of its own that must declare boolean, which jconfig.h skips once
        # the Windows headers declared one (the same type: unsigned char).
        cp "$source_dir/jpegint.h" "$KORVANTA_MINGW_DEPS/include/"
        sed -i 's|^#ifndef __RPCNDR_H__.*|#if 1 /* also inside C++ namespaces */|' "$KORVANTA_MINGW_DEPS/include/jconfig.h"
    fi

    mkdir -p "$(dirname "$stamp")"
    basename "$(ls "$work"/*.dsc)" .dsc >"$stamp"
    rm -rf "$work"
}

zlib="-DZLIB_LIBRARY=$sysroot/lib/libz.a -DZLIB_INCLUDE_DIR=$sysroot/include"
build_dependency libogg -DINSTALL_DOCS=OFF
build_dependency libvorbis
build_dependency flac -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
    -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
# shellcheck disable=SC2086
build_dependency libpng1.6 -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF $zlib
build_dependency libjpeg-turbo -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF

# The Wine tests compare with the Linux build (scripts/build.sh's folder).
linux_build="${KORVANTA_BUILD_DIR:-build}"
case "$linux_build" in /*) ;; *) linux_build="$root/$linux_build" ;; esac

juce_dir=$(dirname "$(ls /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake | head -n 1)")
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DKORVANTA_WERROR=ON -DKORVANTA_MINGW_DEPS="$KORVANTA_MINGW_DEPS" -DJUCE_DIR="$juce_dir" \
    -DKORVANTA_LINUX_BUILD_DIR="$linux_build" "$@"
cmake --build "$build_dir"
