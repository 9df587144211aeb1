# shellcheck shell=bash
# Sourced by bench/run and bench/wine-speed: where the measured processes
# run. By default the script pins itself to one core, and so everything it
# starts from then on: the responder, its X server or wineserver, and the
# load generator. With the two ends of a ping-pong free to run on different
# cores, a figure swung threefold from one minute to the next; on one core
# it is steady (bench/README.md).
# The scripts take --spread (placement=spread: the scheduler's, as before)
# and --core N (core=N; by default the idlest over a second).

placement=pinned
core=""
# What this script may run on before it pins itself: where the work that
# must not share the core goes (the busy core beside a burst).
all_cores="$(taskset -pc $$ | sed 's/.*: //')"

# The core whose idle share was highest over a second, core 0 aside (it
# takes most of the machine's interrupts), among those this script may use.
idlest_core() {
    local allowed
    allowed="$(taskset -c -p $$ | sed 's/.*: //' | tr ',' '\n' |
        awk -F- '{ for (i = $1; i <= ($2 == "" ? $1 : $2); ++i) print i }' | tr '\n' ' ')"
    { cat /proc/stat; sleep 1; cat /proc/stat; } | awk -v allowed=" $allowed" '
        /^cpu[0-9]+ / {
            n = substr($1, 4)
            if (index(allowed, " " n " ") == 0) next
            idle = $5 + $6; total = 0
            for (i = 2; i <= NF; ++i) total += $i
            if (!(n in total0)) { idle0[n] = idle; total0[n] = total; next }
            share = (total > total0[n]) ? (idle - idle0[n]) / (total - total0[n]) : 0
            if (best == "" || (n != 0 && (best == 0 || share > bestShare))) { best = n; bestShare = share }
        }
        END { print best == "" ? 0 : best }'
}

# Pins this shell, and so what it starts from now on, unless --spread.
pin_here() {
    [ "$placement" = pinned ] || return 0
    [ -n "$core" ] || core="$(idlest_core)"
    taskset -p -c "$core" $$ >/dev/null || { echo "cannot pin to core $core" >&2; exit 1; }
}

# What the placement was, for a report's heading.
placement_said() {
    if [ "$placement" = pinned ]; then
        echo "pinned to core $core: the responder, its X server (and wineserver), the load generator"
    else
        echo "spread: placed by the scheduler"
    fi
}

# Runs a command on every core this script could use before it pinned itself.
unpinned() { taskset -c "$all_cores" "$@"; }
