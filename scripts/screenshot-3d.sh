#!/usr/bin/env bash
# Renews docs/screenshot-3d.png: the window on a STEP file with a record's line selected and the 3D
# view beside it (`kelvornis FILE --goto N --3d`), on a virtual X server (Xvfb) with Mesa's
# software OpenGL, taken with ImageMagick's `import`. Needs: xvfb, libgl1-mesa-dri, imagemagick
# (scripts/install-deps.sh screenshot).
# Usage: scripts/screenshot-3d.sh [BUILD_DIR] [STEP_FILE] [RECORD]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
file=${2:-$root/examples/block.stp}
record=${3:-218}
out=$root/docs/screenshot-3d.png

for tool in Xvfb import; do
    command -v "$tool" >/dev/null || { echo "screenshot-3d.sh: $tool is missing" >&2; exit 1; }
done
[ -f "$file" ] || { echo "screenshot-3d.sh: no such file: $file" >&2; exit 1; }
cmake --build "$build" --target kelvornis >/dev/null

display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
xvfb_pid=
app_pid=
home=$(mktemp -d)
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

Xvfb ":$display" -screen 0 1600x1000x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done

# A home of its own: no remembered place or size of the window.
HOME="$home" XDG_CONFIG_HOME="$home" DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
    "$build/app/kelvornis" "$file" --goto "$record" --3d >/dev/null 2>&1 &
app_pid=$!
sleep 4
kill -0 "$app_pid" 2>/dev/null || { echo "screenshot-3d.sh: the window did not start" >&2; exit 1; }

mkdir -p "$(dirname "$out")"
# The window stands at 776, 429 in 682 x 515 pixels, the view's dock 568 pixels left of it; no
# window manager runs, so neither has a frame.
import -display ":$display" -window root -crop 1250x515+208+429 +repage "$out"
echo "wrote $out"
