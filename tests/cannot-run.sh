# shellcheck shell=bash
# Sourced by the tests that need root or network namespaces. A test that
# cannot run here is skipped (77), except under CI, where nothing may be
# skipped and it fails.
cannot_run() {
    if [ "${CI:-}" = true ]; then
        echo "FAIL: $*" >&2
        exit 1
    fi
    echo "SKIP: $*" >&2
    exit 77
}

need_root() {
    [ "$(id -u)" -eq 0 ] || cannot_run "$* needs root"
}

# Prints the command that makes a network namespace for a test: as root
# unshare's own, otherwise inside a user namespace of the test's own. When
# this machine allows neither, the test cannot run (WHY says what for).
#   words="$(own_network_command "to test ...")" || exit
#   read -r -a isolate <<<"$words"
own_network_command() {
    local isolate=(unshare --net)
    [ "$(id -u)" -eq 0 ] || isolate=(unshare --user --map-root-user --net)
    "${isolate[@]}" true 2>/dev/null ||
        cannot_run "cannot create a network namespace (${isolate[*]}); run as root $1"
    echo "${isolate[*]}"
}

# Runs the calling script again, as root, in a network namespace of its own
# (only loopback, down until the script sets it up); there the script goes
# on, with --inside as its first argument. WHAT says what needs root.
#   [ "${1:-}" = --inside ] || run_in_own_network WHAT ARGUMENTS...
run_in_own_network() {
    local what="$1"
    shift
    need_root "$what"
    exec unshare --net "$0" --inside "$@"
}

# Ends every process of this shell's network namespace (one of the test's
# own, run_in_own_network's) but the shell itself: SIGTERM, and SIGKILL to
# what is still there after SECONDS. Says on stderr what it had to kill, and
# fails then.
#   end_rest_of_own_network SECONDS
end_rest_of_own_network() {
    local seconds="$1" deadline signal=TERM pids
    # The namespace is the test's own when unshare made it for this shell
    # (run_in_own_network), so the parent is outside; in its parent's
    # namespace, the machine's own say, the rest is everyone's.
    if ! [ -e "/proc/$PPID/ns/net" ] || [ "/proc/$PPID/ns/net" -ef /proc/$$/ns/net ]; then
        echo "end_rest_of_own_network: this shell's network namespace is its parent's; nothing ended" >&2
        return 1
    fi
    deadline=$((SECONDS + seconds))
    while :; do
        pids=()
        local process
        # test -ef compares the namespaces' inodes; no command runs, so
        # nothing of the look itself is found.
        for process in /proc/[0-9]*; do
            [ "${process#/proc/}" != $$ ] && [ "$process/ns/net" -ef /proc/$$/ns/net ] &&
                pids+=("${process#/proc/}")
        done
        [ ${#pids[@]} -gt 0 ] || { [ $signal = TERM ] || return 1; return 0; }
        if [ $signal = TERM ] && [ $SECONDS -ge "$deadline" ]; then
            signal=KILL
            deadline=$((SECONDS + 5))
            echo "SIGKILL to what outlived SIGTERM by $seconds s: $(
                for pid in "${pids[@]}"; do echo -n "$(cat "/proc/$pid/comm" 2>/dev/null) ($pid) "; done
            )" >&2
        elif [ $signal = KILL ] && [ $SECONDS -ge "$deadline" ]; then
            echo "still there 5 s after SIGKILL: ${pids[*]}" >&2
            return 1
        fi
        kill -"$signal" "${pids[@]}" 2>/dev/null || true
        sleep 0.1
    done
}
