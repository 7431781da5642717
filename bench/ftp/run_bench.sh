#!/usr/bin/env bash
# Builds and runs the FTP upload benchmark (needs python3-pyftpdlib and curl).
# Usage: bench/ftp/run_bench.sh [build-dir]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target ftp_bench -j4
QT_QPA_PLATFORM=offscreen "$build/bin/ftp_bench"
