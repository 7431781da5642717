#!/usr/bin/env bash
# Makes docs/screenshot.png: the desktop program with a sample WOD file opened, on a virtual
# X display at 96 dpi. Builds nothing: give it the build folder that holds bin/vexal-wod-decoder.
#
#   tools/screenshot.sh build [file.wod]
#
# The file defaults to the first samples/*.wod; the calibration is samples/TaviCoef.csv. Without
# samples it makes a small orbit of its own.
#
# The program is driven from outside, as a user starts it: with the file's path as its argument.
# Once the export has appeared beside the file and the window has stopped changing, ImageMagick
# captures the window.
set -euo pipefail
build=$(realpath "${1:?usage: tools/screenshot.sh <build folder> [file.wod]}")
given=${2:+$(realpath "$2")}
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/ensure_packages.sh
ensure_packages xvfb xauth x11-utils imagemagick

program="$build/bin/vexal-wod-decoder"
[ -x "$program" ] || { echo "no $program: build the program first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program reads its calibration from its own folder, so it runs from a copy beside the
# chosen calibration, and the export lands in the scratch folder, not in samples/.
cp "$program" "$work/vexal-wod-decoder"

wod=${given:-$(ls samples/*.wod 2>/dev/null | head -n 1 || true)}
if [ -n "$wod" ] && [ "$(grep -c . samples/TaviCoef.csv)" -gt 2 ]; then
    cp samples/TaviCoef.csv "$work/TaviCoef.csv"
    name=$(basename "$wod")
    cp "$wod" "$work/$name"
else
    name=vexal-orbit.wod
    PYTHONPATH=tools python3 - "$work" <<'PY'
import math, sys
from wod_file import wod_bytes
work = sys.argv[1]
channels = [
    ("BV", "Battery Voltage", "V", 0.0, 0.002), ("BI", "Battery Current", "A", -2.0, 0.001),
    ("BT", "Battery Temp", "degC", -40.0, 0.02), ("SA", "Solar Array X+", "A", 0.0, 0.0005),
    ("SB", "Solar Array X-", "A", 0.0, 0.0005), ("SC", "Solar Array Y+", "A", 0.0, 0.0005),
    ("SD", "Solar Array Y-", "A", 0.0, 0.0005), ("PT", "Panel Temp X+", "degC", -60.0, 0.03),
    ("PU", "Panel Temp X-", "degC", -60.0, 0.03), ("RT", "Radio Temp", "degC", -40.0, 0.02),
    ("RP", "TX Power", "W", 0.0, 0.0003), ("RS", "RX Signal", "dBm", -140.0, 0.002),
    ("MX", "Magnetometer X", "uT", -60.0, 0.002), ("MY", "Magnetometer Y", "uT", -60.0, 0.002),
    ("MZ", "Magnetometer Z", "uT", -60.0, 0.002), ("BU", "Bus Voltage 5V", "V", 0.0, 0.0002),
    ("BW", "Bus Voltage 3V3", "V", 0.0, 0.0001), ("CT", "CPU Temp", "degC", -40.0, 0.02),
    ("SP", "Spin Rate", "deg/s", -10.0, 0.0005), ("SU", "Sun Sensor", "deg", 0.0, 0.006),
    ("HC", "Heater Current", "mA", 0.0, 0.01), ("OB", "OBC Resets", "", 0.0, 1.0),
]
with open(f"{work}/TaviCoef.csv", "w", newline="") as f:
    for n, (ident, name, unit, a0, a1) in enumerate(channels, start=1):
        f.write(f"{ident},{n},{name},{a0},{a1},0,0,0,0,{unit},0,0,{name} of the satellite\r\n")
    f.write("NOTES made up for the screenshot\r\n")
start, interval, frames = 1259932255, 30, 190
rows = []
for k in range(frames):
    phase = 2 * math.pi * k / 95
    sun = max(0.0, math.sin(phase))
    raw = [
        3900 + 300 * sun, 2000 + 900 * sun - 300, 2600 + 250 * math.sin(phase - 0.6),
        3000 * sun, 2600 * sun * 0.8, 1800 * sun, 1200 * sun, 2300 + 1200 * math.sin(phase - 0.3),
        2200 + 1100 * math.sin(phase - 0.5), 2900 + 120 * math.sin(phase), 6000 + 200 * sun,
        48000 + 3000 * math.sin(3 * phase), 30000 + 9000 * math.sin(phase),
        30000 + 7000 * math.cos(phase), 30000 + 4000 * math.sin(2 * phase), 25000 + 40 * sun,
        33000 + 30 * sun, 3100 + 60 * math.sin(phase), 20000 + 300 * math.sin(7 * phase),
        15000 + 14000 * math.sin(phase), 400 * (1 - sun), 3,
    ]
    rows.append([max(0, min(65535, int(v))) for v in raw])
with open(f"{work}/vexal-orbit.wod", "wb") as f:
    f.write(wod_bytes(start, start + interval * frames, interval, range(1, len(channels) + 1),
                      rows))
PY
fi

# Runs on the virtual display: starts the program, waits for its export and a still window, and
# captures the window.
cat >"$work/capture.sh" <<'SH'
set -euo pipefail
name=$1
shot=$2
./vexal-wod-decoder "$name" &
program=$!
trap 'kill "$program" 2>/dev/null || true' EXIT
export_file="${name%.*}.csv"
window=
for _ in $(seq 600); do
    kill -0 "$program" 2>/dev/null || { echo "the program ended before its window" >&2; exit 1; }
    [ -n "$window" ] || window=$(xwininfo -root -children |
        sed -n 's/^ *\(0x[0-9a-f]*\) " Vexal WOD  Telemetry Decoder".*/\1/p' | head -n 1)
    [ -n "$window" ] && [ -f "$export_file" ] && break
    sleep 0.1
done
[ -n "$window" ] && [ -f "$export_file" ] || { echo "no window or no export after 60 s" >&2; exit 1; }
# The window has finished drawing when two captures in a row are the same.
previous=
for _ in $(seq 100); do
    sleep 0.2
    import -window "$window" "$shot"
    current=$(convert "$shot" rgb:- | md5sum)
    [ "$current" = "$previous" ] && exit 0
    previous=$current
done
echo "the window kept changing" >&2
exit 1
SH

# Started in the scratch folder with the bare file name, so that the path field reads as a user's.
mkdir -m 700 "$work/runtime"
(cd "$work" && XDG_RUNTIME_DIR="$work/runtime" timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    bash capture.sh "$name" "$work/screenshot.png")
mkdir -p docs
convert "$work/screenshot.png" -strip -define png:exclude-chunks=date,time PNG24:docs/screenshot.png
echo "docs/screenshot.png written"
