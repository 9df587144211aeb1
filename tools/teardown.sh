# shellcheck shell=bash
# Sourced by the labs' teardowns (tools/lab down, end_pc_side in
# tools/operator.sh). What still runs in a lab is found by its network
# namespace, never by a name, so another run's processes are left alone.

# "NAME (PID)" for each process given that is still there.
processes_named() {
    local pid name named=()
    for pid in "$@"; do
        name="$(cat "/proc/$pid/comm" 2>/dev/null)" && named+=("$name ($pid)")
    done
    echo "${named[*]}"
}

# Ends what still runs in the network namespace NS: SIGTERM, and SIGKILL to
# what is still there after SECONDS. Says on stderr, as WHO, what it ended
# and what it had to kill. Fails when something outlived SIGTERM, since that
# is a process a run would have left behind.
#   end_in_namespace WHO NS SECONDS
end_in_namespace() {
    local who="$1" ns="$2" seconds="$3" pids deadline
    [ -n "$ns" ] && [ -e "/run/netns/$ns" ] || return 0
    # shellcheck disable=SC2207 # pids are words
    pids=($(ip netns pids "$ns" 2>/dev/null | grep -vx "$$" || true))
    [ ${#pids[@]} -gt 0 ] || return 0
    echo "$who: SIGTERM to what still ran in $ns: $(processes_named "${pids[@]}")" >&2
    kill -TERM "${pids[@]}" 2>/dev/null || true
    deadline=$((SECONDS + seconds))
    while :; do
        # shellcheck disable=SC2207
        pids=($(ip netns pids "$ns" 2>/dev/null || true))
        [ ${#pids[@]} -gt 0 ] || return 0
        [ $SECONDS -lt "$deadline" ] || break
        sleep 0.1
    done
    echo "$who: SIGKILL to what outlived SIGTERM by $seconds s in $ns: $(processes_named "${pids[@]}")" >&2
    kill -KILL "${pids[@]}" 2>/dev/null || true
    deadline=$((SECONDS + 5))
    while [ $SECONDS -lt $deadline ]; do
        # shellcheck disable=SC2207
        pids=($(ip netns pids "$ns" 2>/dev/null || true))
        [ ${#pids[@]} -gt 0 ] || return 1
        sleep 0.1
    done
    echo "$who: still in $ns 5 s after SIGKILL: $(processes_named "${pids[@]}")" >&2
    return 1
}
