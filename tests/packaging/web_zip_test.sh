#!/bin/sh
# The web page's zip, unpacked as a user would and served from the unpacked folder: the
# page test (tests/web) passes on it, against this build's korvanta-render.
#   tests/packaging/web_zip_test.sh Korvanta-<version>-web.zip [Linux build]
set -eu
cd "$(dirname "$0")/../.."
zip_file="$1"
linux_build="${2:-build}"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT

unzip -q "$zip_file" -d "$unpacked"
site=$(find "$unpacked" -mindepth 1 -maxdepth 1 -type d)
[ -f "$site/COMMIT.txt" ] || { echo "FAILED: the web zip names no commit" >&2; exit 1; }
node tests/web/page-test.mjs "$site" "$linux_build/renderer/korvanta-render" . >"$unpacked/page-test.log" 2>&1 || {
    cat "$unpacked/page-test.log" >&2
    echo "FAILED: the page from $zip_file" >&2
    exit 1
}
echo "PASSED web_zip_test.sh: the page from $(basename "$zip_file") works as built"
