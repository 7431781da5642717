#!/usr/bin/env python3
"""wod2csv beside the numpy/pandas peer, both in the C locale: medians of several runs.

Run through bench/decode/run.sh, from anywhere:  bench/decode/run.sh [BUILD_DIR]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
PEER = os.path.join("..", "shared", "bench", "peer_numpy.py")  # relative to the repository
LARGE = "vexal-2009-12-05-long.wod"  # 5999 frames x 129 channels, the largest legal file
ORBIT = "vexal-2009-12-04.wod"  # 100 frames x 40 channels

TARGET_LARGE_RATIO = 30.0
TARGET_BATCH_RATIO = 20.0
TARGET_PEAK_MB = 40.0


def run_once(command):
    """Wall time in seconds and peak resident memory in MB of one run of command."""
    env = dict(os.environ, LC_ALL="C")
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=REPO, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    err = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("%s failed (%d):\n%s" % (command[0], child.returncode, err))
    return elapsed, usage.ru_maxrss / 1024.0


def measure(label, command, runs):
    times, peaks = [], []
    run_once(command)  # the files into the page cache, the program into memory
    for _ in range(runs):
        t, peak = run_once(command)
        times.append(t)
        peaks.append(peak)
    median = statistics.median(times)
    print("  %-34s median %9.1f ms  (min %.1f, max %.1f; %d runs)  peak RSS %.1f MB" %
          (label, median * 1000, min(times) * 1000, max(times) * 1000, runs, max(peaks)))
    return median, max(peaks)


def verdict(ok):
    return "meets the target" if ok else "MISSES the target"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build", help="build folder (default: build)")
    parser.add_argument("--runs", type=int, default=7, help="timed runs of each command")
    parser.add_argument("--batch", type=int, default=1000, help="files in the batch")
    args = parser.parse_args()

    build = os.path.join(REPO, args.build) if not os.path.isabs(args.build) else args.build
    wod2csv = os.path.join(build, "bin", "wod2csv")
    bench_decode = os.path.join(build, "bin", "bench_decode")
    for program in (wod2csv, bench_decode):
        if not os.access(program, os.X_OK):
            sys.exit("%s is not built; build the targets wod2csv and bench_decode first" % program)
    if not os.access(os.path.join(REPO, PEER), os.X_OK):
        sys.exit("the peer %s is missing" % PEER)
    samples = os.path.join(REPO, "samples")
    calibration = os.path.join(samples, "TaviCoef.csv")

    work = tempfile.mkdtemp(prefix="vexal-bench-")
    try:
        large = os.path.join(work, LARGE)
        shutil.copy(os.path.join(samples, LARGE), large)
        batch_dir = os.path.join(work, "batch")
        os.mkdir(batch_dir)
        batch = []
        for k in range(args.batch):
            path = os.path.join(batch_dir, "vexal-orbit-%04d.wod" % k)
            shutil.copy(os.path.join(samples, ORBIT), path)
            batch.append(path)

        print("LC_ALL=C; wod2csv from %s; peer %s" % (build, PEER))
        print("Largest legal file (5999 frames x 129 channels), one call each:")
        ours_large, ours_peak = measure("wod2csv", [wod2csv, "--calibration", calibration, large],
                                        args.runs)
        peer_large, peer_peak = measure("peer", [PEER, calibration, large], args.runs)
        print("Batch of %d one-orbit files (100 frames x 40 channels), one call each:" % args.batch)
        ours_batch, _ = measure("wod2csv", [wod2csv, "--calibration", calibration] + batch,
                                max(3, args.runs // 2))
        peer_batch, _ = measure("peer", [PEER, calibration] + batch, max(3, args.runs // 2))

        large_ratio = peer_large / ours_large
        batch_ratio = peer_batch / ours_batch
        print()
        print("Largest file: wod2csv is %.1fx faster than the peer (target >= %.0fx): %s" %
              (large_ratio, TARGET_LARGE_RATIO, verdict(large_ratio >= TARGET_LARGE_RATIO)))
        print("Largest file: wod2csv peak RSS %.1f MB, the peer's %.1f MB (target <= %.0f MB): %s" %
              (ours_peak, peer_peak, TARGET_PEAK_MB, verdict(ours_peak <= TARGET_PEAK_MB)))
        print("Batch: wod2csv is %.1fx faster than the peer (target >= %.0fx): %s" %
              (batch_ratio, TARGET_BATCH_RATIO, verdict(batch_ratio >= TARGET_BATCH_RATIO)))
        print()
        sys.stdout.flush()
        subprocess.run([bench_decode, calibration, large, str(max(args.runs, 15))], check=True,
                       env=dict(os.environ, LC_ALL="C"))
        ok = (large_ratio >= TARGET_LARGE_RATIO and batch_ratio >= TARGET_BATCH_RATIO and
              ours_peak <= TARGET_PEAK_MB)
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
