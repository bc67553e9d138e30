#!/usr/bin/env bash
# Runs a program of the Windows build under Wine, as ctest and GoogleTest's discovery start them
# (the build's CMAKE_CROSSCOMPILING_EMULATOR).
#   wine-run.sh DLL_DIRS FONT_DIR PROGRAM ARGS...
# DLL_DIRS (Unix paths, ':' between them: Qt's DLLs, the mingw-w64 runtime; "-" for none) go on
# the program's PATH. Wine hands no QT_* variable on to a Windows program, so each goes as
# KELVORNIS_WINE_QT_*, which the test programs' main takes back (tests/support/qt_test_main.cpp);
# FONT_DIR is the offscreen platform's fonts folder (QT_QPA_FONTDIR) unless one is set.
#
# A run that Wine never started (the server went away under it, the prefix was being made) ends
# at once with exit 1 and nothing written, where a test program always writes; such a run is
# started again, up to WINE_TRIES times (default 3), and said on standard error.
set -uo pipefail
dllDirs=${1#-}
fontDir=$2
shift 2
windowsPath=""
IFS=':' read -r -a dirs <<<"$dllDirs"
for dir in "${dirs[@]}"; do
    [[ -n $dir ]] && windowsPath+="${windowsPath:+;}Z:${dir//\//\\}"
done
[[ -z $windowsPath ]] || export WINEPATH="$windowsPath${WINEPATH:+;$WINEPATH}"
[[ -n ${QT_QPA_FONTDIR:-} || -z $fontDir ]] || export QT_QPA_FONTDIR=$fontDir
while IFS='=' read -r -d '' name value; do
    [[ $name == QT_* ]] && export "KELVORNIS_WINE_$name=$value"
done < <(env -0)

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
tries=${WINE_TRIES:-3}
for ((try = 1; ; try++)); do
    code=0
    wine "$@" >"$out" 2>"$err" || code=$?
    started=1
    if [[ $code != 0 ]]; then
        if [[ $code == 1 && ! -s $out && ! -s $err ]] \
            || grep -qE '^(wine client error|wine: could not|wineserver: )' "$err"; then
            started=0
        fi
    fi
    if ((started || try >= tries)); then
        cat "$out"
        cat "$err" >&2
        exit "$code"
    fi
    echo "wine-run.sh: Wine did not start $1 (exit $code$(head -c 200 "$err" | tr '\n' ' ' | sed 's/^/: /; s/: $//')); again" >&2
done
