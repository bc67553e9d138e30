#!/usr/bin/env bash
# Runs a program of the Windows build under Wine, as ctest and GoogleTest's discovery start them
# (the build's CMAKE_CROSSCOMPILING_EMULATOR).
#   wine-run.sh DLL_DIRS FONT_DIR PROGRAM ARGS...
# DLL_DIRS (Unix paths, ':' between them: Qt's DLLs, the mingw-w64 runtime) go on the program's
# PATH. Wine hands no QT_* variable on to a Windows program, so each goes as KELVORNIS_WINE_QT_*,
# which the test programs' main takes back (tests/support/qt_test_main.cpp); FONT_DIR is the
# offscreen platform's fonts folder (QT_QPA_FONTDIR) unless one is set.
set -uo pipefail
dllDirs=$1
fontDir=$2
shift 2
windowsPath=""
IFS=':' read -r -a dirs <<<"$dllDirs"
for dir in "${dirs[@]}"; do
    [[ -n $dir ]] && windowsPath+="${windowsPath:+;}Z:${dir//\//\\}"
done
export WINEPATH="$windowsPath${WINEPATH:+;$WINEPATH}"
[[ -n ${QT_QPA_FONTDIR:-} || -z $fontDir ]] || export QT_QPA_FONTDIR=$fontDir
while IFS='=' read -r -d '' name value; do
    [[ $name == QT_* ]] && export "KELVORNIS_WINE_$name=$value"
done < <(env -0)
exec wine "$@"
