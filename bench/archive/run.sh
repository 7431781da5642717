#!/usr/bin/env bash
# The archive benchmark: makes a year of orbits from a seed in a scratch folder (5,000 orbits,
# about 5,500 files), then runs build/bin/archive_bench on it.
#
# The opens with samples/WodLimits.csv and without limits are paired at the end.
#
#   bench/archive/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath "${1:-$root/build}")
rounds=${2:-5}
[ -x "$build/bin/archive_bench" ] || { echo "no $build/bin/archive_bench: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/tools/make_orbit_archive.py" "$work/year"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
    "$build/bin/archive_bench" "$work/year" "$root/samples/TaviCoef.csv" "$rounds" \
    "$root/samples/WodLimits.csv"
