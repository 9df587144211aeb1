# shellcheck shell=bash
# Sourced where a Windows build runs under Wine: the settings every Wine
# prefix of ours runs with, and the second start a program gets when Wine
# cannot start its desktop. A Wine prefix is made inside the network
# namespace it serves in (run_in_own_network in tests/cannot-run.sh), so
# that its wineserver, which opens the program's sockets, lives there too.

# No Gecko or Mono to install, no menu entries on the Linux desktop.
# shellcheck disable=SC2034 # for the scripts that source this
wine_settings=(WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d")

# Wine now and then fails to map its shared memory where it wants it, and
# then its desktop, and so no window, starts. START (a command that starts
# the program and waits for its window) gets one more try then, after
# BETWEEN, which ends what the first try left and fails when it finds that
# another fault kept the window away.
start_under_wine() {
    local start="$1" between="$2"
    "$start" && return 0
    "$between" || return 1
    echo "no window under Wine; starting the program again" >&2
    "$start"
}

# What Wine writes when it could not map that memory (WINEDEBUG aside).
wine_desktop_failed() { grep -q 'failed to map the shared user data' "$1"; }
