# shellcheck shell=bash
# Sourced by the package, upgrade and signing tests once they run in their
# network namespace (run_in_own_network): a folder of the test's own with a
# Wine prefix in it, gone with the test unless BST_KEEP is set, and the
# words they check with.
# shellcheck source=../../tools/wine.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine.sh"
# shellcheck source=../../tools/xserver.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/xserver.sh"
ip link set lo up

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix"
export "${wine_settings[@]}"
cleanup() {
    timeout 30 wineserver -k 2>/dev/null || true
    [ -z "${xvfb:-}" ] || kill "$xvfb" 2>/dev/null || true
    [ -n "${BST_KEEP:-}" ] || rm -rf "$work" || true
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
check() {
    local what="$1"
    shift
    "$@" || fail "$what"
    echo "ok: $what"
}
# Runs a command for at most SECONDS; says so when it takes longer. Wine on a
# busy machine can stall where it never would on Windows.
within() {
    local seconds="$1" status=0
    shift
    timeout "$seconds" "$@" || status=$?
    [ $status -ne 124 ] || echo "$1 ${2:-} did not end within $seconds s" >&2
    return $status
}

# An X display of the test's own, and a whole Wine prefix made on it.
make_prefix_on_own_display() {
    start_own_xvfb "$work/x" 1280x800x24 || fail "no X display of the test's own"
    export DISPLAY="$display"
    make_wine_prefix "$WINEPREFIX" 300 || fail "wineboot could not make a whole prefix (twice)"
}

# netsh in the prefix is RECORDER.exe, which writes each command to
# C:\netsh.log instead of changing a firewall.
record_netsh() {
    cp "$1" "$WINEPREFIX/drive_c/windows/system32/netsh.exe"
    export BST_NETSH_LOG='C:\netsh.log' WINEDLLOVERRIDES="$WINEDLLOVERRIDES;netsh.exe=n"
}
