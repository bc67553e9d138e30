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
#
# A failure of Wine itself is no difference: when the wineserver goes away under a starting
# program (another script's `wineserver -k` on the same prefix does that), wine exits 1 with
# nothing on either stream, or with its own "wine client error" on standard error, and the
# program never ran; Wine says "wine: ..." when it cannot load the program. kelvornis-cli never
# exits 1 silently nor writes such lines, so such a run is retried (up to
# WINE_TRIES times, default 3) and said ("WINE RETRIED: ..."); one that fails so every time, while
# Wine cannot even start `cmd /c exit`, is reported as "WINE FAILED: ..." and the script exits 3.
# Any other difference fails the run (exit 1), also when a rerun does not repeat it.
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
wineTries=${WINE_TRIES:-3}
export WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# wineFailure CODE OUT ERR: whether a Windows run looks like Wine failing, not the program: an
# exit 1 with both streams empty, or a failure with Wine's own complaint on standard error (a
# prefix that another run is still making or updating: exit 53, "wine: could not load ...").
wineFailure() {
    [[ $1 != 0 ]] || return 1
    [[ $1 == 1 && ! -s $2 && ! -s $3 ]] && return 0
    grep -qE '^(wine client error|wine: |wineserver: )' "$3"
}

# compareFile FILE: every command on one file; one line "DIFFERS: ..." per difference, then
# "compared N".
compareFile() {
    local file=$1
    local base
    base=$(basename "$file")
    local dir="$work/$base.d"
    mkdir -p "$dir"
    local compared=0

    placesOfSchemas='s/^(kelvornis-cli: note: attributes not named: no schema .* found \(looked in ).*\)$/\1PLACES)/'
    # compare NAME ARGS...: one comparison; OUTPUT in ARGS is a file the command writes.
    compare() {
        local name=$1
        shift
        local lcode=0 wcode=0
        local largs=("${@//OUTPUT/$dir/l.file}") wargs=("${@//OUTPUT/$dir/w.file}")
        rm -f "$dir/l.file"
        "$linux" "${largs[@]}" >"$dir/l.out" 2>"$dir/l.err" </dev/null || lcode=$?
        compared=$((compared + 1))
        # The name of the file written differs: l.file against w.file.
        sed -i "s|$dir/l.file|OUTPUT|g" "$dir/l.out" "$dir/l.err"
        # Where a schema is looked for is each system's own (XDG directories on Linux).
        sed -i -E "$placesOfSchemas" "$dir/l.err"
        local what=() try=1 wineFailed=0
        while :; do
            wcode=0
            rm -f "$dir/w.file"
            "$wine" "$windows" "${wargs[@]}" >"$dir/w.out" 2>"$dir/w.err" </dev/null || wcode=$?
            sed -i "s|$dir/w.file|OUTPUT|g" "$dir/w.out" "$dir/w.err"
            sed -i -E "$placesOfSchemas" "$dir/w.err"
            what=()
            cmp -s "$dir/l.out" "$dir/w.out" || what+=("stdout")
            cmp -s "$dir/l.err" "$dir/w.err" || what+=("stderr")
            [[ $lcode == "$wcode" ]] || what+=("exit code $lcode vs $wcode")
            if [[ -e $dir/l.file || -e $dir/w.file ]]; then
                cmp -s "$dir/l.file" "$dir/w.file" || what+=("output file")
            fi
            ((${#what[@]} > 0)) && wineFailure "$wcode" "$dir/w.out" "$dir/w.err" || break
            if ((try >= wineTries)); then
                # The same silent failure every time: Wine's, when Wine cannot start anything.
                "$wine" cmd /c exit 0 >/dev/null 2>&1 </dev/null || wineFailed=1
                break
            fi
            local said
            said=$(head -c 200 "$dir/w.err" | tr '\n' ' ')
            echo "WINE RETRIED: $name: wine exited $wcode${said:+ ($said)}"
            try=$((try + 1))
        done
        if ((wineFailed)); then
            echo "WINE FAILED: $name: wine exited $wcode $wineTries times and cannot start cmd"
        elif ((${#what[@]} > 0)); then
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

export -f compareFile wineFailure
export linux windows wine work wineTries
printf '%s\0' "${files[@]}" | xargs -0 -n1 -P"$jobs" bash -c 'compareFile "$1" >"$work/$(basename "$1").result"' _
compared=0
differing=0
wineFailed=0
retried=0
for file in "${files[@]}"; do
    result="$work/$(basename "$file").result"
    grep -v '^compared ' "$result"
    differing=$((differing + $(grep -c '^DIFFERS: ' "$result")))
    wineFailed=$((wineFailed + $(grep -c '^WINE FAILED: ' "$result")))
    retried=$((retried + $(grep -c '^WINE RETRIED: ' "$result")))
    compared=$((compared + $(sed -n 's/^compared //p' "$result")))
done
echo "$((compared - differing - wineFailed)) of $compared comparisons identical (${#files[@]} files)"
((retried == 0)) || echo "$retried runs retried after Wine failed to start them"
if ((differing > 0 || compared == 0)); then
    exit 1
fi
if ((wineFailed > 0)); then
    echo "$wineFailed comparisons not made: Wine failed" >&2
    exit 3
fi
