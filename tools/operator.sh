# Sourced inside a lab (tools/lab with) by the end-to-end paths, the
# screenshots and the benchmark: drives the real program as an operator does,
# with clicks and typing at the controls' places, and plays the box with a
# real client or raw frames. Sourcing defines; begin_session starts.

tools="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$tools")"
pc_ns="bst-pc-${LAB_ID:?run inside a lab: tools/lab with ...}"
box_ns="bst-box-$LAB_ID"

# A folder of this session's own, gone when the shell ends. The program gets
# a runtime folder in it, so that its serving notice neither answers nor
# replaces the one of a window that really serves on this machine.
begin_session() {
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR="$work/runtime"
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

pc() { ip netns exec "$pc_ns" "$@"; }
box() { ip netns exec "$box_ns" "$@"; }
# A busy X server can keep xdotool waiting for minutes: 10 s at most.
xdo() {
    local status=0
    pc env DISPLAY="$display" timeout 10 xdotool "$@" || status=$?
    [ $status -ne 124 ] || echo "xdotool $1 got no answer from the display $display in 10 s" >&2
    return $status
}

# The controls' centres in the window's client area, from its layout.
declare -A control=(
    [start]="56 13"
    [close]="173 13"
    [address]="213 173"
    [apply]="292 174"
)

# Microseconds on the clock.
now() { echo "${EPOCHREALTIME//[.,]/}"; }

# Runs the command every 50 ms until it succeeds, for at most SECONDS by the
# clock, however long each try takes on a busy machine.
wait_until() {
    local seconds="$1"
    shift
    local deadline=$(($(now) + seconds * 1000000))
    until "$@"; do
        [ "$(now)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# Another server on the PC: holds UDP port 67 for SECONDS; $blocker is its pid.
hold_port_67() {
    # Started directly, not through pc(), so that $! is the blocker itself.
    ip netns exec "$pc_ns" python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 67))
time.sleep(float(sys.argv[1]))' "${1:-60}" &
    blocker=$!
    wait_until 5 bash -c "ip netns exec '$pc_ns' ss -Huln 'sport = :67' | grep -q ." ||
        fail "the blocker did not take port 67"
}

no_window() { ! xdo search --name "$1" >/dev/null 2>&1; }
ended() { ! kill -0 "$1" 2>/dev/null; }

# The id of a top-level window whose title matches, if there is one.
window_named() {
    local id
    id="$(xdo search --name "$1" 2>/dev/null | head -n 1)" && [ -n "$id" ] && echo "$id"
}

# Waits for a top-level window whose title matches; prints its id.
wait_window() {
    wait_until "${2:-10}" window_named "$1"
}

# What the program has written, for a failure's message: the output of each
# start, and of its Xvfb, goes to $work/program.log (tools/lab app, BST_PROGRAM_LOG).
program_said() {
    local state="it has ended"
    [ -z "${program_pid:-}" ] || ! kill -0 "$program_pid" 2>/dev/null || state="it still runs"
    xdo getdisplaygeometry >/dev/null 2>&1 || state="$state; its display $display does not answer"
    if [ -s "$work/program.log" ]; then
        echo "the program ($state) said:"
        tail -n 40 "$work/program.log" | sed 's/^/  /'
    else
        echo "the program ($state) wrote nothing"
    fi >&2
}

# Starts the program on the lab's PC; a Windows build under Wine takes longer,
# and gets one more start: Wine now and then fails to map its shared memory
# where it wants it, and then its desktop, and so no window, starts.
start_program() {
    export BST_PROGRAM_LOG="$work/program.log"
    read -r program_pid display < <("$root/tools/lab" app "$LAB_ID")
    if [[ "${BST_EXECUTABLE:-}" != *.exe ]]; then
        window="$(wait_window '^zuk - BOOTP Server Tool$' 10)" ||
            { program_said; fail "the window did not appear within 10 s"; }
        return
    fi
    window="$(wait_window '^zuk - BOOTP Server Tool$' 40)" || {
        program_said
        echo "no window under Wine within 40 s; starting the program again" >&2
        kill "$program_pid" 2>/dev/null || true
        "$root/tools/lab" wineserver-kill "$LAB_ID"
        read -r program_pid display < <("$root/tools/lab" app "$LAB_ID" "$display")
        window="$(wait_window '^zuk - BOOTP Server Tool$' 40)" ||
            { program_said; fail "the window did not appear within 40 s, after a second start"; }
    }
}

click() {
    # shellcheck disable=SC2086
    xdo mousemove --window "$window" ${control[$1]} click 1
}

type_address() {
    click address
    xdo key ctrl+a type --delay 2 "$1"
}

press_start() {
    click start
    sleep 0.3
}

apply_address() {
    type_address "$1"
    click apply
    sleep 0.2
}

# Focuses a window and sends it keys: xdo windowfocus [--sync] ID key KEYS. A
# window found by its title may not be mapped yet, and then refuses the focus
# (BadMatch); it is tried again for at most 10 s.
focus_and_key() {
    wait_until 10 xdo windowfocus "$@" 2>/dev/null
}

# The error box appears, captioned with the application's title; OK closes it.
expect_error_box() {
    local box_window
    box_window="$(wait_window '^BOOTP Server Tool$' 5)" ||
        { program_said; fail "no error box within 5 s after: $1"; }
    focus_and_key "$box_window" key Return ||
        { program_said; fail "the error box took neither the focus nor Return within 10 s"; }
    wait_until 5 no_window '^BOOTP Server Tool$' ||
        { program_said; fail "the error box did not close within 5 s of OK"; }
}

expect_no_error_box() {
    ! wait_window '^BOOTP Server Tool$' 1 >/dev/null ||
        { program_said; fail "an error box appeared after: $1"; }
}

# One request from the box as raw frames; the reply is checked on the wire.
expect_reply() {
    box "$tools/wirebox.py" "$@" || fail "the reply on the wire was not as expected"
}
