#!/usr/bin/env bash
# Pictures of the Windows window, run from its unpacked ZIP under Wine on a virtual X server
# (Xvfb): docs/screenshot-windows.png (examples/block.stp after "Auflisten" > "ADVANCED_FACE" and
# a click on the first match), and beside it -start.png (the window on its own) and -open.png (the
# "Öffnen" dialog). Needs the Windows build with its ZIP (scripts/windows.sh), xvfb, imagemagick,
# x11-utils and xdotool.
# Usage: scripts/screenshot-windows.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-win}
outDir=${2:-$root/docs}
export WINEDEBUG=${WINEDEBUG:--all}

. "$root/scripts/xvfb.sh"
require_tools screenshot-windows.sh Xvfb import xwininfo xdotool wine wineserver

zip=$(ls "$build"/kelvornis-[0-9]*-windows-x86_64.zip)
work=$(mktemp -d)
export WINEPREFIX=$work/wine
xvfb_after() {
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
unzip -q "$zip" -d "$work"
folder=$work/$(basename "$zip" .zip)
cp "$root/examples/block.stp" "$work/block.stp"

# Wine's first start makes the desktop its windows live on: on the display, so after it.
xvfb_start
export DISPLAY=":$display"
mkdir -p "$WINEPREFIX"
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true

# shot NAME PROGRAM ARGS...: starts PROGRAM, waits for its window, runs $after, takes the window
# into $outDir/NAME and moves PROGRAM's windows off the screen (ending a program under Wine ends
# its desktop too, and the next program finds none); Wine's programs end with the script.
after=:
shot() {
    local name=$1
    shift
    cd "$work"
    wine "$@" >"$work/$name.log" 2>&1 &
    cd "$root"
    local window=""
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name '^Kelvornis|block\.stp' 2>/dev/null \
                 | grep -vxF -f "$work/shown" | head -1) || true
        [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || { echo "screenshot-windows.sh: no window for $name" >&2; cat "$work/$name.log" >&2; xwininfo -root -tree | grep -v "has no name" >&2; exit 1; }
    sleep 2
    $after "$window"
    sleep 1
    # No window manager runs, so the window has no frame: the topmost window is the picture.
    local top
    top=$(xdotool search --onlyvisible --name '.' 2>/dev/null | tail -1)
    import -display "$DISPLAY" -window "$top" "$outDir/$name"
    echo "wrote $outDir/$name"
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        xdotool windowmove "$w" 3000 3000
        echo "$w" >>"$work/shown"
    done
}

mkdir -p "$outDir"
touch "$work/shown"
shot screenshot-windows-start.png "$folder/kelvornis.exe"
# As a user does: "Auflisten" > "ADVANCED_FACE" from the keyboard, then a click on the first match.
listAndClick() {
    xdotool windowfocus --sync "$1" key --clearmodifiers alt+a
    sleep 0.5
    xdotool key --clearmodifiers Return
    sleep 1.5
    xdotool mousemove --window "$1" 320 33 click 1
}
after=listAndClick
shot screenshot-windows.png "$folder/kelvornis.exe" 'block.stp'
openDialog() { xdotool windowfocus --sync "$1" key --clearmodifiers ctrl+o; }
after=openDialog
shot screenshot-windows-open.png "$folder/kelvornis.exe" 'block.stp'
