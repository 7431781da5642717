#!/usr/bin/env bash
# Makes docs/screenshot-all-channels.png: the All Channels window of the desktop program with a
# sample WOD file opened, on a virtual X display at 96 dpi. Builds nothing: give it the build
# folder (configured with -DBUILD_TESTING=ON) that holds bin/all_channels_screenshot.
#
#   tools/screenshot-all-channels.sh build [file.wod]
#
# The file defaults to samples/vexal-2009-12-05-long.wod (129 channels); the calibration is samples/TaviCoef.csv.
set -euo pipefail
build=$(realpath "${1:?usage: tools/screenshot-all-channels.sh <build folder> [file.wod]}")
given=${2:+$(realpath "$2")}
cd "$(dirname "${BASH_SOURCE[0]}")/.."

program="$build/bin/all_channels_screenshot"
[ -x "$program" ] || { echo "no $program: build the program first" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed (Debian package xvfb)" >&2; exit 1; }
wod=${given:-samples/vexal-2009-12-05-long.wod}
[ -f "$wod" ] || { echo "no $wod" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The export lands in the scratch folder, not in samples/.
name=$(basename "$wod")
cp "$wod" "$work/$name"

timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    "$program" "$work/$name" "$PWD/samples/TaviCoef.csv" "$work/shot.png"
mkdir -p docs
cp "$work/shot.png" docs/screenshot-all-channels.png
echo "docs/screenshot-all-channels.png written"
