# shellcheck shell=bash
# Sourced by the scripts that drive the real window: how its windows are
# titled and where its controls are, so that a change of the layout is made
# here once.
# shellcheck disable=SC2034 # the names are for the scripts that source this

# xdotool search patterns: the main window, and the error box, which is
# captioned with the application's title.
main_window_title='^zuk - BOOTP Server Tool$'
error_box_title='^BOOTP Server Tool$'

# The controls' centres in the window's client area, from its layout.
declare -A control=(
    [start]="56 13"
    [close]="173 13"
    [address]="213 173"
    [apply]="292 174"
    [log]="270 100"
)
