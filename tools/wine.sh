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

# Makes the Wine prefix PATH and sees that it is whole before anything uses
# it. wineboot returns before its wineserver has written the registry, and a
# wineboot cut short (a timeout on a busy machine, its wineserver ended)
# leaves a prefix without its system files, where every later start says
# "could not load kernel32.dll, status c0000135". So the wineserver is
# waited for, the system files are looked for, and a prefix that is not
# whole is made afresh, twice at most. The commands run as PREFIX... wineboot
# (ip netns exec NS, say), on the caller's DISPLAY, if any. A whole prefix
# has the mark .whole (whole_wine_prefix).
#   make_wine_prefix PATH SECONDS [PREFIX...]
make_wine_prefix() {
    local path="$1" seconds="$2" try status why
    shift 2
    local in_prefix=("$@" env WINEPREFIX="$path" "${wine_settings[@]}")
    local log="$path.boot.log"
    for try in 1 2; do
        # What a half-made prefix still runs goes with it.
        [ ! -d "$path" ] || "${in_prefix[@]}" timeout 30 wineserver -k 2>/dev/null || true
        # Wine makes a missing prefix only in a folder owned by getuid(),
        # which /tmp is not as a user namespace sees it; an empty one it
        # fills wherever it is.
        rm -rf "$path"
        mkdir -m 0700 "$path"
        status=0 why=""
        "${in_prefix[@]}" timeout "$seconds" wineboot -i >"$log" 2>&1 || status=$?
        case $status in
        0) ;;
        124) why="wineboot did not end within $seconds s" ;;
        *) why="wineboot ended with status $status" ;;
        esac
        if [ -z "$why" ]; then
            "${in_prefix[@]}" timeout 60 wineserver -w || status=$?
            [ $status -eq 0 ] || why="its wineserver did not end within 60 s"
        fi
        if [ -z "$why" ]; then
            [ -f "$path/drive_c/windows/system32/kernel32.dll" ] ||
                why="wineboot ended, but system32 has no kernel32.dll"
            [ -s "$path/system.reg" ] || why="${why:+$why; }the wineserver wrote no system.reg"
        fi
        if [ -z "$why" ]; then
            touch "$path/.whole"
            rm -f "$log"
            return 0
        fi
        echo "the Wine prefix $path is not whole ($why, try $try of 2); wineboot said:" >&2
        tail -n 10 "$log" | sed 's/^/  /' >&2
    done
    "${in_prefix[@]}" timeout 30 wineserver -k 2>/dev/null || true
    rm -rf "$path" "$log"
    return 1
}

whole_wine_prefix() { [ -f "$1/.whole" ]; }
