#!/usr/bin/python3
"""Generates a year of orbit files, as a ground-station archive holds them, from a seed.

Usage: make_orbit_archive.py OUT_DIR [--seed N] [--orbits N] [--frames N]

Writes OUT_DIR/<station>/<yyyy-mm>/vexal-<station>-<yyyymmdd-hhmmss>.wod: one file per orbit
(97 minutes; 100 frames at 60 s, so each file repeats the first 3 frames of the next orbit), 40
channels of the one-orbit sample's list. About 10 % of the orbits were received a second time by
station "B": the same frames, sometimes with a subset of the channels in another order, and
sometimes with a sample that differs (a bit error). About 2 % of the files broke off inside their
last frame and 0.5 % inside the header (they fail to read). The same seed gives the same bytes.
Needs numpy.
"""

import argparse
import datetime
import os
import sys

import numpy as np

from wod_file import wod_bytes

DEFAULT_SEED = 20100101
START = 1262304000  # 2010-01-01 00:00:00 UTC
ORBIT_PERIOD = 5820  # 97 frames of 60 s
INTERVAL = 60
CHANNELS = list(range(0, 10)) + list(range(12, 27)) + [30, 31, 32, 33, 34, 35, 40, 41, 42,
                                                       50, 51, 52, 60, 70, 90]


def wod_file(start, interval, channels, raw):
    """Header, channel list and frames (raw: frames x channels, uint16)."""
    end = start + max(raw.shape[0] - 1, 0) * interval
    return wod_bytes(start, end, interval, channels, raw)


def year_samples(rng, base, amplitude, drift, frames):
    """Raw samples of every frame time of the year: an orbital swing, a slow drift, noise. A
    frame that two files hold has the same samples in both."""
    t = np.arange(frames)[:, None] * INTERVAL
    phase = 2 * np.pi * t / ORBIT_PERIOD
    year = t / (365.25 * 86400)
    values = base + amplitude * np.sin(phase + base) + drift * year
    values = values + rng.normal(0, 3, size=values.shape)
    return np.clip(np.rint(values), 0, 65535).astype(np.uint16)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--orbits", type=int, default=5000)
    parser.add_argument("--frames", type=int, default=100)
    args = parser.parse_args()

    rng = np.random.default_rng(args.seed)
    n = len(CHANNELS)
    base = rng.uniform(8000, 50000, size=n)
    amplitude = rng.uniform(50, 4000, size=n)
    drift = rng.uniform(-3000, 3000, size=n)
    # Battery voltage (channel 0) and battery temperature (channel 2) near their usual values.
    base[0], amplitude[0], drift[0] = 51000, 350, -9000
    base[2], amplitude[2], drift[2] = 24000, 500, 30000

    per_orbit = ORBIT_PERIOD // INTERVAL
    year = year_samples(rng, base, amplitude, drift, args.orbits * per_orbit + args.frames)
    files = 0
    for orbit in range(args.orbits):
        start = START + orbit * ORBIT_PERIOD
        raw = year[orbit * per_orbit:orbit * per_orbit + args.frames]
        receptions = [("A", CHANNELS, raw)]
        if rng.random() < 0.10:
            if rng.random() < 0.5:
                keep = np.sort(rng.choice(n, size=int(rng.integers(10, n)), replace=False))
                order = rng.permutation(keep)
            else:
                order = np.arange(n)
            second = raw[:, order].copy()
            if rng.random() < 0.3:
                second[rng.integers(0, args.frames), rng.integers(0, len(order))] ^= 0x0100
            receptions.append(("B", [CHANNELS[i] for i in order], second))
        for station, channels, samples in receptions:
            data = wod_file(start, INTERVAL, channels, samples)
            cut = rng.random()
            if cut < 0.005:
                data = data[: int(rng.integers(1, 11 + len(channels)))]
            elif cut < 0.025:
                data = data[: len(data) - int(rng.integers(1, 2 * len(channels)))]
            when = datetime.datetime.fromtimestamp(start, datetime.timezone.utc)
            folder = os.path.join(args.out, station, when.strftime("%Y-%m"))
            os.makedirs(folder, exist_ok=True)
            name = "vexal-%s-%s.wod" % (station, when.strftime("%Y%m%d-%H%M%S"))
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            files += 1
    print("%d files in %s" % (files, args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
