#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz and runs each for SECONDS, or
# merges what runs found into the kept corpus.
#
#   scripts/fuzz.sh [--record] [--no-build] [--jobs N] SECONDS [TARGET...]
#   scripts/fuzz.sh merge [TARGET...]
#
#   TARGET: load, references, browse, records, express (default: all), each one process on one core;
#               N targets run at a time (default 2, KELVORNIS_FUZZ_JOBS), their reports printed
#               in the order of the targets
#   --record    append a row per target (date, target, seconds, executions, coverage, findings)
#               to fuzz/CAMPAIGN.md; also KELVORNIS_FUZZ_RECORD=1
#   --no-build  run the targets as they are built (a campaign that must not compete for cores)
#   merge       merge the working corpus into fuzz/corpus/TARGET with libFuzzer's -merge=1, then
#               empty the working corpus, whose useful inputs are now kept; over 400 files, it
#               keeps an input per edge and the smallest of the others up to 400
#
# Every run starts from the kept corpus, fuzz/corpus/TARGET, and the inputs that once found a
# fault, fuzz/regressions/TARGET; what a run adds goes to the working corpus,
# build-fuzz/corpus/TARGET, which later runs read too. Where a target has no kept corpus yet, it
# is seeded from the examples and from pieces of the real files in ../shared/corpus (or
# KELVORNIS_CORPUS_DIR). A finding stops that target's run and makes the script exit 1; its input
# is left in build-fuzz/artifacts/TARGET/: copy it into fuzz/regressions/TARGET/.
set -euo pipefail

usage()
{
    sed -n 5,6p "$0" | sed 's/^#   /usage: /' >&2
    exit 2
}

record=${KELVORNIS_FUZZ_RECORD:-0}
build=1
jobs=${KELVORNIS_FUZZ_JOBS:-2}
while [ $# -gt 0 ]; do
    case $1 in
    --record) record=1 ;;
    --no-build) build=0 ;;
    --jobs)
        shift
        jobs=${1:-}
        [[ $jobs =~ ^[1-9][0-9]*$ ]] || usage
        ;;
    -*) usage ;;
    *) break ;;
    esac
    shift
done
[ $# -gt 0 ] || usage
mode=run
if [ "$1" = merge ]; then
    mode=merge
else
    seconds=$1
    [[ $seconds =~ ^[0-9]+$ ]] || usage
fi
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(load references browse records express)
for target in "${targets[@]}"; do
    case $target in
    load | references | browse | records | express) ;;
    *) echo "unknown target: $target" >&2 && usage ;;
    esac
done

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out="build-fuzz"
corpusDir=${KELVORNIS_CORPUS_DIR:-$root/../shared/corpus}
options=(-max_len=4096 -timeout=20 -rss_limit_mb=2048)
# The words of a target's input language: EXPRESS for the schema reader, else ISO 10303-21.
dictFor()
{
    if [ "$1" = express ]; then echo -dict=fuzz/dict/express.dict; else echo -dict=fuzz/dict/step.dict; fi
}

if [ $build = 1 ]; then
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"
fi

# mergeInto NEW DIR... [FLAG...]: a fresh NEW with libFuzzer's -merge=1 of the DIRs.
mergeInto()
{
    local into=$1
    shift
    rm -rf "$into"
    mkdir "$into"
    "$out/fuzz/fuzz_$target" -merge=1 "$(dictFor "$target")" "${options[@]}" "$into" "$@" 2>>"$out/merge_$target.log" || {
        echo "merging fuzz_$target failed:" >&2
        tail -20 "$out/merge_$target.log" >&2
        rm -rf "$into"
        exit 1
    }
}

keptMax=400
if [ $mode = merge ]; then
    for target in "${targets[@]}"; do
        kept=fuzz/corpus/$target
        work=$out/corpus/$target
        mkdir -p "$kept" "$work"
        : >"$out/merge_$target.log"
        before=$(find "$kept" -type f | wc -l)
        # Into an empty directory, from the kept corpus first, so that a kept input is preferred
        # to a new one that covers the same.
        mergeInto "$kept.merge" "$kept" "$work"
        # Too many files for the repository: keep an input for every edge, then fill up to the
        # limit with the smallest of the others, which keep most of what the hit counts added.
        if [ "$(find "$kept.merge" -type f | wc -l)" -gt $keptMax ]; then
            mergeInto "$kept.edges" "$kept.merge" -use_counters=0
            room=$((keptMax - $(find "$kept.edges" -type f | wc -l)))
            mapfile -t bySize < <(find "$kept.merge" -type f -printf '%s %f\n' | sort -n | cut -d' ' -f2)
            for name in "${bySize[@]}"; do
                [ $room -gt 0 ] || break
                [ -e "$kept.edges/$name" ] && continue
                cp "$kept.merge/$name" "$kept.edges/"
                room=$((room - 1))
            done
            rm -rf "$kept.merge"
            mv "$kept.edges" "$kept.merge"
        fi
        rm -rf "$kept"
        mv "$kept.merge" "$kept"
        find "$work" -mindepth 1 -delete
        echo "fuzz_$target: kept corpus $before -> $(find "$kept" -type f | wc -l) files," \
            "$(du -sk --apparent-size "$kept" | cut -f1) KB"
    done
    exit 0
fi

# Seeds for a target without a kept corpus: the examples whole, and from every real file its
# head, a middle piece and its tail. Small pieces keep each run fast; libFuzzer grows them.
seedsFor()
{
    local seeds=$out/seeds
    if [ ! -d "$seeds" ]; then
        rm -rf "$seeds.tmp"
        mkdir -p "$seeds.tmp"
        cp examples/*.stp "$seeds.tmp/" 2>/dev/null || true
        for f in "$corpusDir"/*.st[ep]* "$corpusDir"/*.ifc; do
            [ -f "$f" ] || continue
            name=$(basename "$f")
            size=$(stat -c %s "$f")
            head -c 2048 "$f" >"$seeds.tmp/$name.head"
            tail -c 2048 "$f" >"$seeds.tmp/$name.tail"
            if [ "$size" -gt 4096 ]; then
                dd if="$f" of="$seeds.tmp/$name.middle" bs=2048 skip=$((size / 4096)) count=1 \
                    status=none
            fi
        done
        mv "$seeds.tmp" "$seeds"
    fi
    echo "$seeds"
}

# One row of fuzz/CAMPAIGN.md from a run's log.
recordRun()
{
    local target=$1 elapsed=$2 findings=$3 log=$4
    local executions coverage
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    local rate=0
    [ "${elapsed:-0}" -gt 0 ] && [ -n "$executions" ] && rate=$((executions / elapsed))
    printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$(date -u '+%Y-%m-%d %H:%M')" "$target" \
        "$elapsed" "${executions:-?}" "$rate" "${coverage:-?}" "$findings" >>fuzz/CAMPAIGN.md
}

# runTarget TARGET: one target's run, its report in $out/report_TARGET; fails on a finding.
runTarget()
{
    local target=$1
    local work=$out/corpus/$target
    local artifacts=$out/artifacts/$target
    local report=$out/report_$target
    mkdir -p "$work" "$artifacts"
    local inputs=("$work")
    if [ -n "$(ls -A "fuzz/corpus/$target" 2>/dev/null)" ]; then
        inputs+=("fuzz/corpus/$target")
    else
        inputs+=("$out/seeds")
    fi
    [ -d "fuzz/regressions/$target" ] && inputs+=("fuzz/regressions/$target")
    local log=$out/fuzz_$target.log
    local start=$SECONDS
    local findings=0
    {
        echo "== fuzz_$target for $seconds s"
        if ! nice "$out/fuzz/fuzz_$target" "${inputs[@]}" "$(dictFor "$target")" "${options[@]}" \
            -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$artifacts/" 2>"$log"; then
            findings=1
            echo "fuzz_$target found a fault; its input is in $artifacts/:"
            ls -l "$artifacts/"
            grep -E -A30 'ERROR|fuzz check failed|runtime error|deadly signal' "$log" | head -60 || true
        fi
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|^Done|cov:' "$log" \
            | tail -4 || true
    } >"$report"
    echo "$((SECONDS - start)) $findings" >"$report.result"
    [ $findings = 0 ]
}

# The seeds, made once before targets run side by side.
for target in "${targets[@]}"; do
    [ -n "$(ls -A "fuzz/corpus/$target" 2>/dev/null)" ] || seedsFor >/dev/null
done
status=0
running=()
# Waits for the oldest running target and prints its report (and records its row).
finishOldest()
{
    local target=${running[0]}
    running=("${running[@]:1}")
    wait "${pids[$target]}" || status=1
    cat "$out/report_$target"
    local elapsed findings
    read -r elapsed findings <"$out/report_$target.result"
    if [ "$record" = 1 ]; then
        local artifacts=$out/artifacts/$target
        if [ "$findings" = 1 ]; then
            findings="1: $(find "$artifacts" -type f -printf '%T@ %f\n' | sort -n | tail -1 | cut -d' ' -f2)"
        fi
        recordRun "$target" "$elapsed" "$findings" "$out/fuzz_$target.log"
    fi
}
declare -A pids
for target in "${targets[@]}"; do
    [ ${#running[@]} -lt "$jobs" ] || finishOldest
    runTarget "$target" &
    pids[$target]=$!
    running+=("$target")
done
while [ ${#running[@]} -gt 0 ]; do
    finishOldest
done
exit $status
