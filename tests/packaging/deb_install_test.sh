#!/bin/sh
# Installs the Debian package into this machine for real and checks it as hosts and
# users meet it, then removes it again, also when a step fails.
#   deb_install_test.sh <korvanta_*.deb> <Linux build folder>
# The build folder gives the hosting test programs (JUCE's VST3 and LV2 host, the raw
# VST2 host), which load the installed plug-ins by their installed paths and compare
# their audio with the in-process processor, bit for bit.
set -eu
deb=$(realpath "$1")
build=$(realpath "$2")
. "$(dirname "$0")/common.sh"

need_tool lintian lintian
need_tool lv2ls lilv-utils
need_tool lv2info lilv-utils
need_tool desktop-file-validate desktop-file-utils
need_tool man man-db
need_root

version=$(dpkg-deb -f "$deb" Version)
if dpkg-query -W -f='${Status}' korvanta 2>/dev/null | grep -q "installed"; then
    fail "korvanta is installed on this machine already; remove it first (dpkg -r korvanta)"
fi

step "lintian: no errors, no warnings (also pedantic)"
lintian_check "$deb"

work=$(mktemp -d)
removed=no
cleanup() {
    if [ "$removed" = no ]; then
        $sudo dpkg -r korvanta >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

step "the package holds what a user needs and nothing from the build tree"
dpkg-deb -x "$deb" "$work/contents"
unexpected=$(cd "$work/contents" && find . \( -name '*.a' -o -name '*.o' -o -name '*Test*' -o -name 'CMake*' -o -name '*.ninja' \) | head -n 5)
[ -z "$unexpected" ] || fail "the package holds build files: $unexpected"
for binary in usr/bin/korvanta usr/bin/korvanta-render usr/lib/vst/Korvanta.so usr/lib/lv2/Korvanta.lv2/libKorvanta.so \
    usr/lib/vst3/Korvanta.vst3/Contents/x86_64-linux/Korvanta.so; do
    [ -f "$work/contents/$binary" ] || fail "the package has no /$binary"
    readelf -S "$work/contents/$binary" | grep -q '\.debug_\|\.symtab' && fail "/$binary is not stripped"
done

[ -f "$work/contents/usr/share/vst3/presets/VKTaudio/Korvanta/Default.vstpreset" ] ||
    fail "the package has no VST3 factory presets in /usr/share/vst3/presets/VKTaudio/Korvanta"

step "dpkg -i"
# Keep the manual pages and documents even where dpkg's configuration leaves such files out.
$sudo dpkg -i --path-include='/usr/share/man/man1/korvanta*' --path-include='/usr/share/doc/korvanta/*' "$deb"
dpkg -L korvanta | sort >"$work/files"

step "LV2 hosts find it"
LV2_PATH=/usr/lib/lv2 lv2ls | grep -qx 'urn:vktaudio:korvanta' || fail "lv2ls does not list urn:vktaudio:korvanta"
LV2_PATH=/usr/lib/lv2 lv2info urn:vktaudio:korvanta >"$work/lv2info"
grep -q '^[[:space:]]*Name:[[:space:]]*Korvanta$' "$work/lv2info" || fail "lv2info shows no name Korvanta"
grep -q '^[[:space:]]*Class:[[:space:]]*Compressor Plugin$' "$work/lv2info" || fail "lv2info shows no class Compressor"
grep -q 'file:///usr/lib/lv2/Korvanta.lv2/' "$work/lv2info" || fail "lv2info did not read the installed bundle"

step "JUCE's host loads the installed VST3 and LV2, the raw VST2 host the installed VST2, with the same audio"
cd "$work"
KORVANTA_VST3_BUNDLE=/usr/lib/vst3/Korvanta.vst3 KORVANTA_LV2_FOLDER=/usr/lib/lv2 LV2_PATH=/usr/lib/lv2 \
    KORVANTA_VST3_PRESETS=/usr/share/vst3/presets/VKTaudio/Korvanta "$build/tests/hosting/PluginHostingTest" || fail "the installed VST3 or LV2 failed in JUCE's host"
KORVANTA_VST2_BINARY=/usr/lib/vst/Korvanta.so "$build/tests/hosting/VstTwoBinaryTest" ||
    fail "the installed VST2 failed in the VST2 host"

step "the programs, the manual page and the menu entry"
[ "$(korvanta-render --version)" = "korvanta-render $version" ] || fail "korvanta-render --version does not say $version"
[ -x /usr/bin/korvanta ] || fail "no /usr/bin/korvanta"
MANPAGER=cat MANWIDTH=80 man korvanta-render >"$work/man" 2>&1 || fail "man korvanta-render failed: $(cat "$work/man")"
grep -q -- '--keep-going' "$work/man" || fail "man korvanta-render does not describe the options"
desktop-file-validate /usr/share/applications/korvanta.desktop || fail "the desktop file is not valid"
for size in 16 32 48 256; do
    [ -f "/usr/share/icons/hicolor/${size}x$size/apps/korvanta.png" ] || fail "no ${size}x$size icon"
done
[ -f /usr/share/doc/korvanta/copyright ] && [ -f /usr/share/doc/korvanta/README.md ] || fail "no copyright or README"

step "dpkg -r leaves no file of ours"
$sudo dpkg -r korvanta
removed=yes
left=""
while IFS= read -r path; do
    # Shared folders such as /usr/bin stay; ours (the bundles, the doc folder) must go.
    case "$path" in
    */Korvanta* | */korvanta*) [ -e "$path" ] && left="$left $path" ;;
    esac
done <"$work/files"
[ -z "$left" ] || fail "left behind after dpkg -r:$left"
dpkg-query -W -f='${Status}' korvanta 2>/dev/null | grep -q "^install ok installed" && fail "still installed"

pass "the Debian package $version"
