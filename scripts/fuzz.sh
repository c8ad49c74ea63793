#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one in turn for a given time:
#
#   bash scripts/fuzz.sh [SECONDS [TARGET...]]     (default: 20 seconds, every target)
#
# Each run starts from the checked-in seeds (fuzz/corpus/TARGET) and the inputs that earlier
# runs on this machine found (build-fuzz/corpus/TARGET). It prints executions per second and
# coverage (libFuzzer's features and edges) per target. A crash, a leak, an input that runs
# longer than the time limit or a run that grows beyond the memory limit fails the script,
# which prints the input that did it and keeps it in build-fuzz/crashes/TARGET/.
#
#   MFM_FUZZ_TIMEOUT=10      seconds one input may take
#   MFM_FUZZ_RSS_LIMIT=2048  megabytes the run may use
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true

bash scripts/install-dependencies.sh
bash scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMFM_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14

if [ $# -gt 0 ]; then
    targets=("$@")
else
    mapfile -t targets < build-fuzz/fuzz-targets.txt
fi

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=()
summary=()

for target in "${targets[@]}"; do
    program=build-fuzz/fuzzers/$target
    seeds=fuzz/corpus/$target
    corpus=build-fuzz/corpus/$target
    crashes=build-fuzz/crashes/$target
    log=build-fuzz/logs/$target.log
    [ -x "$program" ] || { echo "No fuzz target $target (see build-fuzz/fuzz-targets.txt)" >&2; exit 2; }
    [ -d "$seeds" ] || { echo "No seeds for $target in $seeds" >&2; exit 2; }
    mkdir -p "$corpus" "$crashes" "$(dirname "$log")"

    echo "== $target: $seconds s"
    status=0
    "$program" "$corpus" "$seeds" -max_total_time="$seconds" -timeout="${MFM_FUZZ_TIMEOUT:-10}" \
        -rss_limit_mb="${MFM_FUZZ_RSS_LIMIT:-2048}" -artifact_prefix="$crashes/" -print_final_stats=1 \
        -close_fd_mask=1 > "$log" 2>&1 || status=$?

    # The last status line reads "#RUNS ... cov: EDGES ft: FEATURES corp: ... exec/s: N ...".
    last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    edges=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$last")
    features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$last")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
    line=$(printf '%-22s %10s runs %8s exec/s %6s features %6s edges %5s MB' \
        "$target" "${runs:-?}" "${rate:-?}" "${features:-?}" "${edges:-?}" "${peak:-?}")
    summary+=("$line")
    echo "$line"

    if [ "$status" -ne 0 ]; then
        failed+=("$target")
        echo "!! $target failed (exit $status); the end of its log ($log):"
        grep -v -E '^#[0-9]+' "$log" | tail -40
        for input in "$crashes"/*; do
            [ -f "$input" ] || continue
            echo "-- input $input ($(stat -c %s "$input") bytes), as text and as bytes:"
            head -c 400 "$input" | cat -v
            echo
            head -c 256 "$input" | od -A d -t x1 | head -16
        done
    fi
done

echo
echo "Fuzzing, $seconds s per target:"
printf '%s\n' "${summary[@]}"

if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}" >&2
    exit 1
fi
