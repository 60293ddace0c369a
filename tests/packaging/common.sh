# shellcheck shell=sh
# What the package tests share (sourced, not run).
# A test skips only where a tool is missing on this machine, and never in CI (CI set).

step() {
    echo "== $(basename "$0"): $*"
}

fail() {
    echo "FAILED $(basename "$0"): $*" >&2
    exit 1
}

pass() {
    echo "PASSED $(basename "$0"): $*"
}

skip() {
    if [ -n "${CI:-}" ]; then
        fail "$* (a test never skips in CI)"
    fi
    echo "SKIPPED $(basename "$0"): $*"
    exit 0
}

# need_tool <program> <Debian package>
need_tool() {
    command -v "$1" >/dev/null 2>&1 || skip "$1 is missing (apt-get install $2, or run ./scripts/setup.sh)"
}

# Sets sudo to the prefix that gives root, or skips where there is none.
need_root() {
    if [ "$(id -u)" -eq 0 ]; then
        sudo=""
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo="sudo"
    else
        skip "installing a package needs root or sudo without a password"
    fi
}
