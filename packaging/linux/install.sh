#!/bin/sh
# Installs Korvanta from this folder, or removes what an earlier run installed.
#
#   ./install.sh               for you alone: ~/.lv2, ~/.vst3, ~/.vst3/presets, ~/.vst, ~/.local/bin,
#                              ~/.local/share/applications, ~/.local/share/icons, ~/.local/share/man
#   ./install.sh --system      for everyone, under /usr/local (run as root or with sudo)
#   ./install.sh --uninstall   removes exactly what the install wrote (add --system for
#                              the system install), and the folders it had to create
#
# The install writes a list of every file and folder it created into
# <share>/korvanta/installed-files; --uninstall reads that list and nothing else.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
system=no
uninstall=no
for argument in "$@"; do
    case "$argument" in
    --system) system=yes ;;
    --uninstall) uninstall=yes ;;
    -h | --help)
        sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "install.sh: unknown option $argument (--help lists them)" >&2
        exit 2
        ;;
    esac
done

# The programs in this archive run on one kind of processor (scripts/package.sh writes
# it here), and only on a 64-bit system: a Raspberry Pi with a 64-bit kernel may still
# run a 32-bit system, and uname -m alone does not tell.
archive_machine=@MACHINE@
if [ "$uninstall" = no ]; then
    machine=$(uname -m)
    if [ "$machine" != "$archive_machine" ]; then
        echo "install.sh: this archive is for $archive_machine Linux, but this computer is $machine (uname -m)." >&2
        echo "Take the archive for your computer: INSTALL.md says which. Nothing was installed." >&2
        exit 1
    fi
    if command -v getconf >/dev/null 2>&1 && [ "$(getconf LONG_BIT)" != 64 ]; then
        echo "install.sh: this computer's processor is $machine, but its system runs 32-bit programs." >&2
        echo "Korvanta needs a 64-bit system (on a Raspberry Pi: the 64-bit Raspberry Pi OS). Nothing was installed." >&2
        exit 1
    fi
fi

if [ "$system" = yes ]; then
    prefix=/usr/local
    lv2_dir=$prefix/lib/lv2
    vst3_dir=$prefix/lib/vst3
    vst_dir=$prefix/lib/vst
    bin_dir=$prefix/bin
    share_dir=$prefix/share
    vst3_presets_dir=$share_dir/vst3/presets
else
    : "${HOME:?install.sh needs HOME for an install for one user}"
    lv2_dir=$HOME/.lv2
    vst3_dir=$HOME/.vst3
    vst_dir=$HOME/.vst
    bin_dir=$HOME/.local/bin
    share_dir=${XDG_DATA_HOME:-$HOME/.local/share}
    vst3_presets_dir=$HOME/.vst3/presets
fi
record_dir=$share_dir/korvanta
record=$record_dir/installed-files

# Removes what the list names: files first, then the folders, deepest first, each only
# if nothing else was put into it meanwhile.
remove_recorded() {
    [ -f "$record" ] || return 0
    while IFS= read -r line; do
        case "$line" in "file "*) rm -f "${line#file }" ;; esac
    done <"$record"
    folders=$(sed -n 's/^dir //p' "$record.dirs" 2>/dev/null | sort -r -u)
    rm -f "$record" "$record.dirs"
    printf '%s\n' "$folders" | while IFS= read -r folder; do
        if [ -n "$folder" ]; then rmdir "$folder" 2>/dev/null || true; fi
    done
    rmdir "$record_dir" 2>/dev/null || true
}

if [ "$uninstall" = yes ]; then
    if [ ! -f "$record" ]; then
        echo "Korvanta is not installed here (no $record)." >&2
        exit 1
    fi
    remove_recorded
    echo "Korvanta removed."
    exit 0
fi

# An earlier install of ours goes first, so an upgrade leaves nothing stale behind.
remove_recorded

# The folders that creating a folder would add (none if it exists), one per line.
missing_dirs() {
    folder=$1
    while [ ! -d "$folder" ]; do
        echo "$folder"
        folder=$(dirname "$folder")
    done
}

# Notes created folders (a list from missing_dirs) for the uninstall.
note_dirs() {
    [ -z "$1" ] || printf '%s\n' "$1" | sed 's/^/dir /' >>"$record.dirs"
}

# Creates a folder and its missing parents, noting each one it created.
make_dir() {
    created=$(missing_dirs "$1")
    mkdir -p "$1"
    note_dirs "$created"
}

# The record's own folder first, so its list can take the other entries.
created=$(missing_dirs "$record_dir")
mkdir -p "$record_dir"
: >"$record"
: >"$record.dirs"
note_dirs "$created"

# Copies one file, noting it. Arguments: source, destination folder, name, mode.
put() {
    make_dir "$2"
    cp "$1" "$2/$3"
    chmod "$4" "$2/$3"
    echo "file $2/$3" >>"$record"
}

# Copies a bundle folder, noting every file and folder in it.
put_bundle() {
    bundle=$(basename "$1")
    make_dir "$2"
    if [ -e "$2/$bundle" ]; then
        echo "Replacing $2/$bundle"
        rm -rf "${2:?}/$bundle"
    fi
    cp -R "$1" "$2/"
    find "$2/$bundle" -type d | while IFS= read -r folder; do echo "dir $folder" >>"$record.dirs"; done
    find "$2/$bundle" -type f | while IFS= read -r file; do echo "file $file" >>"$record"; done
}

put_bundle "$here/Korvanta.lv2" "$lv2_dir"
put_bundle "$here/Korvanta.vst3" "$vst3_dir"
for preset in "$here/VST3 Presets/VKTaudio/Korvanta"/*.vstpreset; do
    put "$preset" "$vst3_presets_dir/VKTaudio/Korvanta" "$(basename "$preset")" 644
done
put "$here/Korvanta.so" "$vst_dir" Korvanta.so 644
put "$here/korvanta" "$bin_dir" korvanta 755
put "$here/korvanta-render" "$bin_dir" korvanta-render 755
put "$here/korvanta.desktop" "$share_dir/applications" korvanta.desktop 644
for icon in "$here"/icons/korvanta-*.png; do
    size=$(basename "$icon" .png | sed 's/^korvanta-//')
    put "$icon" "$share_dir/icons/hicolor/${size}x$size/apps" korvanta.png 644
done
put "$here/man/korvanta.1" "$share_dir/man/man1" korvanta.1 644
put "$here/man/korvanta-render.1" "$share_dir/man/man1" korvanta-render.1 644

echo "Korvanta installed:"
echo "  LV2   $lv2_dir/Korvanta.lv2"
echo "  VST3  $vst3_dir/Korvanta.vst3, presets in $vst3_presets_dir/VKTaudio/Korvanta"
echo "  VST2  $vst_dir/Korvanta.so"
echo "  programs $bin_dir/korvanta and $bin_dir/korvanta-render"
echo "Remove it again with: $0 --uninstall$([ "$system" = yes ] && echo ' --system')"

# A shell finds the programs by name only when their folder is on PATH; a user's
# ~/.local/bin often is not (until the next login, or at all).
case ":$PATH:" in
*":$bin_dir:"* | *":$bin_dir/:"*) ;;
*)
    echo
    echo "$bin_dir is not on your PATH: the shell will not find korvanta and korvanta-render by name."
    echo "Run them as $bin_dir/korvanta-render, or add the folder to PATH for every new shell:"
    echo "  echo 'export PATH=\"$bin_dir:\$PATH\"' >> ~/.profile"
    echo "and log in again (or, in this shell: export PATH=\"$bin_dir:\$PATH\")."
    ;;
esac
