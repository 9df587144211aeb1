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
