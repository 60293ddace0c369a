#!/bin/sh
# Unpacks the Linux archive and runs its install.sh for one user into a temporary
# HOME: the hosts must find the plug-ins there, and --uninstall must leave that HOME
# exactly as it was (the files a user had there before stay untouched). install.sh
# must refuse, and touch nothing, on another machine or on a 32-bit system.
#   archive_install_test.sh <Korvanta-*-linux-MACHINE.tar.gz> <x86-64 Linux build folder>
# An archive for another machine than this one (aarch64) is installed as if on that
# machine (uname faked), the LV2 hosts read its bundle, and its renderer runs under
# qemu-user; the build's host programs load only this machine's plug-ins.
set -eu
archive=$(realpath "$1")
build=$(realpath "$2")
. "$(dirname "$0")/common.sh"

need_tool lv2ls lilv-utils
need_tool lv2info lilv-utils
need_tool desktop-file-validate desktop-file-utils

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

tar -C "$work" -xzf "$archive"
unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
version=$(basename "$unpacked" | sed -n 's/^Korvanta-\(.*\)-linux-[^-]*$/\1/p')
machine=${unpacked##*-linux-}
case "$machine" in
x86_64) arch_facts amd64 ;;
aarch64) arch_facts arm64 ;;
*) fail "an archive for an unknown machine: $(basename "$unpacked")" ;;
esac
native=no
[ "$machine" = "$(uname -m)" ] && native=yes
[ "$native" = yes ] || need_tool "qemu-$machine" qemu-user
vst3_binary="Korvanta.vst3/Contents/$machine-linux/Korvanta.so"

step "the archive holds what a user needs and nothing from the build tree"
for entry in install.sh Korvanta.lv2/libKorvanta.so Korvanta.lv2/manifest.ttl "$vst3_binary" \
    Korvanta.so korvanta korvanta-render korvanta.desktop icons/korvanta-256.png man/korvanta-render.1 README.md \
    CHANGELOG.md INSTALL.md COMMIT; do
    [ -e "$unpacked/$entry" ] || fail "the archive has no $entry"
done
unexpected=$(find "$unpacked" \( -name '*.a' -o -name '*.o' -o -name '*Test*' -o -name 'CMake*' -o -name '*.ninja' \) | head -n 5)
[ -z "$unexpected" ] || fail "the archive holds build files: $unexpected"
for binary in "$unpacked/korvanta" "$unpacked/korvanta-render" "$unpacked/Korvanta.so" \
    "$unpacked/Korvanta.lv2/libKorvanta.so" "$unpacked/$vst3_binary"; do
    readelf -S "$binary" | grep -q '\.debug_\|\.symtab' && fail "$(basename "$binary") is not stripped"
    readelf -h "$binary" | grep -q "^ *Machine: *$elf_machine\$" || fail "${binary#"$unpacked"/} is not an $elf_machine binary"
done

# A home folder that already holds things of the user's, in the folders the install uses.
home="$work/home"
mkdir -p "$home/.local/bin" "$home/.vst3/Other.vst3" "$home/.config"
echo "#!/bin/sh" >"$home/.local/bin/mytool"
chmod 755 "$home/.local/bin/mytool"
echo "other" >"$home/.vst3/Other.vst3/plugin"
echo "settings" >"$home/.config/some.conf"
# Every folder with its mode, every file with its mode, size and time (a folder's own
# time changes whenever anything comes and goes in it).
snapshot() {
    (cd "$home" && { find . -type d -printf 'd %m %p\n'; find . ! -type d -printf '%y %m %s %T@ %p\n'; } | sort)
}
snapshot >"$work/before"

# A folder for PATH whose uname -m and getconf LONG_BIT answer as another system's would.
#   fake_system <machine> <bits>   prints the folder
fake_system() {
    folder="$work/system-$1-$2"
    mkdir -p "$folder"
    # shellcheck disable=SC2016 # $1 is the fake program's argument
    printf '#!/bin/sh\nif [ "$1" = -m ]; then echo %s; else exec %s "$@"; fi\n' "$1" "$(command -v uname)" >"$folder/uname"
    # shellcheck disable=SC2016
    printf '#!/bin/sh\nif [ "$1" = LONG_BIT ]; then echo %s; else exec %s "$@"; fi\n' "$2" "$(command -v getconf)" >"$folder/getconf"
    chmod 755 "$folder/uname" "$folder/getconf"
    echo "$folder"
}
# install.sh on a 64-bit system of the archive's machine: this one, or one pretended.
system_path=$PATH
[ "$native" = yes ] || system_path="$(fake_system "$machine" 64):$PATH"
run_install() {
    HOME="$home" XDG_DATA_HOME="" PATH="$system_path" "$unpacked/install.sh" "$@"
}

step "install.sh refuses another machine and a 32-bit system, and touches nothing"
other=x86_64
[ "$machine" = x86_64 ] && other=aarch64
while read -r fake_machine bits message; do
    if HOME="$home" XDG_DATA_HOME="" PATH="$(fake_system "$fake_machine" "$bits"):$PATH" "$unpacked/install.sh" 2>"$work/refusal"; then
        fail "install.sh installed on a $bits-bit $fake_machine system"
    fi
    grep -q "$message" "$work/refusal" || fail "install.sh on a $bits-bit $fake_machine system did not say \"$message\": $(cat "$work/refusal")"
    snapshot | diff "$work/before" - || fail "the refused install changed the home (diff above)"
done <<CASES
$other 64 this archive is for $machine Linux, but this computer is $other
armv7l 32 this archive is for $machine Linux, but this computer is armv7l
$machine 32 Korvanta needs a 64-bit system
CASES

step "install.sh for one user, and what it says about PATH"
run_install >"$work/install-output"
cat "$work/install-output"
grep -q "programs $home/.local/bin/korvanta and $home/.local/bin/korvanta-render" "$work/install-output" ||
    fail "install.sh did not say where it put the programs"
# PATH here lacks ~/.local/bin: install.sh must say so, and the line it gives must work.
grep -q "$home/.local/bin is not on your PATH" "$work/install-output" ||
    fail "install.sh did not say that $home/.local/bin is not on PATH"
suggested=$(sed -n "s/^  echo '\(export PATH=.*\)' >> ~\/.profile\$/\1/p" "$work/install-output")
[ -n "$suggested" ] || fail "install.sh did not give a line for ~/.profile"
found=$(HOME="$home" PATH="$system_path" sh -c "$suggested && command -v korvanta-render") ||
    fail "with the line install.sh gives ($suggested), the shell still does not find korvanta-render"
[ "$found" = "$home/.local/bin/korvanta-render" ] || fail "with the line install.sh gives, the shell finds $found"
for installed in .lv2/Korvanta.lv2/libKorvanta.so ".vst3/$vst3_binary" .vst/Korvanta.so \
    .local/bin/korvanta .local/bin/korvanta-render .local/share/applications/korvanta.desktop \
    .local/share/icons/hicolor/48x48/apps/korvanta.png .local/share/man/man1/korvanta-render.1 \
    ".vst3/presets/VKTaudio/Korvanta/Default.vstpreset" ".vst3/presets/VKTaudio/Korvanta/Mix Bus Glue.vstpreset"; do
    [ -e "$home/$installed" ] || fail "install.sh did not install ~/$installed"
done
[ "$(find "$home/.vst3/presets/VKTaudio/Korvanta" -name '*.vstpreset' | wc -l)" = \
    "$(find "$unpacked/VST3 Presets/VKTaudio/Korvanta" -name '*.vstpreset' | wc -l)" ] ||
    fail "install.sh did not install every VST3 preset of the archive"

step "the hosts find the plug-ins in that home"
# lilv's default search path includes ~/.lv2.
HOME="$home" env -u LV2_PATH lv2ls | grep -qx 'urn:vktaudio:korvanta' || fail "lv2ls does not find the plug-in in ~/.lv2"
HOME="$home" env -u LV2_PATH lv2info urn:vktaudio:korvanta | grep -q "file://$home/.lv2/Korvanta.lv2/" ||
    fail "lv2info did not read the bundle in ~/.lv2"
emulator=""
if [ "$native" = yes ]; then
    cd "$work"
    HOME="$home" KORVANTA_VST3_BUNDLE="$home/.vst3/Korvanta.vst3" KORVANTA_LV2_FOLDER="$home/.lv2" LV2_PATH="$home/.lv2:/usr/lib/lv2" \
        KORVANTA_VST3_PRESETS="$home/.vst3/presets/VKTaudio/Korvanta" \
        "$build/tests/hosting/PluginHostingTest" --gtest_filter='Formats/PluginHostingTest.HostedAudioEqualsTheInProcessProcessor/*:Vst3Hosting.*' ||
        fail "the installed VST3 or LV2 failed in JUCE's host"
    HOME="$home" KORVANTA_VST2_BINARY="$home/.vst/Korvanta.so" "$build/tests/hosting/VstTwoBinaryTest" ||
        fail "the installed VST2 failed in the VST2 host"
else
    # This machine cannot load another machine's plug-ins; the package test compares
    # the renderer's output under emulation.
    emulator="qemu-$machine"
fi
[ "$(HOME="$home" $emulator "$home/.local/bin/korvanta-render" --version)" = "korvanta-render $version" ] ||
    fail "the installed korvanta-render does not say version $version"
desktop-file-validate "$home/.local/share/applications/korvanta.desktop" || fail "the desktop file is not valid"

step "install.sh again (an upgrade, ~/.local/bin on PATH) and then --uninstall leave the home as it was"
HOME="$home" XDG_DATA_HOME="" PATH="$home/.local/bin:$system_path" "$unpacked/install.sh" >"$work/install-output"
if grep -q "not on your PATH" "$work/install-output"; then fail "install.sh said ~/.local/bin is not on PATH when it is"; fi
run_install --uninstall
snapshot >"$work/after"
diff "$work/before" "$work/after" || fail "--uninstall left the home different from before (diff above)"
if HOME="$home" "$unpacked/install.sh" --uninstall 2>/dev/null; then
    fail "--uninstall with nothing installed claimed success"
fi

pass "the Linux archive $version"
