#!/bin/sh
# Checks a Debian package for another architecture than this machine's (arm64), which
# cannot be installed here: lintian; the same files as this machine's package (the
# architecture's folder names aside), the same bytes in every file that is not a
# program; stripped binaries of the right machine; its renderer run under qemu-user
# writing the same bytes as this machine's renderer; and every library the binaries
# need provided by an installed Debian package of that architecture that the Depends
# line names (the list is printed).
#   deb_emulated_test.sh <korvanta_*_arm64.deb> <korvanta_*_amd64.deb>
set -eu
deb=$(realpath "$1")
native_deb=$(realpath "$2")
. "$(dirname "$0")/common.sh"

arch_facts "$(dpkg-deb -f "$native_deb" Architecture)"
native_machine=$machine
arch=$(dpkg-deb -f "$deb" Architecture)
arch_facts "$arch"
version=$(dpkg-deb -f "$deb" Version)
[ "$machine" != "$(uname -m)" ] || fail "$(basename "$deb") is for this machine: install it with deb_install_test.sh"
[ "$(dpkg-deb -f "$native_deb" Version)" = "$version" ] || fail "the two packages have different versions"

need_tool lintian lintian
need_tool readelf binutils
need_tool "qemu-$machine" qemu-user

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

step "lintian: no errors, no warnings (also pedantic)"
lintian_check "$deb"

step "the same control fields as the $native_machine package, but for $arch"
fields="Package Version Maintainer Section Priority Homepage Description"
# shellcheck disable=SC2086 # one word per field
[ "$(dpkg-deb -f "$deb" $fields)" = "$(dpkg-deb -f "$native_deb" $fields)" ] ||
    fail "the control fields differ from the $native_machine package's"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The names alone: the versions come from the $arch packages' own symbols files.
names() { echo "$1" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | sort -u; }
[ "$(names "$depends")" = "$(names "$(dpkg-deb -f "$native_deb" Depends)")" ] ||
    fail "Depends names other packages than the $native_machine package's: $depends"

step "the same files as the $native_machine package; the same bytes in all but the programs"
dpkg-deb -x "$deb" "$work/$arch"
dpkg-deb -x "$native_deb" "$work/native"
# Each file with its mode, and the checksum of each file that is not a program.
inventory() {
    (cd "$1" && find . -printf '%y %m %p\n' | sort | while read -r kind mode path; do
        if [ "$kind" = f ] && [ "$(head -c 4 "$path" | tail -c 3)" != ELF ]; then
            echo "$kind $mode $path $(md5sum <"$path" | cut -d' ' -f1)"
        else
            echo "$kind $mode $path"
        fi
    done)
}
# The native package's names, with this architecture's folder names.
renamed() { sed "s|/$native_machine-linux/|/$machine-linux/|; s|/$native_machine-linux\$|/$machine-linux|" | sort; }
inventory "$work/$arch" | sort >"$work/files-$arch"
inventory "$work/native" | renamed >"$work/files-native"
diff "$work/files-native" "$work/files-$arch" || fail "the files differ from the $native_machine package's (diff above)"

step "every program is a stripped $elf_machine binary"
elf_files() {
    (cd "$1" && find . -type f | while read -r path; do
        if [ "$(head -c 4 "$path" | tail -c 3)" = ELF ]; then echo "${path#./}"; fi
    done)
}
binaries=$(elf_files "$work/$arch" | sort)
if [ -z "$binaries" ] || [ "$binaries" != "$(elf_files "$work/native" | renamed)" ]; then
    fail "the programs and plug-ins differ from the $native_machine package's: $binaries"
fi
for binary in $binaries; do
    readelf -h "$work/$arch/$binary" | grep -q "^ *Machine: *$elf_machine\$" || fail "/$binary is not an $elf_machine binary"
    readelf -S "$work/$arch/$binary" | grep -q '\.debug_\|\.symtab' && fail "/$binary is not stripped"
done

step "each library the binaries need comes from an installed $arch package the Depends line names"
for binary in $binaries; do
    readelf -d "$work/$arch/$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'
done | sort -u >"$work/needed"
[ -s "$work/needed" ] || fail "readelf found no libraries the binaries need"
while read -r library; do
    owner=""
    for folder in "/usr/lib/$triplet" "/lib/$triplet"; do
        if [ -z "$owner" ]; then
            owner=$(dpkg -S "$folder/$library" 2>/dev/null | sed -n "s/^\([^:]*:$arch\): .*/\1/p" | head -n 1)
        fi
    done
    [ -n "$owner" ] || fail "$library is in no installed $arch package (dpkg -S /usr/lib/$triplet/$library)"
    package=${owner%:"$arch"}
    echo "  $library  $owner $(dpkg-query -W -f='${Version}' "$owner")"
    names "$depends" | grep -qx "$package" || fail "$library comes from $package, which the Depends line does not name"
done <"$work/needed"

step "its korvanta-render runs under qemu-$machine and writes the same bytes as the $native_machine one"
emulated="qemu-$machine $work/$arch/usr/bin/korvanta-render"
native="$work/native/usr/bin/korvanta-render"
# The user's own settings and presets stay out of it.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
[ "$($emulated --version)" = "korvanta-render $version" ] || fail "the $arch korvanta-render does not say version $version"
# A quarter of a second of 16-bit stereo noise at 48 kHz from a fixed generator, as a
# WAV file. byte writes the low 8 bits of a number as printf's octal escape.
# shellcheck disable=SC2059 # the format is the byte
byte() { printf "\\$(($1 >> 6 & 3))$(($1 >> 3 & 7))$(($1 & 7))"; }
le16() { byte "$1" && byte $(($1 >> 8)); }
le32() { le16 "$1" && le16 $(($1 >> 16)); }
frames=12000
{
    printf 'RIFF' && le32 $((36 + frames * 4)) && printf 'WAVEfmt ' && le32 16
    le16 1 && le16 2 && le32 48000 && le32 $((48000 * 4)) && le16 4 && le16 16
    printf 'data' && le32 $((frames * 4))
    seed=12345
    sample=0
    while [ "$sample" -lt $((frames * 2)) ]; do
        seed=$(((seed * 1103515245 + 12345) & 2147483647))
        le16 $((seed >> 15))
        sample=$((sample + 1))
    done
} >"$work/noise.wav"
[ "$(wc -c <"$work/noise.wav")" -eq $((44 + frames * 4)) ] || fail "the test input came out $(wc -c <"$work/noise.wav") bytes long"
mkdir -p "$work/out-native" "$work/out-$arch"
while IFS='|' read -r output options; do
    (cd "$work/out-native" && eval "\"$native\" --quiet $options \"$work/noise.wav\" $output") || fail "$native_machine: $options failed"
    (cd "$work/out-$arch" && eval "$emulated --quiet $options \"$work/noise.wav\" $output") || fail "$arch: $options failed"
    cmp "$work/out-native/$output" "$work/out-$arch/$output" || fail "$output differs between $native_machine and $arch"
    echo "  the same bytes: $output ($options)"
done <<CASES
defaults.wav|--warm-up 0
preset.aiff|--preset "Drum Bus Punch" --set Drive=80% --set Level=-3dB --solo mid --solo treble --block 37
CASES

pass "the Debian package $version for $arch"
