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
