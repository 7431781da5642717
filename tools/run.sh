#!/usr/bin/env bash
# Builds the desktop program and wod2csv into build/bin/ and starts the program. Arguments are
# passed on to it (a WOD file to open at start).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/ensure_packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vexal-wod-decoder wod2csv
exec build/bin/vexal-wod-decoder "$@"
