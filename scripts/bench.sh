#!/usr/bin/env bash
# Builds and runs the benchmarks, which print their figures:
#   service: refresh wall time and requests (cold and warm), online-check time (answered, stalled, absent).
#   window: timer tick while a job runs, product hand-over, package drop copy, clear-cache scan.
#   install: a 1 GB package installed from the stand-in, beside the plain tools doing the same work.
#   package: build, mount, digest and detach times of a 50 MB package.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh
bash scripts/build.sh build

bash tests/service/run-with-test-trust.sh build/test-trust build/bench/mfm_bench_service
xvfb-run -a build/bench/mfm_bench_window
bash tests/service/run-with-test-trust.sh build/test-trust build/bench/mfm_bench_install
build/bench/mfm_bench_package
