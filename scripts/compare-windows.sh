#!/usr/bin/env bash
# Runs kelvornis-cli of the Linux build and kelvornis-cli.exe of the Windows build (under Wine)
# on every STEP file of a directory, for each command below, and compares standard output,
# standard error and exit code byte for byte. Prints one line per difference and a summary;
# exits 1 when anything differs.
#
#   scripts/compare-windows.sh LINUX_CLI WINDOWS_EXE CORPUS_DIR
#
# Wine should already run (a persistent wineserver) so that its first start does not count.
set -uo pipefail

if [[ $# -ne 3 ]]; then
    echo "usage: $0 LINUX_CLI WINDOWS_EXE CORPUS_DIR" >&2
    exit 2
fi
linux=$1
windows=$2
corpus=$3
wine=${WINE:-wine}
export WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

compared=0
differing=0

# compare NAME ARGS...: one comparison.
compare() {
    local name=$1
    shift
    local lcode=0 wcode=0
    "$linux" "$@" >"$work/l.out" 2>"$work/l.err" </dev/null || lcode=$?
    "$wine" "$windows" "$@" >"$work/w.out" 2>"$work/w.err" </dev/null || wcode=$?
    compared=$((compared + 1))
    local what=()
    cmp -s "$work/l.out" "$work/w.out" || what+=("stdout")
    cmp -s "$work/l.err" "$work/w.err" || what+=("stderr")
    [[ $lcode == "$wcode" ]] || what+=("exit code $lcode vs $wcode")
    if ((${#what[@]} > 0)); then
        differing=$((differing + 1))
        echo "DIFFERS: $name: ${what[*]}"
        if [[ -n ${VERBOSE:-} ]]; then
            diff <(od -c "$work/l.out") <(od -c "$work/w.out") | head -20
            diff "$work/l.err" "$work/w.err" | head -10
        fi
    fi
}

shopt -s nullglob
files=("$corpus"/*.stp "$corpus"/*.step "$corpus"/*.ifc "$corpus"/*.stp.gz)
if ((${#files[@]} == 0)); then
    echo "no STEP files in $corpus" >&2
    exit 2
fi
for file in "${files[@]}"; do
    base=$(basename "$file")
    # Three instance numbers the file defines: the first, one from the middle, the last.
    mapfile -t numbers < <(grep -aoE '^#[0-9]+' "$file" | sed 's/#//' | awk '{a[NR]=$0} END {if (NR) print a[1]; if (NR > 2) print a[int(NR/2)]; if (NR > 1) print a[NR]}')
    compare "$base check" check "$file"
    compare "$base check --json" check --json "$file"
    compare "$base stats --json" stats --json "$file"
    compare "$base find" find "$file"
    compare "$base usedby --all" usedby --all "$file" "${numbers[@]}"
    compare "$base show --decode --json" show --decode --json "$file" "${numbers[@]}"
    compare "$base list" list ADVANCED_FACE "$file"
    compare "$base list --geometry" list --geometry ADVANCED_FACE "$file"
done
echo "$((compared - differing)) of $compared comparisons identical (${#files[@]} files)"
((differing == 0))
