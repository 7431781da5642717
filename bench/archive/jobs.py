#!/usr/bin/python3
"""wod2csv -j 4 against one file at a time on a batch of 1000 one-orbit files.

Usage: bench/archive/jobs.py [BUILD_DIR] [ROUNDS]

Makes the files with tools/make_orbit_archive.py in a scratch folder (the first 1000 readable
files of 1000 orbits, in one folder), then, rounds alternating, times
`wod2csv -q FOLDER` and `wod2csv -q -j 4 FOLDER`, each writing new exports (none there before)
and replacing those of the run before. The exports of both must be byte for byte the same.
Where the time goes: when strace is there, one conversion of the batch (replacing) runs under
`strace -f -w -c`, which sums the wall time spent in each system call; the calls on files and
folders (stat, open, link, rename, write, ...) are set against the traced run's own time.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from bench_common import median


HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
PYTHON = "/usr/bin/python3"  # the interpreter with numpy, for the generator
FILES = 1000
# System calls that work on files and folders, as opposed to memory and the process.
FILE_CALLS = {"newfstatat", "statx", "fstat", "lstat", "stat", "openat", "open", "linkat", "rename",
              "renameat", "renameat2", "unlink", "unlinkat", "write", "read", "readlink",
              "readlinkat", "statfs", "fstatfs", "getcwd", "access", "faccessat", "faccessat2",
              "close", "fcntl", "getdents64", "ftruncate", "fallocate", "lseek", "pwrite64"}
JOBS = 4
TARGET = 1.5


def timed(args):
    start = time.perf_counter()
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, LC_ALL="C"))
    return time.perf_counter() - start


def exports(folder):
    return {n: open(os.path.join(folder, n), "rb").read()
            for n in sorted(os.listdir(folder)) if n.endswith(".csv")}


def remove_exports(folder):
    for name in os.listdir(folder):
        if name.endswith(".csv"):
            os.unlink(os.path.join(folder, name))


def main():
    build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    wod2csv = os.path.join(build, "bin", "wod2csv")
    if not os.access(wod2csv, os.X_OK):
        sys.exit("no %s: build first" % wod2csv)
    calibration = os.path.join(REPO, "samples", "TaviCoef.csv")
    work = tempfile.mkdtemp()
    try:
        year = os.path.join(work, "year")
        subprocess.run([PYTHON, os.path.join(REPO, "tools", "make_orbit_archive.py"), year,
                        "--orbits", str(FILES)], check=True, stdout=subprocess.DEVNULL)
        batch = os.path.join(work, "batch")
        os.mkdir(batch)
        found = sorted(os.path.join(top, n) for top, _, names in os.walk(year) for n in names)
        taken = 0
        for path in found:
            with open(path, "rb") as f:
                head = f.read(11)
            if len(head) < 11 or os.path.getsize(path) < 11 + head[10]:
                continue
            shutil.copy(path, os.path.join(batch, "%04d.wod" % taken))
            taken += 1
            if taken == FILES:
                break
        base = [wod2csv, "--calibration", calibration, "-q"]
        one, four, one_again, four_again = [], [], [], []
        same = True
        for _ in range(rounds):
            remove_exports(batch)
            one.append(timed(base + [batch]))
            one_again.append(timed(base + [batch]))
            reference = exports(batch)
            remove_exports(batch)
            four.append(timed(base + ["-j", str(JOBS), batch]))
            four_again.append(timed(base + ["-j", str(JOBS), batch]))
            same = same and exports(batch) == reference
        print("%d files of 100 frames x 40 channels, medians of %d rounds" % (taken, rounds))
        for label, a, b in (("new exports", one, four), ("replacing", one_again, four_again)):
            ratio = median(a) / median(b)
            print("%s: one at a time %.0f ms, -j %d %.0f ms: %.2fx (target at least %.1fx)" %
                  (label, 1000 * median(a), JOBS, 1000 * median(b), ratio, TARGET))
        if shutil.which("strace"):
            trace = os.path.join(work, "strace.txt")
            traced = timed(["strace", "-f", "-w", "-c", "-o", trace] + base + [batch])
            calls, files, counted = 0.0, 0.0, {}
            for line in open(trace).read().splitlines():
                cols = line.split()
                if len(cols) >= 5 and cols[0][0].isdigit() and cols[-1] != "total":
                    seconds = float(cols[1])
                    calls += seconds
                    if cols[-1] in FILE_CALLS:
                        files += seconds
                        counted[cols[-1]] = int(cols[3])
            top = sorted(counted.items(), key=lambda item: -item[1])[:6]
            print("under strace (replacing, one at a time): %.0f ms, of which %.0f ms in system "
                  "calls, %.0f ms (%.0f %%) on files and folders; per file: %s" %
                  (1000 * traced, 1000 * calls, 1000 * files, 100 * files / traced,
                   ", ".join("%s %.0f" % (name, count / taken) for name, count in top)))
        print("exports of -j %d byte for byte those of one at a time: %s" %
              (JOBS, "yes" if same else "NO"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
