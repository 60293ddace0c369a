#!/bin/sh
# Installs each release file in dist/ for real and checks it (scripts/test.sh runs this
# after scripts/package.sh): the Debian package into this machine (removed again
# afterwards), the Linux archive into a temporary home, the ARM64 package checked and
# its renderer run under emulation, the ARM64 archive into a temporary home as if on
# an ARM64 machine, the web page's zip unpacked and driven in chromium, the Windows
# installer into a Wine prefix of its own.
# KORVANTA_PACKAGE_ARM64=no and KORVANTA_PACKAGE_WINDOWS=no leave those out (for
# package.sh --no-arm64 and --linux-only).
#   tests/packaging/run.sh [dist folder] [Linux build] [Windows build]
set -eu
cd "$(dirname "$0")/../.."
dist="${1:-dist}"
linux_build="${2:-${KORVANTA_BUILD_DIR:-build}}"
windows_build="${3:-${KORVANTA_WINDOWS_BUILD_DIR:-build-windows}}"

one() {
    [ -e "$1" ] || { echo "FAILED: no release file $1 (run ./scripts/package.sh)" >&2; exit 1; }
    echo "$1"
}

sh tests/packaging/deb_install_test.sh "$(one "$dist"/korvanta_*_amd64.deb)" "$linux_build"
sh tests/packaging/archive_install_test.sh "$(one "$dist"/Korvanta-*-linux-x86_64.tar.gz)" "$linux_build"
if [ "${KORVANTA_PACKAGE_ARM64:-yes}" != no ]; then
    sh tests/packaging/deb_emulated_test.sh "$(one "$dist"/korvanta_*_arm64.deb)" "$(one "$dist"/korvanta_*_amd64.deb)"
    sh tests/packaging/archive_install_test.sh "$(one "$dist"/Korvanta-*-linux-aarch64.tar.gz)" "$linux_build"
fi
sh tests/packaging/web_zip_test.sh "$(one "$dist"/Korvanta-*-web.zip)" "$linux_build"
[ "${KORVANTA_PACKAGE_WINDOWS:-yes}" = no ] && exit 0
sh tests/packaging/windows_installer_test.sh "$(one "$dist"/Korvanta-*-win64-setup.exe)" "$windows_build" "$linux_build"

# The zip: exactly the files a user copies by hand, and nothing from the build tree.
zip_file=$(one "$dist"/Korvanta-*-win64.zip)
listed=$(unzip -Z1 "$zip_file" | grep -v '/$' | sed 's|^[^/]*/||' | LC_ALL=C sort | tr '\n' ' ')
expected="CHANGELOG.txt COMMIT.txt INSTALL.txt Korvanta.dll Korvanta.exe Korvanta.vst3/Contents/x86_64-win/Korvanta.vst3 README.txt korvanta-render.exe "
[ "$listed" = "$expected" ] || { echo "FAILED: the zip holds $listed, expected $expected" >&2; exit 1; }
echo "PASSED run.sh: the Windows zip holds the release files only"
