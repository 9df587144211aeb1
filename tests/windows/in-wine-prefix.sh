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

# The Windows processes of this prefix that still run, by name.
wine_processes() {
    local process names="" pids=()
    rest_of_own_network
    for process in "${pids[@]}"; do
        [[ "$(tr '\0' ' ' <"/proc/$process/cmdline" 2>/dev/null)" =~ ([^\\/]+\.exe|wineserver[0-9]*) ]] &&
            names+=" ${BASH_REMATCH[1]}"
    done
    echo "${names:- none}"
}

# Waits, at most SECONDS, until nothing runs in the prefix any longer, its
# wineserver last. A Windows program's end is not the end of what it did:
# a silent install leaves conhost.exe (from its netsh commands) and
# explorer.exe running for a while, a silent uninstall returns at once and
# its copy in the temporary folder (Un.exe) does the work, and the
# wineserver, which Debian's wrapper starts with -p0, ends as soon as
# nothing runs and writes the registry to system.reg only then. Once it has
# ended, a registry read starts a wineserver that reads what all of it
# wrote. Says what still ran when it gives up.
wine_settles() {
    local seconds="$1"
    timeout "$seconds" wineserver -w && return 0
    echo "Wine did not settle within $seconds s; still running:$(wine_processes)" >&2
    return 1
}

# Runs a Windows program (at most 300 s) and then waits for all it started to
# end (wine_settles, 120 s); returns the program's exit code, or 125 when
# what it started did not end.
#   run_to_the_end PROGRAM [ARGUMENTS...]
run_to_the_end() {
    local status=0
    within 300 wine "$@" || status=$?
    wine_settles 120 || return 125
    return $status
}

# Reads a registry key through the prefix's wineserver (values and subkeys,
# as reg prints them, with Unix line ends) into registry. Returns 0 with
# the key there, 1 with no such key; where reg itself could not answer
# (Wine could not start, say), it says what Wine said and, once, starts it
# again; 2 when that fails too.
#   read_key KEY
read_key() {
    local key="$1" try status
    for try in 1 2; do
        status=0
        registry="$(within 60 wine reg query "$key" 2>"$work/reg.err" | tr -d '\r')" || status=$?
        [ $status -ne 0 ] || return 0
        [ "$registry" != "reg: Unable to find the specified registry key" ] || return 1
        echo "reg query '$key' ended with $status (try $try of 2); Wine said: $(head -c 400 "$work/reg.err" | tr '\n' ' ')" >&2
    done
    return 2
}

# Is KEY gone? Not when reg could not tell (read_key).
key_gone() {
    local status=0
    read_key "$1" || status=$?
    [ $status -eq 1 ]
}

# Waits at most 40 s for a top-level window whose title matches, on the
# DISPLAY given; prints its id. Bounded: each xdotool call, and the whole wait.
window_named() {
    local deadline=$((SECONDS + 40))
    until [ $SECONDS -ge $deadline ]; do
        timeout 10 xdotool search --name "$1" 2>/dev/null | head -n 1 | grep . && return 0
        sleep 0.1
    done
    return 1
}
