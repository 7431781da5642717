#!/usr/bin/env python3
"""Writes the hardest input a decode and export meet, from a seed: for the decode benchmark.

Usage: make_worst_case.py OUT_DIR [--seed N]

Writes into OUT_DIR:
  worst-case.wod       the largest file a decode accepts (5999 frames at 10 s, 129 channels,
                       0 to 128), every sample drawn at random over 0 ... 65535 (noise: no two
                       samples of a column alike, so nothing a converter keeps can be reused)
  worst-case-coef.csv  a calibration in which every channel has a full fifth-order polynomial:
                       all six coefficients non-zero, scaled so that the values stay within
                       about +-10^4 and print with three decimals as real values do

The same seed always gives the same bytes.
"""

import argparse
import os
import random
import struct
import sys

DEFAULT_SEED = 20091207
CHANNELS = list(range(0, 129))
FRAMES = 5999
START_TIME = 1260108000  # 2009-12-06 14:00:00
INTERVAL = 10


def coefficients(rng):
    """A0 ... A5 of one channel: each term at most scale at full range, none of them zero."""
    scale = 10.0 ** rng.uniform(-1, 3)
    terms = []
    for k in range(6):
        factor = rng.uniform(0.05, 1.0) * rng.choice((-1.0, 1.0))
        terms.append(factor * scale / 65535.0 ** k)
    return terms


def calibration_text(rng):
    lines = []
    for channel in CHANNELS:
        a = coefficients(rng)
        lines.append("WC%03d,%d,Noise %d,%s,u,-1,1,Channel %d of the worst case" % (
            channel, channel, channel, ",".join(repr(x) for x in a), channel))
    return "\r\n".join(lines) + "\r\n"


def wod_bytes(rng):
    out = bytearray(struct.pack("<IIHB", START_TIME, START_TIME + (FRAMES - 1) * INTERVAL,
                                INTERVAL, len(CHANNELS)))
    out += bytes(CHANNELS)
    for _ in range(FRAMES):
        out += struct.pack("<%dH" % len(CHANNELS),
                           *(rng.randrange(65536) for _ in CHANNELS))
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    calibration = calibration_text(rng)
    data = wod_bytes(rng)
    with open(os.path.join(args.out, "worst-case-coef.csv"), "w", newline="") as f:
        f.write(calibration)
    with open(os.path.join(args.out, "worst-case.wod"), "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
