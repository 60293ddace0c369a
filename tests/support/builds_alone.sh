#!/bin/sh
# Compiles every source and header of the named folders with nothing but a C++17 compiler
# and the project's root on the include path, as a build for another target (WebAssembly)
# would: a framework header, or one of ours that needs it, fails the compile.
# Usage: builds_alone.sh COMPILER SOURCE_ROOT FOLDER...
set -eu
compiler="$1"
root="$2"
shift 2
cd "$root"
flags="-std=c++17 -I. -ffp-contract=off -fno-fast-math -Wall -Wextra -Werror"
failed=0
for folder in "$@"; do
    for file in "$folder"/*.cpp "$folder"/*.h; do
        [ -e "$file" ] || continue
        case "$file" in
            *Avx2.cpp) extra="-mavx2" ;;
            *Avx512.cpp) extra="-mavx512f" ;;
            *) extra="" ;;
        esac
        # A header on its own, as the first include of a source file.
        # shellcheck disable=SC2086 # one word per option
        case "$file" in
            *.h) compile() { echo "#include \"$file\"" | "$compiler" $flags -x c++ -fsyntax-only -; } ;;
            *) compile() { "$compiler" $flags $extra -c "$file" -o /dev/null; } ;;
        esac
        if ! compile; then
            echo "does not build alone: $file"
            failed=1
        fi
    done
done
exit $failed
