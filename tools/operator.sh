# Sourced inside a lab (tools/lab with) by the end-to-end paths, the
# screenshots and the benchmark: drives the real program as an operator does,
# with clicks and typing at the controls' places, and plays the box with a
# real client or raw frames. Sourcing defines; begin_session starts.

tools="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$tools")"
pc_ns="bst-pc-${LAB_ID:?run inside a lab: tools/lab with ...}"
box_ns="bst-box-$LAB_ID"

# A folder of this session's own, gone when the shell ends.
begin_session() {
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

pc() { ip netns exec "$pc_ns" "$@"; }
box() { ip netns exec "$box_ns" "$@"; }
xdo() { pc env DISPLAY="$display" xdotool "$@"; }

# The controls' centres in the window's client area, from its layout.
declare -A control=(
    [start]="56 13"
    [close]="173 13"
    [address]="213 173"
    [apply]="292 174"
)

# Runs the command every 50 ms until it succeeds, for at most SECONDS.
wait_until() {
    local seconds="$1"
    shift
    local tries=$((seconds * 20))
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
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

# Starts the program on the lab's PC; a Windows build under Wine takes longer,
# and gets one more start: Wine now and then fails to map its shared memory
# where it wants it, and then its desktop, and so no window, starts.
start_program() {
    read -r program_pid display < <("$root/tools/lab" app "$LAB_ID")
    if [[ "${BST_EXECUTABLE:-}" != *.exe ]]; then
        window="$(wait_window '^zuk - BOOTP Server Tool$' 10)" || fail "the window did not appear"
        return
    fi
    window="$(wait_window '^zuk - BOOTP Server Tool$' 40)" || {
        echo "no window under Wine; starting the program again" >&2
        kill "$program_pid" 2>/dev/null || true
        "$root/tools/lab" wineserver-kill "$LAB_ID"
        read -r program_pid display < <("$root/tools/lab" app "$LAB_ID" "$display")
        window="$(wait_window '^zuk - BOOTP Server Tool$' 40)" || fail "the window did not appear"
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

# The error box appears, captioned with the application's title; OK closes it.
expect_error_box() {
    local box_window
    box_window="$(wait_window '^BOOTP Server Tool$' 5)" || fail "no error box after: $1"
    xdo windowfocus "$box_window" key Return
    wait_until 5 no_window '^BOOTP Server Tool$' || fail "the error box did not close on OK"
}

expect_no_error_box() {
    ! wait_window '^BOOTP Server Tool$' 1 >/dev/null || fail "an error box appeared after: $1"
}

# One request from the box as raw frames; the reply is checked on the wire.
expect_reply() {
    box "$tools/wirebox.py" "$@" || fail "the reply on the wire was not as expected"
}
