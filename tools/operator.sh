# shellcheck shell=bash
# Sourced inside a lab (tools/lab with) by the end-to-end paths, the
# screenshots and the benchmarks: drives the real program as an operator
# does, with clicks and typing at the controls' places, and plays the box
# with a real client or raw frames. Sourcing defines; begin_session starts.
#
# The functions print what they find. The program being driven is the one
# whose pid, display and window the caller keeps in program_pid, display and
# window, as start_program prints them:
#   read -r program_pid display window < <(start_program) || exit 1

tools="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$tools")"
# shellcheck source=names.sh
source "$tools/names.sh"
# shellcheck source=wine.sh
source "$tools/wine.sh"
# shellcheck source=teardown.sh
source "$tools/teardown.sh"
pc_ns="bst-pc-${LAB_ID:?run inside a lab: tools/lab with ...}"
box_ns="bst-box-$LAB_ID"
# A lab with an office network (tools/lab with --office) has these too.
# shellcheck disable=SC2034 # for the paths that use the office
officepc_ns="bst-officepc-$LAB_ID"
# shellcheck disable=SC2034
office_state="${TMPDIR:-/tmp}/bst-office-$LAB_ID"
# A lab with a second device on the box's link (tools/lab with --second-device).
device_ns="bst-dev-$LAB_ID"
# The session's folder, named after the lab as its namespaces are.
work="${TMPDIR:-/tmp}/bst-session-$LAB_ID"

# Makes the session's folder, gone when the shell ends. The program gets a
# runtime folder in it, so that its serving notice neither answers nor
# replaces the one of a window that really serves on this machine. What each
# start of the program, and of its Xvfb, writes goes to program.log there.
begin_session() {
    # A lab's name is its own while it lasts: what is there was left by an
    # earlier lab of the same name.
    rm -rf "$work"
    mkdir -m 700 "$work" "$work/runtime"
    trap end_session EXIT
    export XDG_RUNTIME_DIR="$work/runtime" BST_PROGRAM_LOG="$work/program.log"
    # Each text the status line shows, as "bst.status: TEXT" on stderr
    # (status_lines): the category is off by default, and Qt on Windows
    # writes to the debugger unless told to use stderr. The pattern is Qt's
    # default, so the program's other lines stay as they were.
    export QT_LOGGING_RULES="bst.status.info=true" QT_FORCE_STDERR_LOGGING=1 \
        QT_MESSAGE_PATTERN='%{if-category}%{category}: %{endif}%{message}'
    # Wine keeps the host's QT_ variables from Windows programs, and hands
    # on those with WINE in front, without it.
    export WINEQT_LOGGING_RULES="$QT_LOGGING_RULES" WINEQT_FORCE_STDERR_LOGGING=1 \
        WINEQT_MESSAGE_PATTERN="$QT_MESSAGE_PATTERN"
    : >"$work/status-seen"
}

# What the PC side still runs (the program, its Xvfb) may write into the
# session's folder while it goes: it is ended first, and the folder removed
# once nothing writes there any more, within 5 s. A path that passed fails
# when the PC side left something that outlived SIGTERM; a failure stays
# the path's own: STATUS, by default the shell's as it ends.
end_session() {
    local status="${1:-$?}"
    end_pc_side 5 || [ "$status" -ne 0 ] || status=1
    wait_until 5 rm -rf "$work" "${session_folders[@]}" 2>/dev/null ||
        echo "the session's folders $work ${session_folders[*]} could not be removed within 5 s" >&2
    return "$status"
}

# Folders outside the session's (where another user reaches them) that go
# with it.
session_folders=()
remove_with_session() { session_folders+=("$@"); }

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

pc() { ip netns exec "$pc_ns" "$@"; }
box() { ip netns exec "$box_ns" "$@"; }
device() { ip netns exec "$device_ns" "$@"; }
# Ends everything on the PC side, a server, an Xvfb and Wine too: Wine by
# its wineserver first, then whatever is still there, SIGTERM and after
# SECONDS SIGKILL; fails when something had to be killed. Nothing outside
# the lab is touched.
end_pc_side() {
    "$root/tools/lab" wineserver-kill "$LAB_ID" || true
    end_in_namespace "the PC side" "$pc_ns" "$1"
}
# A busy X server can keep xdotool waiting for minutes: 10 s at most.
xdo() {
    local status=0
    pc env DISPLAY="$display" timeout 10 xdotool "$@" || status=$?
    [ $status -ne 124 ] || echo "xdotool $1 got no answer from the display $display in 10 s" >&2
    return $status
}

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

# Someone, the program or another server, holds UDP port 67 on the lab's PC.
port_67_held() { pc ss -Huln 'sport = :67' | grep -q .; }

# Another server on the PC: holds UDP port 67 for SECONDS; prints its pid.
#   blocker="$(hold_port_67 60)"
hold_port_67() {
    # Started directly, not through pc(), so that $! is the blocker itself;
    # its output is not the caller's, which would wait for it to end.
    ip netns exec "$pc_ns" python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 67))
time.sleep(float(sys.argv[1]))' "${1:-60}" >/dev/null &
    local blocker=$!
    wait_until 5 port_67_held ||
        fail "the blocker did not take port 67"
    echo "$blocker"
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

# What the program has written, for a failure's message.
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

# Starts the program on the lab's PC, under an Xvfb of its own; prints
# "pid display window". A Windows build under Wine takes longer, and gets a
# second start on the same display (start_under_wine).
start_program() {
    local program_pid display="" window seconds=10
    [[ "${BST_EXECUTABLE:-}" != *.exe ]] || seconds=40
    launch_and_wait() {
        read -r program_pid display < <("$root/tools/lab" app "$LAB_ID" ${display:+"$display"})
        window="$(wait_window "$main_window_title" "$seconds")" || { program_said; return 1; }
    }
    # shellcheck disable=SC2317 # called by start_under_wine
    end_first_start() {
        kill "$program_pid" 2>/dev/null || true
        "$root/tools/lab" wineserver-kill "$LAB_ID"
    }
    if [ "$seconds" -eq 10 ]; then
        launch_and_wait || fail "the window did not appear within 10 s"
    else
        start_under_wine launch_and_wait end_first_start ||
            fail "the window did not appear within 40 s, after a second start"
    fi
    echo "$program_pid $display $window"
}

# At 200 % (QT_SCALE_FACTOR=2, or 192 DPI under Wine) the controls are
# twice as far from the corner: control_scale=2 says so.
click() {
    local x y scale="${control_scale:-1}"
    read -r x y <<<"${control[$1]}"
    xdo mousemove --window "$window" $((x * scale)) $((y * scale)) click 1
}

type_address() {
    click address
    xdo key ctrl+a type --delay 2 "$1"
}

press_start() {
    click start
    sleep 0.3
}

# Clicks the control NAME, then waits up to SECONDS for COMMAND to succeed.
# Under Wine the first click on a window just shown is now and then lost
# (about one start in ten here), so there a second click follows first.
click_until() {
    local name="$1" seconds="$2"
    shift 2
    click "$name"
    wait_until "$seconds" "$@" && return 0
    [[ "${BST_EXECUTABLE:-}" == *.exe ]] || return 1
    echo "no effect of the click on $name within $seconds s under Wine; clicking again" >&2
    click "$name"
    wait_until "$seconds" "$@"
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
    box_window="$(wait_window "$error_box_title" 5)" ||
        { program_said; fail "no error box within 5 s after: $1"; }
    focus_and_key "$box_window" key Return ||
        { program_said; fail "the error box took neither the focus nor Return within 10 s"; }
    wait_until 5 no_window "$error_box_title" ||
        { program_said; fail "the error box did not close within 5 s of OK"; }
}

expect_no_error_box() {
    ! wait_window "$error_box_title" 1 >/dev/null ||
        { program_said; fail "an error box appeared after: $1"; }
}

# The text of a message box, as the operator copies it. Under Wine a Qt
# message box copies its text on Ctrl+C; on Linux its text is selectable, and
# a triple click selects it.
question_text() {
    pc env DISPLAY="$display" timeout 10 xclip -i -selection clipboard </dev/null >/dev/null 2>&1
    if [[ "${BST_EXECUTABLE:-}" == *.exe ]]; then
        focus_and_key --sync "$1" key ctrl+c ||
            fail "the question took neither the focus nor Ctrl+C within 10 s"
    else
        wait_until 10 xdo mousemove --window "$1" 100 30 click --repeat 3 1 2>/dev/null ||
            fail "the question took no click within 10 s"
        xdo key ctrl+c
    fi
    sleep 0.5
    pc env DISPLAY="$display" timeout 10 xclip -o -selection clipboard | tr -d '\r'
}

# The question the tool asks before it answers on a network with a router
# appears within 5 s after WHAT; prints its window. It must name each of the
# TEXTS (a router, the address its computers would get), which tells it from
# an error box of the same title. Its text is left in $work/question.
#   question="$(expect_question_naming WHAT TEXT...)" || exit 1
expect_question_naming() {
    local what="$1" question text named
    shift
    question="$(wait_window "$error_box_title" 5)" ||
        { program_said; fail "no question within 5 s after: $what"; }
    text="$(question_text "$question")"
    printf '%s\n' "$text" >"$work/question"
    echo "the question said:" >&2
    # shellcheck disable=SC2001 # the same indent as every other quote of the program
    sed 's/^/  /' <<<"$text" >&2
    for named in "$@"; do
        [[ "$text" == *"$named"* ]] || fail "the question after $what does not name $named"
    done
    echo "$question"
}

# Escape answers "Don't answer".
answer_no() {
    focus_and_key "$1" key Escape || fail "the question took neither the focus nor Escape within 10 s"
    wait_until 5 no_window "$error_box_title" || fail "the question did not close within 5 s of Escape"
}

# Alt+A presses "Answer on this network", the button's mnemonic.
answer_yes() {
    focus_and_key "$1" key alt+a || fail "the question took neither the focus nor Alt+A within 10 s"
    wait_until 5 no_window "$error_box_title" || fail "the question did not close within 5 s of Alt+A"
}

# One request from the box as raw frames; the reply is checked on the wire.
expect_reply() {
    box "$tools/wirebox.py" "$@" || fail "the reply on the wire was not as expected"
}

# The Windows build, unpacked from its portable zip, runs under Wine on the
# lab's PC.
unpack_windows_program() {
    [ -f "${BST_WINDOWS_ZIP:-}" ] || fail "BST_WINDOWS_ZIP names no portable zip (scripts/windows sets it)"
    unzip -q "$BST_WINDOWS_ZIP" -d "$work/windows"
    BST_EXECUTABLE="$(ls "$work"/windows/*/bootp-server-tool.exe)"
    export BST_EXECUTABLE
}

# The log's lines as an operator copies them: a click in the log, Ctrl+A,
# Ctrl+C. The clipboard is emptied first, so a copy that did not happen (an
# empty log, a click Wine lost) reads as no lines rather than old ones.
log_lines() {
    pc env DISPLAY="$display" timeout 10 xclip -i -selection clipboard </dev/null >/dev/null 2>&1
    click log
    xdo key ctrl+a ctrl+c
    sleep 0.2
    # awk ends the last line, which the copy leaves open.
    pc env DISPLAY="$display" timeout 10 xclip -o -selection clipboard 2>/dev/null | tr -d '\r' | awk 1
}

# The log has a line that matches the extended pattern, whole.
log_has() { log_lines | grep -Eqx "$1"; }

# Waits up to SECONDS for a line of the log that matches PATTERN.
expect_log_line() {
    wait_until "$1" log_has "$2" || {
        echo "the log:" >&2
        log_lines | sed 's/^/  /' >&2
        program_said
        fail "no line \"$2\" in the log within $1 s"
    }
}

# Records what the PC sends out of LINK from UDP port 67, as tcpdump prints
# it, into $work/out-LINK; it goes on until the PC side ends.
capture_out() {
    local link="$1"
    ip netns exec "$pc_ns" tcpdump -Q out -i "$link" -nn -l -Z root 'udp src port 67' \
        >"$work/out-$link" 2>"$work/out-$link.err" &
    wait_until 5 grep -qs '^listening on' "$work/out-$link.err" ||
        fail "tcpdump did not capture on $link within 5 s: $(cat "$work/out-$link.err")"
}

# What left LINK from port 67 so far, one datagram a line: "SOURCE > DESTINATION".
left_from_67() {
    sed -n 's/^[0-9:.]* IP \([0-9.]*\)\.67 > \([0-9.]*\)\.[0-9]*: .*/\1 > \2/p' "$work/out-$1"
}

# The texts the status line showed, oldest first, as every start of the
# program in this session logged them (Wine ends its lines with CR LF).
status_lines() {
    [ ! -e "$work/program.log" ] || sed -n 's/\r$//; s/^bst\.status: //p' "$work/program.log"
}

# The first text after SEEN texts that matches the extended PATTERN whole,
# as "NUMBER:TEXT".
status_after() {
    status_lines | tail -n +$(($1 + 1)) | grep -Exn -m 1 -- "$2"
}

# Waits up to SECONDS for a text of the status line that matches PATTERN
# whole, shown after the one the last expect_status found, and prints it.
# Texts come and go within a second: every one shown counts, not just the
# one there now.
expect_status() {
    local seconds="$1" pattern="$2" seen found
    seen="$(cat "$work/status-seen")"
    seen="${seen:-0}"
    if ! wait_until "$seconds" status_after "$seen" "$pattern" >/dev/null; then
        echo "the status line showed (the texts after the first $seen were looked at):" >&2
        status_lines | sed 's/^/  /' >&2
        touch "$work/status-told"
        program_said
        fail "no status \"$pattern\" within $seconds s"
    fi
    found="$(status_after "$seen" "$pattern")"
    echo $((seen + ${found%%:*})) >"$work/status-seen"
    echo "the status line: ${found#*:}"
}
