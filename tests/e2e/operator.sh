# Sourced by tests/e2e/paths, inside a lab: drives the real program as an
# operator does, with clicks and typing at the controls' places, and plays
# the box with a real client or raw frames.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
e2e="$root/tests/e2e"
pc_ns="bst-pc-${LAB_ID:?run through tests/e2e/run}"
box_ns="bst-box-$LAB_ID"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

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

# Waits for a top-level window whose title matches; prints its id.
wait_window() {
    local title="$1" seconds="${2:-10}" id
    for _ in $(seq $((seconds * 20))); do
        id="$(xdo search --name "$title" 2>/dev/null | head -n 1)" && [ -n "$id" ] && {
            echo "$id"
            return 0
        }
        sleep 0.05
    done
    return 1
}

# Starts the program on the lab's PC; a Windows build under Wine takes longer.
start_program() {
    local seconds=10
    [[ "${BST_EXECUTABLE:-}" == *.exe ]] && seconds=60
    read -r program_pid display < <("$root/tools/lab" app "$LAB_ID")
    window="$(wait_window '^zuk - BOOTP Server Tool$' "$seconds")" || fail "the window did not appear"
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
    for _ in $(seq 100); do
        xdo search --name '^BOOTP Server Tool$' >/dev/null 2>&1 || return 0
        sleep 0.05
    done
    fail "the error box did not close on OK"
}

expect_no_error_box() {
    ! wait_window '^BOOTP Server Tool$' 1 >/dev/null || fail "an error box appeared after: $1"
}

# One request from the box as raw frames; the reply is checked on the wire.
expect_reply() {
    box "$e2e/wirebox.py" "$@" || fail "the reply on the wire was not as expected"
}
