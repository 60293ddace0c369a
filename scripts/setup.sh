#!/bin/sh
# Installs everything the build, the tests and the demo need on a fresh Debian
# machine (run as root, or with sudo available).
set -eu

packages="
    build-essential cmake ninja-build pkg-config ccache git clang-format
    clang libclang-rt-14-dev
    juce-modules-source fst-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libgl-dev
    libflac-dev libvorbis-dev libogg-dev flac
    libgtest-dev libbenchmark-dev
    lv2-dev liblilv-dev lilv-utils sordi jalv jackd2
    xvfb xauth x11-apps x11-xserver-utils xdotool imagemagick
    fonts-dejavu-core
    g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine wine64 dpkg-dev
    lintian nsis zip unzip desktop-file-utils man-db
    emscripten chromium nodejs python3
"

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done

# The web page's tests take puppeteer-core from npm (tests/web/package-lock.json); a
# Node.js from elsewhere brings its own npm, and Debian's would conflict with it.
command -v npm >/dev/null 2>&1 || missing="$missing npm"

if [ -n "$missing" ]; then
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
fi
