#!/usr/bin/python3
"""Writes a limits file for the All Channels bench: every calibrated channel of a WOD file with
its warning bounds at 35 % and 65 % and its critical bounds at 10 % and 90 % of the channel's
range in that file, so that most frames are out of limits somewhere and the Limits column
changes at every step.

Usage: bench/viewer/tight_limits.py OUT_DIR [WODFILE [CALIBRATION]]

Writes OUT_DIR/Vexal/WodLimits.csv; then `XDG_CONFIG_HOME=OUT_DIR build/bin/all_channels_bench`
opens the window with those limits.
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    wod = sys.argv[2] if len(sys.argv) > 2 else os.path.join(REPO, "samples",
                                                              "vexal-2009-12-05-long.wod")
    cal = sys.argv[3] if len(sys.argv) > 3 else os.path.join(REPO, "samples", "TaviCoef.csv")
    coef = {}
    for line in open(cal, encoding="utf-8"):
        if line.startswith("NOTES"):
            break
        cols = line.rstrip("\r\n").split(",")
        coef[int(cols[1])] = [float(x) for x in cols[3:9]]
    data = open(wod, "rb").read()
    n = data[10]
    channels = list(data[11:11 + n])
    frames = (len(data) - 11 - n) // (2 * n)
    ranges = {}
    for k in range(frames):
        samples = struct.unpack_from("<%dH" % n, data, 11 + n + 2 * n * k)
        for j, ch in enumerate(channels):
            if ch not in coef:
                continue
            v = sum(a * samples[j] ** p for p, a in enumerate(coef[ch]))
            low, high = ranges.get(ch, (v, v))
            ranges[ch] = (min(low, v), max(high, v))
    folder = os.path.join(sys.argv[1], "Vexal")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "WodLimits.csv"), "w", encoding="utf-8") as f:
        f.write("# every calibrated channel out of its warning bounds much of the time\n")
        for ch, (low, high) in sorted(ranges.items()):
            w = high - low
            f.write("%d,%.6g,%.6g,%.6g,%.6g\n" % (ch, low + 0.1 * w, low + 0.35 * w,
                                                  low + 0.65 * w, low + 0.9 * w))


if __name__ == "__main__":
    main()
