#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each of them from its corpus.
#   scripts/fuzz.sh                 every target for 30 s
#   scripts/fuzz.sh 600             every target for 600 s
#   scripts/fuzz.sh 60 url_fuzzer   one target
# Environment:
#   MURVO_FUZZ_BUILD  the build folder (default build/fuzz)
#   MURVO_FUZZ_JOBS   how many targets run at once (default 1)
#   MURVO_FUZZ_RUNS   stop a target after this many executions as well
# Each target's corpus (the seeds made from tests/data and fuzz/seeds, plus
# what the fuzzer finds) is kept in <build>/corpus/<target>, its log in
# <build>/logs, and a crashing input in <build>/artifacts. See fuzz/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
build=${MURVO_FUZZ_BUILD:-build/fuzz}
jobs=${MURVO_FUZZ_JOBS:-1}

scripts/setup.sh fuzz
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
    for program in "$build"/fuzz/*_fuzzer; do
        targets+=("$(basename "$program")")
    done
fi

python3 fuzz/make_seeds.py "$build/seeds" >/dev/null
mkdir -p "$build/logs" "$build/artifacts"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
    local target=$1
    local corpus="$build/corpus/$target"
    local log="$build/logs/$target.log"
    local limits=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
    [[ -n ${MURVO_FUZZ_RUNS:-} ]] && limits+=(-runs="$MURVO_FUZZ_RUNS")
    [[ -f fuzz/${target%_fuzzer}.dict ]] && limits+=(-dict="fuzz/${target%_fuzzer}.dict")
    mkdir -p "$corpus"
    # New inputs go to the first folder, the corpus; the seeds are read only.
    if "$build/fuzz/$target" "${limits[@]}" -artifact_prefix="$build/artifacts/$target-" \
        "$corpus" "$build/seeds/$target" >"$log" 2>&1; then
        local runs coverage units
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
        units=$(find "$corpus" -type f | wc -l)
        echo "fuzz: $target passed: ${runs:-?} executions, coverage ${coverage:-?}, corpus $units"
    else
        echo "fuzz: $target FAILED (log $log, input in $build/artifacts/):"
        grep -E 'ERROR|property broken|SUMMARY|Test unit written' "$log" | head -20 | sed 's/^/    /'
        return 1
    fi
}

results="$build/logs/results"
: >"$results"
active=0
for target in "${targets[@]}"; do
    { if run_target "$target"; then echo pass >>"$results"; else echo fail >>"$results"; fi; } &
    active=$((active + 1))
    if ((active >= jobs)); then
        wait -n || true
        active=$((active - 1))
    fi
done
wait
passed=$(grep -c '^pass$' "$results" || true)
failed=$(grep -c '^fail$' "$results" || true)
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
