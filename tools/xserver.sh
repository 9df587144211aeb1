# shellcheck shell=bash
# Sourced where a run starts an X server of its own (the labs, the tests
# that drive a real window, the Wine tests).
#
#   start_own_xvfb FOLDER GEOMETRY [PREFIX...]
#
# starts Xvfb with a display number no other run on this machine holds, as
# PREFIX Xvfb ... (PREFIX: ip netns exec NS, say), and sets xvfb (its pid)
# and display (":N"); it fails, saying why, when none starts within its
# bounds. Its log (FOLDER/xvfb-N.log) and its compiled keymaps (FOLDER/xkb)
# stay in FOLDER.
#
# Why not -displayfd: inside a network namespace the abstract socket of
# display 0 is always free, so every lab got :0, and -displayfd takes no
# lock file; the labs shared /tmp/.X11-unix/X0 and the keymap Xvfb compiles
# to /var/lib/xkb/server-0.xkm. Xvfb given a number takes its lock file
# (/tmp/.XN-lock) atomically, and refuses to start on a number whose lock is
# held: trying numbers until one starts is the pick.

xvfb_first_display=100
xvfb_last_display=999

start_own_xvfb() {
    local folder="$1" geometry="$2" number tries=0 started log
    shift 2
    mkdir -p "$folder/xkb"
    local prefix=("$@")
    # xkbcomp writes where Xvfb tells it, /var/lib/xkb; in a mount
    # namespace of the server's own, that is FOLDER/xkb.
    if [ "$(id -u)" -eq 0 ] && [ -d /var/lib/xkb ]; then
        # shellcheck disable=SC2016 # expanded by that shell
        prefix+=(unshare --mount -- sh -c 'mount --bind "$0" /var/lib/xkb && exec "$@"' "$folder/xkb")
    fi
    local span=$((xvfb_last_display - xvfb_first_display + 1))
    number=$((xvfb_first_display + (RANDOM * 32768 + RANDOM + $$) % span))
    while [ $tries -lt 40 ]; do
        tries=$((tries + 1))
        number=$((xvfb_first_display + (number - xvfb_first_display + 1) % span))
        # A socket without a lock is another run's Xvfb started with -displayfd.
        [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
        log="$folder/xvfb-$number.log"
        "${prefix[@]}" Xvfb ":$number" -screen 0 "$geometry" -nolisten tcp -noreset >"$log" 2>&1 &
        xvfb=$!
        started="$(xvfb_ready "$number" "$xvfb" 30)"
        case "$started" in
        yes)
            # shellcheck disable=SC2034 # the caller's
            display=":$number"
            return 0
            ;;
        ended)
            # Another run took the number between the look and the start.
            grep -q 'Server is already active' "$log" && continue
            echo "Xvfb :$number ended as it started; it said:" >&2
            ;;
        *)
            kill "$xvfb" 2>/dev/null
            echo "Xvfb :$number did not answer within 30 s; it said:" >&2
            ;;
        esac
        tail -n 20 "$log" >&2
        return 1
    done
    echo "Xvfb found no free display number in 40 tries, between :$xvfb_first_display" \
        "and :$xvfb_last_display" >&2
    return 1
}

# Prints yes once Xvfb PID holds the lock of display NUMBER and answers
# there, ended when it ended first, late when neither came within SECONDS.
xvfb_ready() {
    local number="$1" pid="$2" deadline=$((SECONDS + $3)) holder
    while [ $SECONDS -lt $deadline ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo ended
            return
        fi
        holder="$({ tr -d ' ' <"/tmp/.X$number-lock"; } 2>/dev/null || true)"
        # The file socket answers from any network namespace.
        if [ "$holder" = "$pid" ] && DISPLAY=":$number" timeout 5 xdotool getdisplaygeometry \
            >/dev/null 2>&1; then
            echo yes
            return
        fi
        sleep 0.05
    done
    echo late
}
