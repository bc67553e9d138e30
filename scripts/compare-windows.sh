#!/usr/bin/env bash
# Runs kelvornis-cli of the Linux build and kelvornis-cli.exe of the Windows build (under Wine)
# on every STEP file of a directory (and a gzip-compressed copy of the smallest), for each command
# below, and compares standard output, standard error, exit code and the files written with
# --output byte for byte. Prints one line per difference and a summary; exits 1 when anything
# differs. The files are compared two at a time (JOBS, default 2).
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
jobs=${JOBS:-2}
export WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# compareFile FILE: every command on one file; one line "DIFFERS: ..." per difference, then
# "compared N".
compareFile() {
    local file=$1
    local base
    base=$(basename "$file")
    local dir="$work/$base.d"
    mkdir -p "$dir"
    local compared=0

    # compare NAME ARGS...: one comparison; OUTPUT in ARGS is a file the command writes.
    compare() {
        local name=$1
        shift
        local lcode=0 wcode=0
        local largs=("${@//OUTPUT/$dir/l.file}") wargs=("${@//OUTPUT/$dir/w.file}")
        rm -f "$dir/l.file" "$dir/w.file"
        "$linux" "${largs[@]}" >"$dir/l.out" 2>"$dir/l.err" </dev/null || lcode=$?
        "$wine" "$windows" "${wargs[@]}" >"$dir/w.out" 2>"$dir/w.err" </dev/null || wcode=$?
        compared=$((compared + 1))
        # The name of the file written differs: l.file against w.file.
        sed -i "s|$dir/l.file|OUTPUT|g" "$dir/l.out" "$dir/l.err"
        sed -i "s|$dir/w.file|OUTPUT|g" "$dir/w.out" "$dir/w.err"
        local what=()
        cmp -s "$dir/l.out" "$dir/w.out" || what+=("stdout")
        cmp -s "$dir/l.err" "$dir/w.err" || what+=("stderr")
        [[ $lcode == "$wcode" ]] || what+=("exit code $lcode vs $wcode")
        if [[ -e $dir/l.file || -e $dir/w.file ]]; then
            cmp -s "$dir/l.file" "$dir/w.file" || what+=("output file")
        fi
        if ((${#what[@]} > 0)); then
            echo "DIFFERS: $name: ${what[*]}"
            if [[ -n ${VERBOSE:-} ]]; then
                diff <(od -c "$dir/l.out") <(od -c "$dir/w.out") | head -20
                diff "$dir/l.err" "$dir/w.err" | head -10
            fi
        fi
    }

    # Three instance numbers the file defines: the first, one from the middle, the last; and the
    # line of the middle one.
    local numbers=() middleLine=1
    mapfile -t numbers < <(zcat -f "$file" | grep -aoE '^#[0-9]+' | sed 's/#//' | awk '{a[NR]=$0} END {if (NR) print a[1]; if (NR > 2) print a[int(NR/2)]; if (NR > 1) print a[NR]}')
    if ((${#numbers[@]} > 1)); then
        middleLine=$(zcat -f "$file" | grep -anE "^#${numbers[1]}=" | head -1 | cut -d: -f1)
    fi
    compare "$base check" check "$file"
    compare "$base check --json" check --json "$file"
    compare "$base check --topology" check --topology "$file"
    compare "$base check --topology --strict --json" check --topology --strict --json "$file"
    compare "$base stats" stats "$file"
    compare "$base stats --json" stats --json "$file"
    compare "$base find" find "$file"
    compare "$base find --unreferenced --json" find --unreferenced --json "$file"
    compare "$base find --undefined" find --undefined "$file"
    compare "$base usedby --all" usedby --all "$file" "${numbers[@]}"
    compare "$base usedby --json" usedby --json "$file" "${numbers[@]}"
    compare "$base show" show "$file" "${numbers[@]}"
    compare "$base show --decode --json" show --decode --json "$file" "${numbers[@]}"
    compare "$base extract" extract "$file" "${numbers[@]}"
    compare "$base extract --output --json" extract "$file" "${numbers[@]}" --output OUTPUT --json
    compare "$base list" list ADVANCED_FACE "$file"
    compare "$base list --geometry" list --geometry ADVANCED_FACE "$file"
    compare "$base list --output" list ADVANCED_FACE "$file" --output OUTPUT
    compare "$base expand" expand "$file" "$middleLine"
    compare "$base surfaces" surfaces "$file"
    compare "$base surfaces --json" surfaces --json "$file"
    compare "$base surfaces --holes --unit file --json" surfaces --holes --unit file --json "$file"
    echo "compared $compared"
}

shopt -s nullglob
files=("$corpus"/*.stp "$corpus"/*.step "$corpus"/*.ifc "$corpus"/*.stp.gz)
if ((${#files[@]} == 0)); then
    echo "no STEP files in $corpus" >&2
    exit 2
fi
# A compressed file too: the smallest, gzipped.
smallest=$(ls -S "${files[@]}" | tail -1)
gzip -c "$smallest" >"$work/$(basename "$smallest").gz"
files+=("$work/$(basename "$smallest").gz")

export -f compareFile
export linux windows wine work
printf '%s\0' "${files[@]}" | xargs -0 -n1 -P"$jobs" bash -c 'compareFile "$1" >"$work/$(basename "$1").result"' _
compared=0
differing=0
for file in "${files[@]}"; do
    result="$work/$(basename "$file").result"
    grep -v '^compared ' "$result"
    differing=$((differing + $(grep -c '^DIFFERS: ' "$result")))
    compared=$((compared + $(sed -n 's/^compared //p' "$result")))
done
echo "$((compared - differing)) of $compared comparisons identical (${#files[@]} files)"
((differing == 0 && compared > 0))
