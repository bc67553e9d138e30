#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz and runs each for SECONDS.
#
#   scripts/fuzz.sh SECONDS [TARGET...]      TARGET: load, references, browse, records (default: all)
#
# Seeds come from ../shared/corpus (pieces of the real files) and examples/; what the fuzzers
# learn stays in build-fuzz/corpus/ for the next run. A finding stops the run with exit 1 and
# leaves its input in build-fuzz/artifacts/TARGET/: copy it into fuzz/regressions/TARGET/.
set -euo pipefail

seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(load references browse records)

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build-fuzz
corpusDir=${KELVORNIS_CORPUS_DIR:-$root/../shared/corpus}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

# Seeds: the examples whole, and from every real file its head, a middle piece and its tail.
# Small pieces keep each run fast; libFuzzer grows them from there.
seeds=$build/seeds
rm -rf "$seeds" "$seeds.tmp"
{
    mkdir -p "$seeds.tmp"
    cp examples/*.stp "$seeds.tmp/" 2>/dev/null || true
    for f in "$corpusDir"/*.st[ep]* "$corpusDir"/*.ifc; do
        [ -f "$f" ] || continue
        name=$(basename "$f")
        size=$(stat -c %s "$f")
        head -c 2048 "$f" >"$seeds.tmp/$name.head"
        tail -c 2048 "$f" >"$seeds.tmp/$name.tail"
        if [ "$size" -gt 4096 ]; then
            dd if="$f" of="$seeds.tmp/$name.middle" bs=2048 skip=$((size / 4096)) count=1 status=none
        fi
    done
    cp fuzz/regressions/*/* "$seeds.tmp/" 2>/dev/null || true
    mv "$seeds.tmp" "$seeds"
}

status=0
for target in "${targets[@]}"; do
    mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
    echo "== fuzz_$target for $seconds s"
    if ! nice "$build/fuzz/fuzz_$target" "$build/corpus/$target" "$seeds" \
        -dict=fuzz/dict/step.dict -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
        -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target/" 2>"$build/fuzz_$target.log"; then
        status=1
        echo "fuzz_$target found a fault; its input is in $build/artifacts/$target/:"
        ls -l "$build/artifacts/$target/"
        grep -E -A30 'ERROR|fuzz check failed|runtime error|deadly signal' "$build/fuzz_$target.log" | head -60
    fi
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done|cov:' "$build/fuzz_$target.log" | tail -3
done
exit $status
