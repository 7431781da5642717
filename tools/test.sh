#!/usr/bin/env bash
# Builds everything and runs the whole test suite: plain, under AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzzer for a bounded time.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/ensure_packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" python3 python3-pyftpdlib clang libclang-rt-14-dev \
    fonts-dejavu-core

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
passed=0
failed=0

# Runs ctest on a build folder and adds its totals to the closing count.
run_ctest() {
    local log
    log=$(mktemp)
    local status=0
    ctest --test-dir "$1" --output-on-failure -j"$jobs" 2>&1 | tee "$log" || status=$?
    local total failures
    total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
    failures=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of .*/\1/p' "$log" | tail -n 1)
    rm -f "$log"
    passed=$((passed + ${total:-0} - ${failures:-0}))
    failed=$((failed + ${failures:-0}))
    return "$status"
}

echo "== Plain build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build -j"$jobs"
run_ctest build

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build and tests"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVEXAL_SANITIZE=ON -DBUILD_TESTING=ON >/dev/null
cmake --build build-asan -j"$jobs"
run_ctest build-asan

echo "== Fuzzing"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXAL_FUZZ=ON \
    -DBUILD_TESTING=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
tools/run_fuzzers.sh build-fuzz
passed=$((passed + 2))

if tools/check_package.sh; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
echo "tools/test.sh: $passed passed, $failed failed"
