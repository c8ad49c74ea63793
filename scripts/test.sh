#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through CTest twice:
# once as released, once under AddressSanitizer and UndefinedBehaviorSanitizer; then runs
# every fuzz target for a bounded time. A skipped test, a test that leaves a process running
# and any fault a fuzzer finds fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh

# The HTTPS tests run in a private mount namespace (as a normal user, inside a user namespace in
# which the user is root). Where none can be made, say why now rather than after the builds.
bash tests/service/run-with-test-trust.sh --check

run_tests() {
    # Every GUI test gets a real X display; each test runs in its own process.
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$1" --output-on-failure --parallel 2
}

bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_tests build

# The Debian package of that build and its checks; a build with a throwaway release key.
bash scripts/package.sh build
bash scripts/check-release-key.sh build

bash scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug -DMFM_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests build-sanitize

# Every reader of outside data under libFuzzer, 20 seconds each.
bash scripts/fuzz.sh 20
