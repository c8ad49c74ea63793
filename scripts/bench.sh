#!/usr/bin/env bash
# Builds and runs the benchmarks, which print their figures:
#   service: one request through the manager's client beside bare libcurl and the curl program;
#            refresh wall time and requests (cold beside its floor, warm) against the stand-in,
#            and cold against nginx serving a published release with the company's site, beside
#            its floor; online-check time (answered, stalled, absent);
#   startup: time from starting the program to its window on the display (service answering,
#            absent, stalling) and the whole process's CPU use while the window sits idle,
#            beside an empty JUCE window of the same size;
#   install: a 1 GB package installed from the stand-in, beside the plain tools doing the same work,
#            in three rounds with the median ratio;
#   many items: a package of 10,000 small files (and of 1,000 first) installed from the packages
#            folder, beside the plain tools doing the same work, in five rounds with the median
#            ratio; two descriptions of 100,000 entries, installed or refused, with their time and
#            memory;
#   package: build, mount, digest and detach times of a 50 MB package;
#   window: timer tick while a job runs, product hand-over, package drop copy, clear-cache scan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh
bash scripts/build.sh build

bash tests/service/run-with-test-trust.sh build/test-trust build/bench/mfm_bench_service

# The start-up figures need a display; without one they get a virtual one (Xvfb).
startup=(bash tests/service/run-with-test-trust.sh build/test-trust build/bench/mfm_bench_startup)
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "${startup[@]}"
else
    "${startup[@]}"
fi
bash tests/service/run-with-test-trust.sh build/test-trust build/bench/mfm_bench_install
build/bench/mfm_bench_many_items
build/bench/mfm_bench_package
xvfb-run -a build/bench/mfm_bench_window
