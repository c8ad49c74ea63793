#!/usr/bin/env bash
# Builds and runs the benchmarks, which print their figures:
#   refresh: wall time and requests of a cold and of a warm refresh against the stand-in service.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh
bash scripts/build.sh build

bash tests/service/run-with-test-trust.sh build/test-trust build/bench/mfm_bench_refresh
