#!/usr/bin/env bash
# The per-orbit summary of a decade: makes 50,000 orbits from the generator's seed in a scratch
# folder (about 55,000 files, 430 MB), then runs build/bin/archive_bench --per-orbit on it: the
# trend window opening with "Per-Orbit Summary" checked, paired with the pure reader.
#
#   bench/archive/decade.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath "${1:-$root/build}")
rounds=${2:-5}
[ -x "$build/bin/archive_bench" ] || { echo "no $build/bin/archive_bench: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/tools/make_orbit_archive.py" "$work/decade" --orbits 50000
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
    "$build/bin/archive_bench" "$work/decade" "$root/samples/TaviCoef.csv" "$rounds" --per-orbit
