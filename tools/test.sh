#!/usr/bin/env bash
# Builds everything and runs the whole test suite: plain, under AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzzer for a bounded time.
#
# Every step runs whatever the earlier ones did, and the closing line
# "tools/test.sh: N passed, M failed" is printed in every case: N and M count the ctest tests,
# each fuzzer run and each further check (the formatting of the sources, the package) by its
# own result, plus one failure for every build that failed (a build that works is not
# counted). The exit status is 1 whenever M > 0.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1

passed=0
failed=0

# Counts one failure and says what failed.
fail() {
    echo "tools/test.sh: FAILED: $*" >&2
    failed=$((failed + 1))
}

# Runs NAME's command and counts it as one check, passed or failed by its exit status.
run_step() {
    local name="$1"
    shift
    echo "== $name"
    if "$@"; then
        passed=$((passed + 1))
    else
        fail "$name"
    fi
}

# Configures and builds DIR with the given cmake options; only a failure is counted.
build_step() {
    local dir="$1"
    shift
    cmake -S . -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j"$jobs" && return 0
    fail "build of $dir"
    return 1
}

# Runs ctest on a build folder and adds its totals to the closing count. A ctest that fails
# without reporting its totals counts as one failure.
run_ctest() {
    local log status=0 total failures
    log=$(mktemp)
    ctest --test-dir "$1" --output-on-failure -j"$jobs" 2>&1 | tee "$log" || status=$?
    total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
    failures=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of .*/\1/p' "$log" | tail -n 1)
    rm -f "$log"
    if [[ -z "$total" ]]; then
        fail "ctest in $1 reported no totals"
        return
    fi
    passed=$((passed + total - ${failures:-0}))
    failed=$((failed + ${failures:-0}))
    if [[ "$status" -ne 0 && "${failures:-0}" -eq 0 ]]; then
        fail "ctest in $1 (status $status)"
    fi
}

# Everything in one installation: the builds, the tests' own tools (the FTP server, the orbit
# generator's numpy), the fuzzers and the package check.
source tools/ensure_packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" python3 python3-pyftpdlib python3-numpy clang \
    libclang-rt-14-dev clang-format python3-pandas fonts-dejavu-core "${PACKAGE_CHECK_PACKAGES[@]}" ||
    fail "installing the packages"

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

run_step "format" tools/check_format.sh

echo "== Plain build and tests"
build_step build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON && run_ctest build

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build and tests"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
build_step build-asan -DCMAKE_BUILD_TYPE=Debug -DVEXAL_SANITIZE=ON -DBUILD_TESTING=ON &&
    run_ctest build-asan

echo "== Fuzzing"
if CC=clang CXX=clang++ build_step build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXAL_FUZZ=ON \
    -DBUILD_TESTING=ON
then
    for target in wod_decoder calibration_reader wod_reader decode_replay; do
        run_step "fuzz_$target" tools/run_fuzzers.sh build-fuzz "$target"
    done
fi

run_step "package" tools/check_package.sh
echo "tools/test.sh: $passed passed, $failed failed"
[[ "$failed" -eq 0 ]]
