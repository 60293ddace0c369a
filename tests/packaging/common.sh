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

# lintian as strict as the release needs it: no error and no warning, with the pedantic
# tags shown too (info and pedantic notes are allowed; see the release notes for them).
lintian_check() {
    lintian --pedantic --display-info --fail-on error,warning "$1" || fail "lintian reports errors or warnings for $(basename "$1")"
}

# Sets what differs per architecture, from the Debian architecture name:
#   machine       what uname -m says, and the name in the archive and VST3 bundle folders
#   elf_machine   the Machine field of readelf -h
#   triplet       the multiarch library folder's name
# shellcheck disable=SC2034 # for the tests that source this
arch_facts() {
    case "$1" in
    amd64) machine=x86_64 elf_machine="Advanced Micro Devices X86-64" triplet=x86_64-linux-gnu ;;
    arm64) machine=aarch64 elf_machine=AArch64 triplet=aarch64-linux-gnu ;;
    *) fail "no packaging tests for the architecture $1" ;;
    esac
}
