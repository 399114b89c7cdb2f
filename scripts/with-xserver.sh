#!/usr/bin/env bash
# scripts/with-xserver.sh COMMAND [ARGS...]
# Runs COMMAND on a private X server (Xvfb) with a small window manager
# (openbox), as a user's desktop would show the program: maximizing, window
# frames and screen sizes are the window manager's, which Qt's offscreen
# platform never exercises. The screen is 1366 x 768 unless XSERVER_SCREEN
# says otherwise (WIDTHxHEIGHTxDEPTH). Both servers end with the command;
# its exit status is the script's.
set -euo pipefail
if [ $# -eq 0 ]; then
    echo "usage: scripts/with-xserver.sh COMMAND [ARGS...]" >&2
    exit 2
fi
for tool in Xvfb openbox; do
    if ! command -v "$tool" > /dev/null; then
        echo "with-xserver: $tool is missing (scripts/setup-deps.sh installs it)" >&2
        exit 2
    fi
done
screen="${XSERVER_SCREEN:-1366x768x24}"
work="$(mktemp -d)"
xvfb_pid=""
wm_pid=""
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2> /dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display itself and writes its number to the pipe,
# so runs in parallel never fight over one.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 "$screen" -nolisten tcp -noreset \
    > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
if ! read -r -t 60 -u "$displayfd" display || [ -z "$display" ]; then
    echo "with-xserver: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 2
fi
exec {displayfd}>&-
export DISPLAY=":$display"

# The window manager owns maximizing and frames; the command starts once it
# has taken the screen (it then names itself on the root window).
HOME="$work" openbox --sm-disable > "$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 1 200); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id'; then
        break
    fi
    sleep 0.1
done

export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit "$status"
