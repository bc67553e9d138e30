#!/usr/bin/env bash
# Renews docs/screenshot.png: the window on examples/block.stp after "Auflisten" > "ADVANCED_FACE"
# and a click on the first match, shown on a virtual X server (Xvfb) and taken with ImageMagick's
# `import`. Needs: xvfb, imagemagick (scripts/install-deps.sh screenshot).
# Usage: scripts/screenshot.sh [BUILD_DIR] [STEP_FILE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
file=${2:-$root/examples/block.stp}
out=$root/docs/screenshot.png

. "$root/scripts/xvfb.sh"

require_tools screenshot.sh Xvfb import
[ -f "$file" ] || { echo "screenshot.sh: no such file: $file" >&2; exit 1; }
# The driver is the window of app/ with the listing triggered once the file is open.
driver=$build/tests/ui/kelvornis_screenshot_driver
cmake --build "$build" --target kelvornis_screenshot_driver >/dev/null

# The window stands at 776, 429 in 682 x 515 pixels: the screen must hold it.
xvfb_start

DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$driver" "$file" >/dev/null 2>&1 &
app_pid=$!
sleep 3
kill -0 "$app_pid" 2>/dev/null || { echo "screenshot.sh: the window did not start" >&2; exit 1; }

mkdir -p "$(dirname "$out")"
# No window manager runs, so the window has no frame: its client area is the picture.
import -display ":$display" -window root -crop 682x515+776+429 +repage "$out"
echo "wrote $out"
