#!/usr/bin/env bash
# A decade of orbits: makes 50,000 orbits from the generator's seed in a scratch folder (about
# 55,000 files, 430 MB) and a year (5,000 orbits, about 5,500 files), then
# - decade_merge.py: `wod2csv --merge --portable -r -q` on the decade paired with the year, for
#   the ratios of their peak memories and times (with OTHER_WOD2CSV, that build paired too);
# - build/bin/archive_bench --per-orbit on the decade: the trend window opening with "Per-Orbit
#   Summary" checked, paired with the pure reader.
# YEAR_DIR and DECADE_DIR in the environment name archives already made (read, never written).
#
#   bench/archive/decade.sh [BUILD_DIR] [ROUNDS] [OTHER_WOD2CSV]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath "${1:-$root/build}")
rounds=${2:-5}
other=${3:-}
[ -x "$build/bin/archive_bench" ] || { echo "no $build/bin/archive_bench: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
decade=${DECADE_DIR:-$work/decade}
year=${YEAR_DIR:-$work/year}
[ -n "${DECADE_DIR:-}" ] ||
    /usr/bin/python3 "$root/tools/make_orbit_archive.py" "$decade" --orbits 50000 >/dev/null
[ -n "${YEAR_DIR:-}" ] || /usr/bin/python3 "$root/tools/make_orbit_archive.py" "$year" >/dev/null
/usr/bin/python3 "$here/decade_merge.py" "$build/bin/wod2csv" "$year" "$decade" "$rounds" $other
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
    "$build/bin/archive_bench" "$decade" "$root/samples/TaviCoef.csv" "$rounds" --per-orbit
