#!/usr/bin/env bash
# scripts/compare-windows.sh tells a failure of Wine from a difference of the program: a stand-in
# for wine runs the Linux kelvornis-cli itself, failing or changing its output as each case asks.
#
#   compare_windows_test.sh SOURCE_DIR LINUX_CLI
set -uo pipefail
source=$1
cli=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp "$source/examples/block.stp" "$work/corpus/"

# The stand-in: "wine EXE ARGS..." runs the Linux tool with ARGS; "wine cmd ..." stands for Wine
# starting anything at all. MODE says how it misbehaves; odd calls count per run in $work/calls.
cat >"$work/wine" <<'WINE'
#!/usr/bin/env bash
calls=$(($(cat "$FAKE_WORK/calls" 2>/dev/null || echo 0) + 1))
echo "$calls" >"$FAKE_WORK/calls"
odd=$((calls % 2))
if [[ $1 == cmd ]]; then
    [[ $FAKE_MODE == broken ]] && exit 1
    exit 0
fi
shift
case $FAKE_MODE in
    same) exec "$FAKE_CLI" "$@" ;;
    silent-odd) ((odd)) && exit 1 ;;
    client-error-odd)
        if ((odd)); then
            echo "wine client error:0: recvmsg: Connection reset by peer" >&2
            exit 1
        fi
        ;;
    loader-odd)
        if ((odd)); then
            echo 'wine: could not load kernel32.dll, status c0000135' >&2
            exit 53
        fi
        ;;
    silent-always | broken) exit 1 ;;
    extra-byte) "$FAKE_CLI" "$@"; code=$?; printf x; exit $code ;;
esac
exec "$FAKE_CLI" "$@"
WINE
chmod +x "$work/wine"

# MODE  exit code  a line the report must hold  a text it must not hold
cases=(
    "same|0|44 of 44 comparisons identical|RETRIED"
    "silent-odd|0|44 runs retried after Wine failed to start them|DIFFERS"
    "client-error-odd|0|WINE RETRIED: block.stp check: wine exited 1 (wine client error|DIFFERS"
    "silent-always|1|DIFFERS: block.stp stats: stdout exit code 0 vs 1|WINE FAILED"
    "loader-odd|0|WINE RETRIED: block.stp check: wine exited 53 (wine: could not load|DIFFERS"
    "broken|3|WINE FAILED: block.stp stats: wine exited 1 3 times and cannot start cmd|DIFFERS"
    "extra-byte|1|DIFFERS: block.stp list: stdout|RETRIED"
)
failed=0
for c in "${cases[@]}"; do
    IFS='|' read -r mode code want unwanted <<<"$c"
    rm -f "$work/calls"
    got=0
    FAKE_WORK=$work FAKE_CLI=$cli FAKE_MODE=$mode WINE=$work/wine JOBS=1 \
        bash "$source/scripts/compare-windows.sh" "$cli" /nonexistent/kelvornis-cli.exe \
        "$work/corpus" >"$work/out" 2>&1 || got=$?
    problem=""
    [[ $got == "$code" ]] || problem="exit code $got, wanted $code"
    grep -qF -- "$want" "$work/out" || problem+="${problem:+; }no line with '$want'"
    ! grep -qF -- "$unwanted" "$work/out" || problem+="${problem:+; }'$unwanted' said"
    if [[ -n $problem ]]; then
        echo "FAILED: $mode: $problem"
        head -20 "$work/out"
        failed=1
    else
        echo "ok: $mode"
    fi
done
exit $failed
