#!/usr/bin/env bash
# cmake/wine-run.sh, the Windows build's test runner, with a stand-in for wine: a run that Wine
# never started is started again, a program's own failure is not, and the program gets its
# DLL folders and Qt's variables under the names Wine lets through.
#
#   wine_run_test.sh SOURCE_DIR
set -uo pipefail
runner=$1/cmake/wine-run.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# The stand-in: FAKE_MODE says how each call goes; calls count in $work/calls.
cat >"$work/bin/wine" <<'WINE'
#!/usr/bin/env bash
calls=$(($(cat "$FAKE_WORK/calls" 2>/dev/null || echo 0) + 1))
echo "$calls" >"$FAKE_WORK/calls"
case $FAKE_MODE in
    silent-first) ((calls == 1)) && exit 1 ;;
    client-error-first)
        ((calls == 1)) && { echo "wine client error:0: recvmsg: Connection reset by peer" >&2; exit 1; } ;;
    silent-always) exit 1 ;;
    own-failure) echo "[  FAILED  ] 1 test" ; exit 1 ;;
esac
echo "ran $* WINEPATH=${WINEPATH:-} QPA=${KELVORNIS_WINE_QT_QPA_PLATFORM:-} FONTS=${KELVORNIS_WINE_QT_QPA_FONTDIR:-}"
exit 0
WINE
chmod +x "$work/bin/wine"

# MODE  exit code  calls  what standard output must hold
cases=(
    "ok|0|1|ran test.exe --x WINEPATH=Z:\\q\\bin;Z:\\rt QPA=offscreen FONTS=/fonts"
    "silent-first|0|2|ran test.exe --x"
    "client-error-first|0|2|ran test.exe --x"
    "silent-always|1|3|"
    "own-failure|1|1|[  FAILED  ] 1 test"
)
failed=0
for c in "${cases[@]}"; do
    IFS='|' read -r mode code calls want <<<"$c"
    rm -f "$work/calls"
    got=0
    PATH=$work/bin:$PATH FAKE_WORK=$work FAKE_MODE=$mode QT_QPA_PLATFORM=offscreen \
        bash "$runner" /q/bin:/rt /fonts test.exe --x >"$work/out" 2>"$work/err" || got=$?
    problem=""
    [[ $got == "$code" ]] || problem="exit code $got, wanted $code"
    [[ $(cat "$work/calls") == "$calls" ]] || problem+="${problem:+; }$(cat "$work/calls") calls, wanted $calls"
    [[ -z $want ]] || grep -qF -- "$want" "$work/out" || problem+="${problem:+; }no '$want'"
    if [[ -n $problem ]]; then
        echo "FAILED: $mode: $problem"
        cat "$work/out" "$work/err"
        failed=1
    else
        echo "ok: $mode"
    fi
done
exit $failed
