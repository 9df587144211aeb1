# shellcheck shell=bash
# Sourced by scripts/run: whether the program's port opener holds the right
# to open UDP port 67, found as the window finds it, and else the command
# that grants it, word for word as the window's refusal gives it.

# Debian puts getcap and setcap in /usr/sbin (and /sbin), which a normal
# user's PATH lacks.
find_sbin_tool() {
    PATH="$PATH:/usr/sbin:/sbin" command -v "$1" || true
}

# A path as the shell reads it back unchanged, in single quotes.
shell_quoted() {
    printf "'%s'" "${1//\'/\'\\\'\'}"
}

# Whether anyone but root could replace the file: it or a folder above it
# belongs to another user, or others may write there (a sticky folder lets
# them replace only their own files).
replaceable_by_users() {
    local part owner mode
    part="$(realpath -e "$1")" || return 0
    while :; do
        read -r owner mode < <(stat -c '%u %a' "$part") || return 0
        [ "$owner" -eq 0 ] || return 0
        if ((8#$mode & 8#022)) && ! { [ -d "$part" ] && ((8#$mode & 8#1000)); }; then
            return 0
        fi
        [ "$part" != / ] || return 1
        part="$(dirname "$part")"
    done
}

# opener_has_right PROGRAM_FOLDER
# True when a port opener of the program carries the right. Else sets
# $grant to the command that gives it, which names setcap by its full path
# (root's shell from "su" keeps the user's PATH), and $setcap_missing when
# the command must install setcap first.
# shellcheck disable=SC2034 # scripts/run reads $setcap_missing
opener_has_right() {
    local name=bootp-server-tool/bootp-port-opener installed candidate chosen=""
    local getcap candidates
    installed="/usr/local/libexec/$name"
    if [ -n "${BST_PORT_OPENER:-}" ]; then
        candidates=("$BST_PORT_OPENER")
    else
        candidates=("$1/../libexec/$name" "$installed" "/usr/libexec/$name")
    fi
    getcap="$(find_sbin_tool getcap)"
    # The first that carries the right; else the first there is.
    for candidate in "${candidates[@]}"; do
        if ! candidate="$(realpath -e "$candidate" 2>/dev/null)" || [ ! -f "$candidate" ]; then
            continue
        fi
        if [ -n "$getcap" ]; then
            local caps
            caps="$("$getcap" "$candidate" 2>/dev/null || true)"
            [[ "$caps" != *cap_net_bind_service* ]] || return 0
        fi
        [ -n "$chosen" ] || chosen="$candidate"
    done
    # The build always makes one; without it the program cannot be helped here.
    [ -n "$chosen" ] || chosen="$(realpath -m "${candidates[0]}")"

    grant=""
    setcap_missing=""
    if [ ! -x /sbin/setcap ]; then
        setcap_missing=yes
        grant="apt-get install libcap2-bin && "
    fi
    if replaceable_by_users "$chosen"; then
        grant+="install -D -o root -g root -m 755 $(shell_quoted "$chosen") $(shell_quoted "$installed") && "
        grant+="/sbin/setcap cap_net_bind_service=+ep $(shell_quoted "$installed")"
    else
        grant+="/sbin/setcap cap_net_bind_service=+ep $(shell_quoted "$chosen")"
    fi
    return 1
}
