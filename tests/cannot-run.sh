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
    # unshare runs the script in this very process: the mark says, inside,
    # that the namespace was made for this process and nothing else.
    export BST_OWN_NETWORK_OF=$$
    exec unshare --net "$0" --inside "$@"
}

# Ends every process of this shell's network namespace but the shell
# itself, where that namespace is the test's own (unshare made it for this
# shell): SIGTERM, and SIGKILL to what is still there after SECONDS. Says on
# stderr what it had to kill, and fails then.
#   end_rest_of_own_network SECONDS
end_rest_of_own_network() {
    local seconds="$1" pids=() killed=0
    # Outside a namespace made for this shell by run_in_own_network (its
    # parent's, the machine's, say) the rest is everyone's: nothing is ended
    # there.
    if [ "${BST_OWN_NETWORK_OF:-}" != "$$" ] || ! [ -e "/proc/$PPID/ns/net" ] ||
        [ "/proc/$PPID/ns/net" -ef /proc/$$/ns/net ]; then
        echo "end_rest_of_own_network: this shell's network namespace is its parent's; nothing ended" >&2
        return 1
    fi
    rest_of_own_network
    [ ${#pids[@]} -gt 0 ] || return 0
    kill -TERM "${pids[@]}" 2>/dev/null || true
    local deadline=$((SECONDS + seconds))
    while rest_of_own_network && [ ${#pids[@]} -gt 0 ]; do
        if [ $SECONDS -ge $deadline ]; then
            [ $killed -eq 0 ] || {
                echo "still there 5 s after SIGKILL: ${pids[*]}" >&2
                return 1
            }
            echo "SIGKILL to what outlived SIGTERM by $seconds s:$(
                for pid in "${pids[@]}"; do printf ' %s (%s)' "$(cat "/proc/$pid/comm" 2>/dev/null)" "$pid"; done
            )" >&2
            kill -KILL "${pids[@]}" 2>/dev/null || true
            killed=1
            deadline=$((SECONDS + 5))
        fi
        sleep 0.1
    done
    return $killed
}

# Sets pids to the processes of this shell's network namespace but the
# shell. test -ef compares the namespaces' inodes and runs no command, so
# nothing of the look itself is found.
rest_of_own_network() {
    local process
    pids=()
    for process in /proc/[0-9]*; do
        [ "${process#/proc/}" != $$ ] && [ "$process/ns/net" -ef /proc/$$/ns/net ] &&
            pids+=("${process#/proc/}")
    done
    return 0
}
