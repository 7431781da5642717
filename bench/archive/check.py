#!/usr/bin/python3
"""wod2csv --check on a year of orbits, against --merge --portable on it and the numpy/pandas
check peer (bench/peer_check.py); and the excursions of both on an archive made to hold them at
file borders, across gaps and inside duplicates.

Usage: bench/archive/check.py [BUILD_DIR] [ROUNDS] [ARCHIVE_DIR]

1. The planted archive (made here from a seed): three channels of samples/TaviCoef.csv (linear,
   cubic, fifth order), 400 orbits of 20 frames at 60 s whose files share their last two frame
   times with the next orbit's, a second reception of every fifth orbit by station "B" (dropped
   as duplicates, since "A" sorts first) with frames out of limits where A's are within, and a
   missing orbit every 25 (a gap). Runs out of limits are planted across the borders and on
   both sides of the gaps, over a noise that is out of limits now and then. wod2csv --check
   --portable and the peer must print the same lines.
2. The year of bench/archive (tools/make_orbit_archive.py, 5,478 files) with limits at the
   0.2nd, 1st, 99th and 99.8th percentiles (to three decimals) of each channel's values in its
   first 200 files, and with samples/WodLimits.csv: the outputs compared the same way, then,
   rounds alternating, timed:
   `wod2csv --check --portable -r YEAR`, `wod2csv --merge OUT --portable -q -r YEAR` and the
   peer. Medians of ROUNDS (3).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from bench_common import median

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tools"))
from wod_file import wod_bytes  # noqa: E402

PYTHON = "/usr/bin/python3"  # the interpreter with numpy and pandas
PEER = os.path.join(REPO, "bench", "peer_check.py")
CALIBRATION = os.path.join(REPO, "samples", "TaviCoef.csv")
TARGET_MERGE = 0.5
TARGET_PEER = 30.0
SEED = 20101225
START = 1262304000
INTERVAL = 60
FRAMES = 20
STEP = (FRAMES - 2) * INTERVAL  # each file repeats the first two frames of the next


def calibration():
    table = {}
    for line in open(CALIBRATION, encoding="utf-8"):
        if line.startswith("NOTES"):
            break
        cols = line.rstrip("\r\n").split(",")
        table[int(cols[1])] = [float(x) for x in cols[3:9]]
    return table


def values_of(a):
    c = np.arange(65536, dtype=np.float64)
    return (a[0] + a[1] * c + a[2] * (c * c) + a[3] * (c * c * c) + a[4] * np.power(c, 4)
            + a[5] * np.power(c, 5))


def make_planted(folder, rng):
    """Writes the planted archive and its limits; returns the limits path and what was planted."""
    channels = [0, 2, 70]
    bounds = {0: (6.6, 7.2, 8.4, 8.45), 2: (0.0, 5.0, 35.0, 45.0), 70: (-45.0, -35.0, 50.0, 80.0)}
    limits = os.path.join(folder, "limits.csv")
    with open(limits, "w", encoding="utf-8") as f:
        f.write("# planted limits\n")
        f.write("0,6.6,7.2,8.4,8.45,\"Battery voltage; the pack\"\n")
        f.write("2;0;5;35;45;Battery temp\n")
        f.write("70,-45,-35,50,80\n")
    cal = calibration()
    raw_of = {}
    for ch in channels:
        v = values_of(cal[ch])
        cl, wl, wh, chi = bounds[ch]
        ok = np.flatnonzero((v > wl + 0.1 * (wh - wl)) & (v < wh - 0.1 * (wh - wl)))
        warn = np.flatnonzero((v > wh) & (v < chi))
        crit = np.flatnonzero((v > chi) & (v < chi + 0.2 * (chi - cl)))
        raw_of[ch] = (ok, warn, crit)

    def draw(ch, kind, size):
        pool = raw_of[ch][kind]
        return rng.choice(pool, size=size)

    orbits = 400
    # The year's samples by frame time, so that the frames two files share are equal.
    total = orbits * (FRAMES - 2) + 2
    year = np.zeros((total, len(channels)), dtype=np.uint16)
    for j, ch in enumerate(channels):
        kind = rng.choice(3, size=total, p=[0.9, 0.08, 0.02])
        for k in range(3):
            year[kind == k, j] = draw(ch, k, int((kind == k).sum()))
    planted = {"borders": 0, "gaps": 0, "duplicates": 0}
    missing = set(range(12, orbits, 25))
    for orbit in range(orbits - 1):
        border = (orbit + 1) * (FRAMES - 2)  # first frame of the next orbit
        if orbit % 3 == 0 and orbit + 1 not in missing and orbit not in missing:
            j = orbit % len(channels)
            year[border - 3:border + 3, j] = draw(channels[j], 1 + orbit % 2, 6)
            planted["borders"] += 1
        if orbit + 1 in missing:
            # Out of limits at the end of this orbit and the start of the one after the gap.
            j = orbit % len(channels)
            after = (orbit + 2) * (FRAMES - 2)
            year[border - 1:border + 2, j] = draw(channels[j], 2, 3)
            year[after:after + 2, j] = draw(channels[j], 1, 2)
            planted["gaps"] += 1
    for station in ("A", "B"):
        os.makedirs(os.path.join(folder, station), exist_ok=True)
    for orbit in range(orbits):
        if orbit in missing:
            continue
        first = orbit * (FRAMES - 2)
        raw = year[first:first + FRAMES]
        start = START + orbit * STEP
        name = "orbit-%04d.wod" % orbit
        open(os.path.join(folder, "A", name), "wb").write(
            wod_bytes(start, start + (FRAMES - 1) * INTERVAL, INTERVAL, channels, raw))
        if orbit % 5 == 0:
            second = raw.copy()
            k = int(rng.integers(2, FRAMES - 2))
            j = orbit % len(channels)
            second[k - 1:k + 2, j] = draw(channels[j], 2, 3)
            planted["duplicates"] += 1
            open(os.path.join(folder, "B", name), "wb").write(
                wod_bytes(start, start + (FRAMES - 1) * INTERVAL, INTERVAL, channels, second))
    return limits, planted


def percentile_limits(year, target):
    """Limits at the 0.2nd, 1st, 99th and 99.8th percentiles of each channel's values in the
    first 200 files of the year, to three decimals."""
    cal = calibration()
    files = wod_files(year)[:200]
    samples = {}
    for path in files:
        data = open(path, "rb").read()
        if len(data) < 11 or len(data) < 11 + data[10]:
            continue
        n = data[10]
        channels = list(data[11:11 + n])
        frames = (len(data) - 11 - n) // (2 * n)
        raw = np.frombuffer(data, dtype="<u2", count=frames * n, offset=11 + n).reshape(frames, n)
        for j, ch in enumerate(channels):
            samples.setdefault(ch, []).append(raw[:, j])
    with open(target, "w", encoding="utf-8") as f:
        for ch in sorted(samples):
            if ch not in cal:
                continue
            v = values_of(cal[ch])[np.concatenate(samples[ch])]
            q = np.percentile(v, [0.2, 1, 99, 99.8])
            f.write("%d,%.3f,%.3f,%.3f,%.3f\n" % (ch, q[0], q[1], q[2], q[3]))


def wod_files(folder):
    found = []
    for top, dirs, names in os.walk(os.fsencode(folder)):
        found += [os.path.join(top, n) for n in names if n.lower().endswith(b".wod")]
    return [os.fsdecode(p) for p in sorted(found)]


def run(args, out=None):
    start = time.perf_counter()
    with open(out or os.devnull, "wb") as sink:
        code = subprocess.run(args, stdout=sink, stderr=subprocess.DEVNULL,
                              env=dict(os.environ, LC_ALL="C")).returncode
    return time.perf_counter() - start, code


def compare(wod2csv, limits, folder, work, label):
    """Runs both on the folder; returns the number of excursions when they agree."""
    ours = os.path.join(work, "ours.txt")
    peer = os.path.join(work, "peer.txt")
    _, code = run([wod2csv, "--check", "--portable", "--calibration", CALIBRATION, "--limits",
                   limits, "-r", folder], ours)
    run([PYTHON, PEER, CALIBRATION, limits] + wod_files(folder), peer)
    a = open(ours, "rb").read().splitlines()
    b = open(peer, "rb").read().splitlines()
    same = a == b
    print("%s: wod2csv %d excursions (exit %d), peer %d: %s" %
          (label, len(a) - 1, code, len(b) - 1, "the same lines" if same else "DIFFERENT"))
    if not same:
        for x, y in zip(a, b):
            if x != y:
                print("  first difference:\n    wod2csv %s\n    peer    %s" % (x, y))
                break
        sys.exit(1)
    return a[1:]


def main():
    build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    wod2csv = os.path.join(build, "bin", "wod2csv")
    if not os.access(wod2csv, os.X_OK):
        sys.exit("no %s: build first" % wod2csv)
    work = tempfile.mkdtemp()
    try:
        planted_dir = os.path.join(work, "planted")
        os.makedirs(planted_dir)
        limits, planted = make_planted(planted_dir, np.random.default_rng(SEED))
        lines = compare(wod2csv, limits, planted_dir, work, "planted archive")
        # Excursions whose last frame lies beyond their first frame's file.
        crossing = 0
        for line in lines:
            f = line.split(b"\t")
            first = os.path.basename(os.fsdecode(f[9]))
            orbit = int(first[6:10])
            last_time = START + orbit * STEP + (FRAMES - 1) * INTERVAL
            to = int(np.datetime64(os.fsdecode(f[4]).rstrip("Z"), "s").astype(np.int64))
            crossing += to > last_time
        print("  planted: %d runs across file borders, %d gaps with runs on both sides, %d "
              "dropped duplicates out of limits; found %d excursions across a border" %
              (planted["borders"], planted["gaps"], planted["duplicates"], crossing))

        if len(sys.argv) > 3:
            year = sys.argv[3]
        else:
            year = os.path.join(work, "year")
            subprocess.run([PYTHON, os.path.join(REPO, "tools", "make_orbit_archive.py"), year],
                           check=True, stdout=subprocess.DEVNULL)
        tight = os.path.join(work, "percentiles.csv")
        percentile_limits(year, tight)
        for label, lim in (("percentile limits", tight),
                           ("samples/WodLimits.csv", os.path.join(REPO, "samples",
                                                                  "WodLimits.csv"))):
            compare(wod2csv, lim, year, work, "year, " + label)
            checks, merges, peers = [], [], []
            for _ in range(rounds):
                seconds, _ = run([wod2csv, "--check", "--portable", "--calibration", CALIBRATION,
                                  "--limits", lim, "-r", year])
                checks.append(seconds)
                seconds, _ = run([wod2csv, "--merge", os.path.join(work, "merged.csv"),
                                  "--portable", "-q", "--calibration", CALIBRATION, "-r", year])
                merges.append(seconds)
                seconds, _ = run([PYTHON, PEER, CALIBRATION, lim] + wod_files(year))
                peers.append(seconds)
            c, m, p = median(checks), median(merges), median(peers)
            print("  --check %.0f ms, --merge --portable %.0f ms: %.2fx (target at most %.1fx); "
                  "peer %.0f ms: %.1fx faster (target at least %.0fx)" %
                  (1000 * c, 1000 * m, c / m, TARGET_MERGE, 1000 * p, p / c, TARGET_PEER))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
