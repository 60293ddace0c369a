#!/bin/sh
# Serves the web page (built by scripts/build-web.sh, or any unpacked
# Korvanta-<version>-web.zip folder given as the first argument) on 127.0.0.1 for
# trying it locally: open the address it prints. PORT chooses the port (8000).
set -eu
cd "$(dirname "$0")/.."
site="${1:-${KORVANTA_WEB_DIR:-build-web/site}}"
[ -f "$site/korvanta.wasm" ] || ./scripts/build-web.sh
port="${PORT:-8000}"
echo "Korvanta's web page: http://127.0.0.1:$port/ (Ctrl-C stops)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port"
