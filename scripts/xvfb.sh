# Sourced by the screenshot scripts: the tools they need and a virtual X server of their own.
#
#   require_tools NAME TOOL...   fails with "NAME: TOOL is missing" unless every TOOL is found
#   xvfb_start                   starts Xvfb on a free display, 1600 x 1000 pixels at 96 dpi, waits
#                                for its socket and sets display and xvfb_pid
#
# On exit the program in app_pid (when set) and the server are ended, then xvfb_after runs (a
# script defines it for cleaning up what it made itself).

xvfb_pid=
app_pid=
xvfb_after() { :; }
xvfb_cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    xvfb_after
}
trap xvfb_cleanup EXIT

require_tools() {
    local name=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$name: $tool is missing" >&2; exit 1; }
    done
}

xvfb_start() {
    display=99
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    Xvfb ":$display" -screen 0 1600x1000x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$display" ] && break
        sleep 0.1
    done
}
