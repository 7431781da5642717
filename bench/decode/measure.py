#!/usr/bin/env python3
"""wod2csv beside the numpy/pandas peer, both in the C locale: medians of several runs.

Run through bench/decode/run.sh, from anywhere:  bench/decode/run.sh [BUILD_DIR]

The peer is the project's own bench/decode/peer_numpy.py. Where ../shared/bench/ (beside the
repository, or $VEXAL_SHARED_BENCH) holds them, wod2csv is also measured against the plain C conversion there
(floor_fast_csv.c, built here with cc -O2) and the merge peer (peer_merge.py) is timed on the
same batch; the run says which of them it did not find.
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
PEER = os.path.join("bench", "decode", "peer_numpy.py")  # relative to the repository
# ../shared/bench beside the repository; VEXAL_SHARED_BENCH names another place (a work tree
# kept elsewhere than its main clone).
SHARED = os.environ.get("VEXAL_SHARED_BENCH",
                        os.path.join(os.path.dirname(REPO), "shared", "bench"))
FLOOR_SOURCE = os.path.join(SHARED, "floor_fast_csv.c")
MERGE_PEER = os.path.join(SHARED, "peer_merge.py")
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


def remove_files(paths):
    for path in paths:
        try:
            os.remove(path)
        except FileNotFoundError:
            pass


def measure_pair(ours, peer, runs, outputs=None, labels=("wod2csv", "peer")):
    """Median wall time and the largest peak RSS of each command, their runs alternating so that
    neither meets a machine the other has warmed or loaded. Before each run the data written so
    far goes to disk, so that no run pays for the write-back of the one before. With outputs
    (the files each command writes), they are removed before each run: every run then writes
    new files instead of replacing those of the run before."""
    results = {labels[0]: ([], []), labels[1]: ([], [])}
    run_once(ours)  # the files into the page cache, the programs into memory
    run_once(peer)
    for _ in range(runs):
        for label, command in ((labels[0], ours), (labels[1], peer)):
            if outputs:
                remove_files(outputs[label])
            os.sync()
            t, peak = run_once(command)
            results[label][0].append(t)
            results[label][1].append(peak)
    medians = {}
    for label, (times, peaks) in results.items():
        medians[label] = (statistics.median(times), max(peaks))
        print("    %-8s median %9.1f ms  (min %.1f, max %.1f; %d runs)  peak RSS %.1f MB" %
              (label, medians[label][0] * 1000, min(times) * 1000, max(times) * 1000, runs,
               max(peaks)))
    return medians[labels[0]], medians[labels[1]]


def outputs_of(inputs):
    return {"wod2csv": [os.path.splitext(p)[0] + ".csv" for p in inputs],
            "peer": [p + ".peer.csv" for p in inputs],
            "floor": [os.path.splitext(p)[0] + ".base.csv" for p in inputs]}


def build_floor(work):
    """The floor program built from ../shared/bench, or None (with the reason) without it."""
    if not os.path.exists(FLOOR_SOURCE):
        print("The floor %s is not there: no floor ratios in this run." % FLOOR_SOURCE)
        return None
    program = os.path.join(work, "floor_fast_csv")
    subprocess.run(["cc", "-O2", "-o", program, FLOOR_SOURCE, "-lm"], check=True)
    return program


def against_floor(floor, ours, inputs, runs, what):
    """wod2csv's median over the floor's, both writing new files."""
    print("  %s, against the floor (both writing new files):" % what)
    outputs = outputs_of(inputs)
    (t_ours, _), (t_floor, _) = measure_pair(ours, [floor, ours[2]] + inputs, runs,
                                             {"wod2csv": outputs["wod2csv"],
                                              "floor": outputs["floor"]}, ("wod2csv", "floor"))
    return t_ours / t_floor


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
        floor = build_floor(work)
        print("Largest legal file (5999 frames x 129 channels), one call each:")
        large_ours = [wod2csv, "--calibration", calibration, large]
        large_peer = [PEER, calibration, large]
        print("  writing a new export:")
        (ours_large, ours_peak), (peer_large, peer_peak) = measure_pair(
            large_ours, large_peer, args.runs, outputs_of([large]))
        print("  replacing the export of the run before:")
        (ours_large_r, ours_peak_r), (peer_large_r, _) = measure_pair(large_ours, large_peer,
                                                                      args.runs)
        ours_peak = max(ours_peak, ours_peak_r)

        batch_runs = max(3, args.runs // 2 + 1)
        print("Batch of %d one-orbit files (100 frames x 40 channels), one call each:" % args.batch)
        batch_ours = [wod2csv, "--calibration", calibration] + batch
        batch_peer = [PEER, calibration] + batch
        print("  writing new exports:")
        (ours_batch, _), (peer_batch, _) = measure_pair(batch_ours, batch_peer, batch_runs,
                                                        outputs_of(batch))
        print("  replacing the exports of the run before:")
        (ours_batch_r, _), (peer_batch_r, _) = measure_pair(batch_ours, batch_peer, batch_runs)

        floor_ratios = {}
        if floor:
            print("The floor, %s:" % FLOOR_SOURCE)
            floor_ratios["large"] = against_floor(floor, large_ours, [large], args.runs,
                                                  "Largest file")
            floor_ratios["batch"] = against_floor(floor, batch_ours, batch, batch_runs,
                                                  "Batch")
        merge_ratio = None
        if os.access(MERGE_PEER, os.X_OK):
            print("The merge peer, %s, merging the batch into one file (wod2csv converts it):" %
                  MERGE_PEER)
            merged = os.path.join(work, "merged.csv")
            (t_ours, _), (t_merge, _) = measure_pair(
                batch_ours, [MERGE_PEER, calibration, merged] + batch, batch_runs,
                {"wod2csv": outputs_of(batch)["wod2csv"], "merge": [merged]},
                ("wod2csv", "merge"))
            merge_ratio = t_merge / t_ours
        else:
            print("The merge peer %s is not there: not timed in this run." % MERGE_PEER)

        ratios = {
            "large": peer_large / ours_large,
            "large_r": peer_large_r / ours_large_r,
            "batch": peer_batch / ours_batch,
            "batch_r": peer_batch_r / ours_batch_r,
        }
        print()
        for key, what, target in (("large", "Largest file, new export", TARGET_LARGE_RATIO),
                                  ("batch", "Batch, new exports", TARGET_BATCH_RATIO)):
            print("%-26s wod2csv is %5.1fx faster than the peer (target >= %.0fx): %s" %
                  (what + ":", ratios[key], target, verdict(ratios[key] >= target)))
        for key, what in (("large_r", "Largest file, replacing"), ("batch_r", "Batch, replacing")):
            print("%-26s wod2csv is %5.1fx faster than the peer (the same target: %s)" %
                  (what + ":", ratios[key], "met" if ratios[key] >= (
                      TARGET_LARGE_RATIO if key == "large_r" else TARGET_BATCH_RATIO) else "not met"))
        for key, what in (("large", "Largest file, floor:"), ("batch", "Batch, floor:")):
            if key in floor_ratios:
                print("%-26s wod2csv takes %.2fx the floor's time" % (what, floor_ratios[key]))
        if merge_ratio is not None:
            print("%-26s the merge peer takes %.1fx wod2csv's time" % ("Batch, merge peer:",
                                                                    merge_ratio))
        print("%-26s wod2csv %.1f MB, the peer %.1f MB (target <= %.0f MB): %s" %
              ("Largest file, peak RSS:", ours_peak, peer_peak, TARGET_PEAK_MB,
               verdict(ours_peak <= TARGET_PEAK_MB)))
        print()
        sys.stdout.flush()
        subprocess.run([bench_decode, calibration, large, str(max(args.runs, 15))], check=True,
                       env=dict(os.environ, LC_ALL="C"))
        # The targets are for converting files; replacing earlier exports adds the file
        # system's cost of freeing their blocks, which both sides pay alike per file.
        ok = (ratios["large"] >= TARGET_LARGE_RATIO and ratios["batch"] >= TARGET_BATCH_RATIO and
              ours_peak <= TARGET_PEAK_MB)
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
