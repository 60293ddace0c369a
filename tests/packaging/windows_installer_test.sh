#!/bin/sh
# Runs the Windows installer under Wine (the Windows tests' set-up, in a prefix of its
# own) and checks what it did: silent install, the installed VST3 and VST2 loaded by
# the Windows host tests with the Linux build's samples, the uninstall entry, the
# version resources, an upgrade that keeps the chosen VST2 folder, and a silent
# uninstall that leaves the prefix as it was.
#   windows_installer_test.sh <Korvanta-*-win64-setup.exe> <Windows build folder> <Linux build folder>
set -eu
setup=$(realpath "$1")
windows_build=$(realpath "$2")
linux_build=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

need_tool wine wine64
need_tool Xvfb xvfb

version=$(basename "$setup" | sed -n 's/^Korvanta-\(.*\)-win64-setup\.exe$/\1/p')
# The company the version resources name, which the uninstall entry names as publisher.
company=$(sed -n 's/^set(KORVANTA_VERSION_COMPANY *"\(.*\)")/\1/p' "$here/../../core/Identity.cmake")
session="sh $here/../wine/wine_session.sh"
tests="$windows_build/tests/wine"
work=$(mktemp -d)
state="$work/wine"
cleanup() {
    $session stop "$state" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The Linux renders the Windows host tests compare with.
references="$tests/linux-references"
if [ ! -d "$references/hosting" ]; then
    sh "$here/../wine/linux_references.sh" "$linux_build" "$work/linux-references"
    references="$work/linux-references"
fi

step "a fresh Wine prefix"
$session start "$state"
drive_c="$state/prefix/drive_c"
wine_run() {
    $session run "$state" "$@"
}
registry() {
    wine_run reg query "$@" 2>/dev/null | tr -d '\r'
}
# The prefix's files outside Windows' own folders, to compare after the uninstall.
snapshot() {
    (cd "$drive_c" && find . -path ./windows -prune -o -path './users/*/Temp' -prune -o -path './users/*/AppData/Local/Temp' -prune \
        -o -print | sort)
}
# A folder of the user's own, where the VST2 will be put.
mkdir -p "$drive_c/Studio"
snapshot >"$work/before"

program_files="$drive_c/Program Files"
vst3="$program_files/Common Files/VST3/Korvanta.vst3"
vst2_default="$program_files/VSTPlugins"
vst2_chosen="$drive_c/Studio/VST2"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvanta'

step "setup.exe /S /VST2DIR=C:\\Studio\\VST2"
cp "$setup" "$work/setup.exe"
wine_run "$work/setup.exe" /S '/VST2DIR=C:\Studio\VST2'
for installed in "$vst3/Contents/x86_64-win/Korvanta.vst3" "$vst2_chosen/Korvanta.dll" \
    "$program_files/VKTaudio/Korvanta/Korvanta.exe" "$program_files/VKTaudio/Korvanta/korvanta-render.exe" \
    "$program_files/VKTaudio/Korvanta/Uninstall.exe" "$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Korvanta.lnk" \
    "$drive_c/ProgramData/VST3 Presets/VKTaudio/Korvanta/Default.vstpreset"; do
    [ -f "$installed" ] || fail "not installed: ${installed#"$drive_c"/}"
done
# Every factory preset, byte for byte as the build wrote it.
diff -r "$linux_build/Korvanta_artefacts/Release/VST3 Presets/VKTaudio/Korvanta" "$drive_c/ProgramData/VST3 Presets/VKTaudio/Korvanta" ||
    fail "the installed VST3 presets differ from the build's (diff above)"
[ ! -e "$vst2_default/Korvanta.dll" ] || fail "the VST2 went to the default folder, not the chosen one"

step "the documents beside the programs: the user's README, INSTALL.txt, the licence"
installed_docs="$program_files/VKTaudio/Korvanta"
for document in README.txt INSTALL.txt License.txt CHANGELOG.txt; do
    [ -f "$installed_docs/$document" ] || fail "not installed: $document"
done
# The user's README, in plain text with Windows line ends: what went where, how to remove it.
readme="$installed_docs/README.txt"
for text in "Korvanta $version for Windows" 'C:\Program Files\Common Files\VST3\Korvanta.vst3' \
    'C:\ProgramData\VST3 Presets\VKTaudio\Korvanta' "Removing Korvanta" "Uninstall.exe"; do
    grep -qF "$text" "$readme" || fail "the installed README.txt does not say \"$text\""
done
if grep -q '^#\|```\|cmake\|ctest\|sanitizer' "$readme"; then fail "the installed README.txt is the developers' README"; fi
if grep -q '@[A-Z]*@' "$readme"; then fail "the installed README.txt has unfilled place holders"; fi
[ "$(grep -c "$(printf '\r')\$" "$readme")" = "$(wc -l <"$readme")" ] || fail "README.txt has lines without CR LF"
# The licence: the maker's terms first, as packaging/debian/copyright states them.
grep -q "Korvanta is not free software" "$installed_docs/License.txt" || fail "License.txt lacks the maker's terms"

step "the uninstall entry"
registry "$uninstall_key" >"$work/entry"
cat "$work/entry"
for value in "DisplayName *REG_SZ *Korvanta\$" "Publisher *REG_SZ *$company\$" "DisplayVersion *REG_SZ *$version\$" \
    "DisplayIcon *REG_SZ .*korvanta.ico\$" "EstimatedSize *REG_DWORD *0x[1-9a-f]" "UninstallString *REG_SZ .*Uninstall.exe"; do
    grep -q "^ *$value" "$work/entry" || fail "the uninstall entry lacks $value"
done

step "the Windows hosts load the installed plug-ins, with the Linux build's samples"
export KORVANTA_LINUX_REFERENCES="$references"
KORVANTA_INSTALLED_VST3='C:\Program Files\Common Files\VST3\Korvanta.vst3\Contents\x86_64-win\Korvanta.vst3' \
    wine_run "$tests/VstThreeWineTest.exe" --gtest_filter='-*Editor*' || fail "the installed VST3 failed in the VST3 host"
KORVANTA_INSTALLED_VST2='C:\Studio\VST2\Korvanta.dll' \
    wine_run "$tests/VstTwoWineTest.exe" --gtest_filter='-*Editor*' || fail "the installed VST2 failed in the VST2 host"

step "the installer and uninstaller carry the version resource"
KORVANTA_INSTALLER_FILES="$work/setup.exe:$program_files/VKTaudio/Korvanta/Uninstall.exe" \
    wine_run "$tests/VersionResourceWineTest.exe" --gtest_filter='*Installer*' || fail "wrong version resources"

step "an upgrade over it keeps the chosen VST2 folder"
wine_run "$work/setup.exe" /S
[ -f "$vst2_chosen/Korvanta.dll" ] || fail "the upgrade lost the VST2 in the chosen folder"
[ ! -e "$vst2_default/Korvanta.dll" ] || fail "the upgrade put the VST2 into the default folder"

step "Uninstall.exe /S removes every file, folder, shortcut and registry entry"
wine_run "$program_files/VKTaudio/Korvanta/Uninstall.exe" /S
# The uninstaller runs on from a copy of itself in the temporary folder, and returns at once.
for _ in $(seq 120); do
    [ -e "$program_files/VKTaudio/Korvanta/Uninstall.exe" ] || break
    sleep 0.5
done
sleep 1
snapshot >"$work/after"
diff "$work/before" "$work/after" || fail "the uninstall left the prefix different (diff above)"
# reg answers a missing key with exit status 1 (and a message on standard output).
if wine_run reg query "$uninstall_key" >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
if wine_run reg query 'HKLM\Software\VKTaudio' >/dev/null 2>&1; then fail "the settings key HKLM\\Software\\VKTaudio is still there"; fi
wine_run reg query 'HKLM\Software' >/dev/null 2>&1 || fail "reg query does not answer for a key that is there"

pass "the Windows installer $version"
