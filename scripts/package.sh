#!/bin/sh
# Builds the release files into dist/:
#   korvanta_<version>_amd64.deb              the Debian package
#   Korvanta-<version>-linux-x86_64.tar.gz    the Linux archive with install.sh
#   korvanta_<version>_arm64.deb              the same two for 64-bit ARM Linux
#   Korvanta-<version>-linux-aarch64.tar.gz
#   Korvanta-<version>-win64-setup.exe        the Windows installer (NSIS)
#   Korvanta-<version>-win64.zip              the Windows files for copying by hand
#   Korvanta-<version>-web.zip                the web page, for any plain web server
#
#   ./scripts/package.sh [--allow-dirty] [--linux-only] [--no-arm64]
#
# The version comes from core/Identity.cmake and the commit from git; a tree with
# uncommitted changes is refused unless --allow-dirty is given (the packages then
# name the commit with "-modified"). It builds what is missing and otherwise reuses
# build/ (Linux), build-arm64/ (ARM64 Linux, cross-built) and build-windows/ (Windows)
# as they are (KORVANTA_BUILD_DIR, KORVANTA_ARM64_BUILD_DIR and KORVANTA_WINDOWS_BUILD_DIR
# choose others). --linux-only leaves out the Windows files, --no-arm64 the ARM64 ones.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

allow_dirty=no
windows=yes
arm64=yes
for argument in "$@"; do
    case "$argument" in
    --allow-dirty) allow_dirty=yes ;;
    --linux-only) windows=no ;;
    --no-arm64) arm64=no ;;
    *)
        echo "package.sh: unknown option $argument (--allow-dirty, --linux-only, --no-arm64)" >&2
        exit 2
        ;;
    esac
done

fail() {
    echo "package.sh: $*" >&2
    exit 1
}

# The identity's one place: core/Identity.cmake.
identity() {
    sed -n "s/^set($1 *\"\(.*\)\")/\1/p" core/Identity.cmake
}
version=$(identity KORVANTA_VERSION)
email=$(identity KORVANTA_EMAIL)
maker=$(identity KORVANTA_MANUFACTURER)
company=$(identity KORVANTA_VERSION_COMPANY)
website=$(identity KORVANTA_WEBSITE)
[ -n "$version" ] || fail "no KORVANTA_VERSION in core/Identity.cmake"

if ! commit=$(git rev-parse HEAD 2>/dev/null); then
    fail "not a git checkout: the packages name the commit they were built from"
fi
if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
    [ "$allow_dirty" = yes ] || fail "the tree has uncommitted changes (git status); commit them, or give --allow-dirty"
    commit="$commit-modified"
fi

linux_build="${KORVANTA_BUILD_DIR:-build}"
windows_build="${KORVANTA_WINDOWS_BUILD_DIR:-build-windows}"
arm64_build="${KORVANTA_ARM64_BUILD_DIR:-build-arm64}"
linux_targets="Korvanta_VST3 Korvanta_LV2 Korvanta_VST Korvanta_Standalone korvanta-render"

./scripts/setup.sh
# What the packaging itself uses (also in setup.sh, for the test command).
for tool in dpkg-deb dpkg-shlibdeps makensis zip; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run ./scripts/setup.sh"
done

# The builds: reused as they are when configured (ninja builds only what is out of date).
if [ ! -f "$linux_build/build.ninja" ]; then
    cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANTA_WERROR=ON
fi
# shellcheck disable=SC2086
cmake --build "$linux_build" --target $linux_targets
linux_artefacts="$linux_build/Korvanta_artefacts/Release"

if [ "$arm64" = yes ]; then
    if [ ! -f "$arm64_build/build.ninja" ]; then
        KORVANTA_ARM64_BUILD_DIR="$arm64_build" KORVANTA_BUILD_DIR="$linux_build" ./scripts/build-arm64.sh
    else
        # shellcheck disable=SC2086
        cmake --build "$arm64_build" --target $linux_targets
    fi
    command -v aarch64-linux-gnu-strip >/dev/null || fail "aarch64-linux-gnu-strip is missing: run ./scripts/build-arm64.sh"
fi

if [ "$windows" = yes ]; then
    if [ ! -f "$windows_build/build.ninja" ]; then
        KORVANTA_WINDOWS_BUILD_DIR="$windows_build" ./scripts/build-windows.sh
    else
        cmake --build "$windows_build" --target Korvanta_VST3 Korvanta_VST Korvanta_Standalone korvanta-render
    fi
fi

dist="$root/dist"
work="$dist/work"
rm -rf "$work"
mkdir -p "$work"
rm -f "$dist"/korvanta_*.deb "$dist"/Korvanta-*.tar.gz "$dist"/Korvanta-*-setup.exe "$dist"/Korvanta-*.zip

# Copies a bundle or a binary, with the debug sections and symbols stripped.
#   strip_copy <strip program for the binaries' architecture> <from> <to>
strip_copy() {
    cp -R "$2" "$3"
    find "$3" -type f \( -name '*.so' -o -perm -u+x \) | while IFS= read -r binary; do
        if [ "$(head -c 4 "$binary" | tail -c 3)" = ELF ]; then
            "$1" --strip-unneeded --remove-section=.comment --remove-section=.note "$binary"
        fi
    done
}

# Fills in the version in a man page and compresses it as Debian does.
man_page() {
    sed "s/@VERSION@/$version/" "packaging/$1" >"$2"
}

#==============================================================================
# The Linux release files for one architecture: the Debian package and the archive.
#   linux_release <build folder> <Debian architecture> <machine, as uname -m says> <strip program>
# The VST3 presets are the same bytes on every system and come from the x86-64 build.
linux_release() {
    build=$1
    deb_arch=$2
    machine=$3
    strip_program=$4
    artefacts="$build/Korvanta_artefacts/Release"
    presets="$linux_artefacts/VST3 Presets"

    #--------------------------------------------------------------------------
    # The Debian package.
    deb_root="$work/deb-$deb_arch"
    mkdir -p "$deb_root/DEBIAN" "$deb_root/usr/lib/lv2" "$deb_root/usr/lib/vst3" "$deb_root/usr/lib/vst" \
        "$deb_root/usr/bin" "$deb_root/usr/share/applications" "$deb_root/usr/share/man/man1" \
        "$deb_root/usr/share/doc/korvanta"
    strip_copy "$strip_program" "$artefacts/LV2/Korvanta.lv2" "$deb_root/usr/lib/lv2/Korvanta.lv2"
    strip_copy "$strip_program" "$artefacts/VST3/Korvanta.vst3" "$deb_root/usr/lib/vst3/Korvanta.vst3"
    # The factory presets, where VST3 hosts look for a plug-in's presets for every user.
    mkdir -p "$deb_root/usr/share/vst3/presets"
    cp -R "$presets/$maker" "$deb_root/usr/share/vst3/presets/"
    # Ardour 7 looks for Linux VST2 in /usr/lib/vst too, so one copy serves every host.
    strip_copy "$strip_program" "$artefacts/VST/Korvanta.so" "$deb_root/usr/lib/vst/Korvanta.so"
    strip_copy "$strip_program" "$artefacts/Standalone/Korvanta" "$deb_root/usr/bin/korvanta"
    strip_copy "$strip_program" "$build/renderer/korvanta-render" "$deb_root/usr/bin/korvanta-render"
    cp packaging/korvanta.desktop "$deb_root/usr/share/applications/"
    for icon in packaging/icons/korvanta-*.png; do
        size=$(basename "$icon" .png | sed 's/^korvanta-//')
        mkdir -p "$deb_root/usr/share/icons/hicolor/${size}x$size/apps"
        cp "$icon" "$deb_root/usr/share/icons/hicolor/${size}x$size/apps/korvanta.png"
    done
    for page in korvanta.1 korvanta-render.1; do
        man_page "$page" "$deb_root/usr/share/man/man1/$page"
        gzip -9n "$deb_root/usr/share/man/man1/$page"
    done
    cp README.md "$deb_root/usr/share/doc/korvanta/README.md"
    cp packaging/debian/copyright "$deb_root/usr/share/doc/korvanta/copyright"
    # A native package's changelog.gz is read as a Debian changelog: one entry for this
    # release that points to the project's own CHANGELOG.md beside it.
    cp CHANGELOG.md "$deb_root/usr/share/doc/korvanta/CHANGELOG.md"
    {
        echo "korvanta ($version) stable; urgency=medium"
        echo
        echo "  * Korvanta $version. What changed: /usr/share/doc/korvanta/CHANGELOG.md"
        echo "  * Built from commit:"
        echo "    $commit"
        echo
        echo " -- $maker <$email>  $(git log -1 --format=%aD)"
    } | gzip -9n >"$deb_root/usr/share/doc/korvanta/changelog.gz"

    # The packaged files are plain files for root: 0644, programs 0755.
    find "$deb_root/usr" -type d -exec chmod 0755 {} +
    find "$deb_root/usr" -type f -exec chmod 0644 {} +
    chmod 0755 "$deb_root/usr/bin/korvanta" "$deb_root/usr/bin/korvanta-render"

    # The dependencies, computed from the binaries against this machine's packages of the
    # package's architecture (multiarch): dpkg-architecture -a sets the host architecture,
    # so dpkg-shlibdeps reads that architecture's library folders and symbols files.
    shlibs_dir="$work/shlibdeps-$deb_arch"
    mkdir -p "$shlibs_dir/debian"
    printf 'Source: korvanta\n\nPackage: korvanta\nArchitecture: %s\n' "$deb_arch" >"$shlibs_dir/debian/control"
    binaries=$(find "$deb_root/usr" -type f \( -name '*.so' -o -path '*/usr/bin/*' \) | sort)
    # shellcheck disable=SC2086
    depends=$(cd "$shlibs_dir" && dpkg-architecture -a "$deb_arch" -c dpkg-shlibdeps -O $binaries \
        2>"$work/shlibdeps-$deb_arch.log" | sed -n 's/^shlibs:Depends=//p')
    [ -n "$depends" ] || {
        cat "$work/shlibdeps-$deb_arch.log" >&2
        fail "dpkg-shlibdeps found no dependencies for $deb_arch"
    }

    installed_size=$(du -k -s "$deb_root/usr" | cut -f1)
    cat >"$deb_root/DEBIAN/control" <<CONTROL
Package: korvanta
Version: $version
Architecture: $deb_arch
Maintainer: $maker <$email>
Installed-Size: $installed_size
Depends: $depends
Section: sound
Priority: optional
Homepage: https://vktaudio.example
Description: three-band vintage multiband compressor (LV2, VST3, VST2, standalone)
 Korvanta splits each channel into bass, mid and treble, compresses each band
 with its own compressor, saturates it, and can send the sum through a
 tape-style equaliser. It adds no latency.
 .
 This package installs the LV2, VST3 and VST2 plug-ins where Linux hosts look
 for them (/usr/lib/lv2, /usr/lib/vst3, /usr/lib/vst), the VST3 factory presets
 (/usr/share/vst3/presets), the standalone program korvanta and the offline
 renderer korvanta-render.
 .
 Built from commit $commit.
CONTROL
    (cd "$deb_root" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
    chmod 0644 "$deb_root/DEBIAN/control" "$deb_root/DEBIAN/md5sums"
    deb="$dist/korvanta_${version}_$deb_arch.deb"
    dpkg-deb --root-owner-group -Zxz --build "$deb_root" "$deb" >/dev/null
    echo "$deb"

    #--------------------------------------------------------------------------
    # The Linux archive: the same stripped files, with install.sh, told the archive's
    # machine so that it refuses to install on another.
    archive_name="Korvanta-$version-linux-$machine"
    archive_root="$work/$archive_name"
    mkdir -p "$archive_root/icons" "$archive_root/man"
    cp -R "$deb_root/usr/lib/lv2/Korvanta.lv2" "$deb_root/usr/lib/vst3/Korvanta.vst3" \
        "$deb_root/usr/lib/vst/Korvanta.so" "$deb_root/usr/bin/korvanta" "$deb_root/usr/bin/korvanta-render" \
        packaging/korvanta.desktop README.md CHANGELOG.md docs/INSTALL.md "$archive_root/"
    cp -R "$presets" "$archive_root/VST3 Presets"
    cp packaging/icons/korvanta-*.png "$archive_root/icons/"
    man_page korvanta.1 "$archive_root/man/korvanta.1"
    man_page korvanta-render.1 "$archive_root/man/korvanta-render.1"
    sed "s/@MACHINE@/$machine/" packaging/linux/install.sh >"$archive_root/install.sh"
    chmod 0755 "$archive_root/install.sh"
    echo "$commit" >"$archive_root/COMMIT"
    tar -C "$work" --owner=0 --group=0 --numeric-owner --sort=name -czf "$dist/$archive_name.tar.gz" "$archive_name"
    echo "$dist/$archive_name.tar.gz"
}

linux_release "$linux_build" amd64 x86_64 strip
if [ "$arm64" = yes ]; then
    linux_release "$arm64_build" arm64 aarch64 aarch64-linux-gnu-strip
fi

#==============================================================================
# The Windows installer and zip, from the cross-built files.
if [ "$windows" = yes ]; then
    windows_artefacts="$windows_build/Korvanta_artefacts/Release"
    stage="$work/windows"
    mkdir -p "$stage"
    cp -R "$windows_artefacts/VST3/Korvanta.vst3" "$stage/"
    cp "$windows_artefacts/VST/Korvanta.dll" "$windows_artefacts/Standalone/Korvanta.exe" \
        "$windows_build/renderer/korvanta-render.exe" packaging/icons/korvanta.ico "$stage/"
    # The factory presets: the same files on every system, taken from the Linux build,
    # and the installer's lines that install and remove exactly these.
    cp -R "$linux_artefacts/VST3 Presets" "$stage/VST3 Presets"
    for preset in "$stage/VST3 Presets/$maker/Korvanta"/*.vstpreset; do
        name=$(basename "$preset")
        echo "File \"\${STAGE}\\VST3 Presets\\\${MAKER}\\\${NAME}\\$name\""
    done >"$stage/presets-install.nsh"
    for preset in "$stage/VST3 Presets/$maker/Korvanta"/*.vstpreset; do
        echo "Delete \"\${PRESETS_DIR}\\$(basename "$preset")\""
    done >"$stage/presets-uninstall.nsh"
    find "$stage" -type f \( -name '*.dll' -o -name '*.exe' -o -path '*x86_64-win/*.vst3' \) \
        -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
    cp packaging/windows/welcome.bmp "$stage/"
    # Windows' Notepad wants CR LF.
    sed 's/$/\r/' README.md >"$stage/README.txt"
    sed 's/$/\r/' CHANGELOG.md >"$stage/CHANGELOG.txt"
    sed 's/$/\r/' docs/INSTALL.md >"$stage/INSTALL.txt"
    # The README the installer puts beside the programs: for the user, not the developer.
    sed -e "s/@VERSION@/$version/" -e "s/@MAKER@/$maker/" -e "s|@WEBSITE@|$website|" -e "s/@EMAIL@/$email/" -e 's/$/\r/' \
        packaging/windows/README.txt >"$stage/README-installed.txt"
    # The licence page: the terms packaging/debian/copyright states, the maker's first, as
    # plain text: its field layout undone, the notes on where Debian keeps licence texts
    # left out. UTF-8 with a byte order mark, as NSIS reads a licence text in Unicode.
    awk '
        function flush() { if (paragraph != "") { if (paragraph ~ /^Files: \*\n/) own = paragraph; else rest = rest "\n" paragraph }; paragraph = "" }
        /^$/ { flush(); next }
        /^(Format|Upstream-Name|Upstream-Contact|Source|Comment):/ { next }
        /^ On Debian systems/ { skipping = 1; next }
        skipping && /^ [^.]/ { next }
        { skipping = 0 }
        /^ \.$/ { paragraph = paragraph "\n"; next }
        { sub (/^ /, ""); paragraph = paragraph $0 "\n" }
        END { flush(); printf "%s%s", own, rest }
    ' packaging/debian/copyright | cat -s >"$work/License.txt"
    { printf '\357\273\277'; sed 's/$/\r/' "$work/License.txt"; } >"$stage/License.txt"

    setup="$dist/Korvanta-$version-win64-setup.exe"
    makensis -V2 -WX -DVERSION="$version" -DCOMMIT="$commit" -DCOMPANY="$company" -DSTAGE="$stage" -DOUTFILE="$setup" \
        packaging/windows/Korvanta.nsi
    echo "$setup"

    zip_name="Korvanta-$version-win64"
    mkdir -p "$work/zip/$zip_name"
    cp -R "$stage/Korvanta.vst3" "$stage/Korvanta.dll" "$stage/Korvanta.exe" "$stage/korvanta-render.exe" \
        "$stage/README.txt" "$stage/CHANGELOG.txt" "$stage/INSTALL.txt" "$work/zip/$zip_name/"
    echo "$commit" >"$work/zip/$zip_name/COMMIT.txt"
    (cd "$work/zip" && zip -q -r -X "$dist/$zip_name.zip" "$zip_name")
    echo "$dist/$zip_name.zip"
fi

# The web page's static files, as scripts/build-web.sh builds them (docs/WEB.md).
web_site="${KORVANTA_WEB_DIR:-build-web/site}"
[ -f "$web_site/korvanta.wasm" ] || ./scripts/build-web.sh
web_name="Korvanta-$version-web"
mkdir -p "$work/web"
cp -R "$web_site" "$work/web/$web_name"
echo "$commit" >"$work/web/$web_name/COMMIT.txt"
(cd "$work/web" && zip -q -r -X "$dist/$web_name.zip" "$web_name")
echo "$dist/$web_name.zip"

rm -rf "$work"
