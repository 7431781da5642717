#!/usr/bin/env bash
# Makes the README pictures of the Orbit Trend window from generated orbits
# (tools/make_orbit_archive.py), on a virtual X display at 96 dpi:
#   docs/screenshot-orbit-trend.png          a year, four lanes with their envelopes (battery
#                                            voltage, battery temperature, a panel current, the
#                                            OBC temperature)
#   docs/screenshot-orbit-trend-summary.png  the per-orbit summary of a decade, the same lanes
# Builds nothing: give it the build folder that holds bin/trend_screenshot.
#
#   tools/screenshot_trend.sh build
set -euo pipefail
build=$(realpath "${1:?usage: tools/screenshot_trend.sh <build folder>}")
cd "$(dirname "${BASH_SOURCE[0]}")/.."
program="$build/bin/trend_screenshot"
[ -x "$program" ] || { echo "no $program: build the program first" >&2; exit 1; }
source tools/ensure_packages.sh
ensure_packages python3-numpy xvfb xauth

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shoot() {
    timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
        "$program" "$1" samples/TaviCoef.csv "$2" "${@:3}"
}
mkdir -p docs
# 5,000 orbits of 97 minutes: a year.
/usr/bin/python3 tools/make_orbit_archive.py "$work/year" >/dev/null
shoot "$work/year" "$work/year.png" 0 2 12 40
cp "$work/year.png" docs/screenshot-orbit-trend.png
echo "docs/screenshot-orbit-trend.png written"
rm -rf "$work/year"
# 50,000 orbits: a decade.
/usr/bin/python3 tools/make_orbit_archive.py "$work/decade" --orbits 50000 >/dev/null
shoot "$work/decade" "$work/decade.png" --per-orbit 0 2 12 40
cp "$work/decade.png" docs/screenshot-orbit-trend-summary.png
echo "docs/screenshot-orbit-trend-summary.png written"
