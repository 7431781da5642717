#!/usr/bin/env bash
# Makes docs/screenshot-orbit-trend.png: the Orbit Trend window on a month of generated orbits
# (tools/make_orbit_archive.py) with the battery voltage and temperature plotted, on a virtual X
# display at 96 dpi. Builds nothing: give it the build folder that holds bin/trend_screenshot.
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
# 465 orbits of 97 minutes: a month.
/usr/bin/python3 tools/make_orbit_archive.py "$work/month" --orbits 465 >/dev/null
timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    "$program" "$work/month" samples/TaviCoef.csv "$work/shot.png" 0 2
mkdir -p docs
cp "$work/shot.png" docs/screenshot-orbit-trend.png
echo "docs/screenshot-orbit-trend.png written"
