#!/usr/bin/env python3
"""wod2csv beside the numpy/pandas peer and the plain C floor, all in the C locale.

Run through bench/decode/run.sh, from anywhere:  bench/decode/run.sh [BUILD_DIR]

Three inputs: the project's largest sample, the worst real case (the largest legal size, noisy
samples, every channel a full fifth-order polynomial; made by tools/make_worst_case.py from its
seed) and a batch of one-orbit files. For each, wod2csv runs paired with the floor (runs taken
in turn), then paired with the peer; each ratio is of the medians of one such paired run.

The peer is peer_numpy.py of ../shared/bench (beside the repository, or $VEXAL_SHARED_BENCH),
else the project's own bench/decode/peer_numpy.py. The floor is floor_fast_csv.c there, built
here with cc -O2; without it the run has no floor ratios and says so. The merge peer
(peer_merge.py there) is timed on the batch when it is there.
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
# ../shared/bench beside the repository; VEXAL_SHARED_BENCH names another place (a work tree
# kept elsewhere than its main clone).
SHARED = os.environ.get("VEXAL_SHARED_BENCH",
                        os.path.join(os.path.dirname(REPO), "shared", "bench"))
FLOOR_SOURCE = os.path.join(SHARED, "floor_fast_csv.c")
MERGE_PEER = os.path.join(SHARED, "peer_merge.py")
SHARED_PEER = os.path.join(SHARED, "peer_numpy.py")
OWN_PEER = os.path.join(REPO, "bench", "decode", "peer_numpy.py")
# The peers need numpy and pandas, which the python3 first on PATH may lack.
PEER_PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
LARGE = "vexal-2009-12-05-long.wod"  # 5999 frames x 129 channels, the largest legal file
ORBIT = "vexal-2009-12-04.wod"  # 100 frames x 40 channels

# (case, what): (at most this many times the floor's time, at least this many times faster
# than the peer).
TARGETS = {
    "sample": (1.0, 50.0),
    "worst": (1.2, 40.0),
    "batch": (1.3, 30.0),
    "batch, replacing": (None, 20.0),
    "batch, -j 8": (1.4, None),
}
# wod2csv -j JOBS on the batch against the floor run as xargs -P JOBS, each floor process given
# an equal share of the files.
JOBS = 8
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
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed:\n%s" % (" ".join(command[:3]), err))
    return elapsed, usage.ru_maxrss / 1024.0


def remove_files(paths):
    for path in paths:
        try:
            os.remove(path)
        except FileNotFoundError:
            pass


def measure_group(commands, runs, outputs=None):
    """Median wall time and largest peak RSS of each command (label -> argv), their runs taken
    in turn so that none meets a machine another has warmed or loaded. Before each run the data
    written so far goes to disk, so that no run pays for the write-back of the one before. With
    outputs (label -> the files that command writes), they are removed before each of its runs:
    every run then writes new files instead of replacing those of the run before."""
    times = {label: [] for label in commands}
    peaks = {label: [] for label in commands}
    for command in commands.values():
        run_once(command)  # the files into the page cache, the programs into memory
    for _ in range(runs):
        for label, command in commands.items():
            if outputs:
                remove_files(outputs.get(label, []))
            os.sync()
            t, peak = run_once(command)
            times[label].append(t)
            peaks[label].append(peak)
    medians = {}
    for label in commands:
        medians[label] = statistics.median(times[label])
        print("    %-8s median %9.1f ms  (min %.1f, max %.1f; %d runs)  peak RSS %.1f MB" %
              (label, medians[label] * 1000, min(times[label]) * 1000,
               max(times[label]) * 1000, runs, max(peaks[label])))
    return medians, {label: max(p) for label, p in peaks.items()}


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


def verdict(ok):
    return "meets the target" if ok else "MISSES the target"


def report(case, figures):
    """One line per ratio of the case, against its target."""
    floor_target, peer_target = TARGETS[case]
    ok = True
    if "floor ratio" in figures:
        ratio = figures["floor ratio"]
        met = floor_target is None or ratio <= floor_target
        target = "target <= %.1fx: %s" % (floor_target, verdict(met)) if floor_target \
            else "no target"
        print("%-18s wod2csv takes %5.2fx the floor's time (%s)" % (case + ":", ratio, target))
        ok = ok and met
    if "peer ratio" not in figures:
        return ok
    ratio = figures["peer ratio"]
    print("%-18s wod2csv is %5.1fx faster than the peer (target >= %.0fx: %s)" %
          (case + ":", ratio, peer_target, verdict(ratio >= peer_target)))
    return ok and ratio >= peer_target


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build", help="build folder (default: build)")
    parser.add_argument("--runs", type=int, default=9, help="timed runs of each command")
    parser.add_argument("--batch", type=int, default=1000, help="files in the batch")
    parser.add_argument("--against", metavar="OTHER_BUILD",
                        help="another build folder whose wod2csv joins the floor's pairs (before "
                             "and after in one run)")
    parser.add_argument("--no-peer", action="store_true", help="leave out the peers")
    parser.add_argument("--jobs-only", action="store_true",
                        help="only the batch with -j %d against the floor under xargs -P %d"
                        % (JOBS, JOBS))
    args = parser.parse_args()

    build = os.path.join(REPO, args.build) if not os.path.isabs(args.build) else args.build
    wod2csv = os.path.join(build, "bin", "wod2csv")
    bench_decode = os.path.join(build, "bin", "bench_decode")
    for program in (wod2csv, bench_decode):
        if not os.access(program, os.X_OK):
            sys.exit("%s is not built; build the targets wod2csv and bench_decode first" % program)
    other = None
    if args.against:
        other = os.path.join(args.against, "bin", "wod2csv")
        if not os.access(other, os.X_OK):
            sys.exit("%s is not built" % other)
    peer = SHARED_PEER if os.access(SHARED_PEER, os.X_OK) else OWN_PEER
    samples = os.path.join(REPO, "samples")
    calibration = os.path.join(samples, "TaviCoef.csv")

    work = tempfile.mkdtemp(prefix="vexal-bench-")
    try:
        large = os.path.join(work, LARGE)
        shutil.copy(os.path.join(samples, LARGE), large)
        subprocess.run([sys.executable, os.path.join(REPO, "tools", "make_worst_case.py"),
                        work], check=True)
        worst = os.path.join(work, "worst-case.wod")
        worst_calibration = os.path.join(work, "worst-case-coef.csv")
        batch_dir = os.path.join(work, "batch")
        os.mkdir(batch_dir)
        batch = []
        for k in range(args.batch):
            path = os.path.join(batch_dir, "vexal-orbit-%04d.wod" % k)
            shutil.copy(os.path.join(samples, ORBIT), path)
            batch.append(path)

        print("LC_ALL=C; wod2csv from %s; peer %s" % (build, peer))
        floor = build_floor(work)
        results = {}
        peak = 0.0
        batch_runs = max(3, args.runs // 2)
        cases = (("sample", calibration, [large], args.runs, True),
                 ("worst", worst_calibration, [worst], args.runs, True),
                 ("batch", calibration, batch, batch_runs, True),
                 ("batch, replacing", calibration, batch, batch_runs, False))
        if floor:
            # Each floor process takes an equal share of the files, as -j shares them out.
            listing = os.path.join(work, "batch.list")
            with open(listing, "w") as out:
                out.write("".join(path + "\n" for path in batch))
            share = str((len(batch) + JOBS - 1) // JOBS)
            print("batch, -j %d (%d files), new exports:" % (JOBS, len(batch)))
            print("  against the floor run as xargs -P %d -n %s:" % (JOBS, share))
            medians, _ = measure_group(
                {"wod2csv": [wod2csv, "--calibration", calibration, "-j", str(JOBS)] + batch,
                 "floor": ["xargs", "-a", listing, "-P", str(JOBS), "-n", share, floor,
                           calibration]},
                batch_runs, outputs_of(batch))
            results["batch, -j 8"] = {"floor ratio": medians["wod2csv"] / medians["floor"]}
        if args.jobs_only:
            cases = ()
        for case, cal, inputs, runs, new_files in cases:
            print("%s (%d file%s), %s:" % (case, len(inputs), "s" if len(inputs) > 1 else "",
                                            "new exports" if new_files else
                                            "replacing the exports of the run before"))
            ours = [wod2csv, "--calibration", cal] + inputs
            outputs = outputs_of(inputs) if new_files else None
            results[case] = {}
            # Two pairs: the peer's long runs would slow the floor's machine as well.
            if floor and new_files:
                print("  against the floor:")
                group = {"wod2csv": ours, "floor": [floor, cal] + inputs}
                if other:
                    group["before"] = [other] + ours[1:]
                    outputs["before"] = outputs["wod2csv"]
                medians, peaks = measure_group(group, runs, outputs)
                results[case]["floor ratio"] = medians["wod2csv"] / medians["floor"]
                if other:
                    print("    before: %.2fx the floor's time; this build takes %.2fx its time" %
                          (medians["before"] / medians["floor"],
                           medians["wod2csv"] / medians["before"]))
                if not case.startswith("batch"):
                    peak = max(peak, peaks["wod2csv"])
            if args.no_peer:
                continue
            print("  against the peer:")
            medians, peaks = measure_group({"wod2csv": ours,
                                            "peer": [PEER_PYTHON, peer, cal] + inputs},
                                           runs, outputs)
            results[case]["peer ratio"] = medians["peer"] / medians["wod2csv"]
            if not case.startswith("batch"):
                peak = max(peak, peaks["wod2csv"])

        if args.no_peer or args.jobs_only:
            merge_ratio = None
        elif os.access(MERGE_PEER, os.X_OK):
            print("The merge peer, %s, merging the batch into one file (wod2csv converts it):" %
                  MERGE_PEER)
            merged = os.path.join(work, "merged.csv")
            medians, _ = measure_group(
                {"wod2csv": [wod2csv, "--calibration", calibration] + batch,
                 "merge": [PEER_PYTHON, MERGE_PEER, calibration, merged] + batch},
                batch_runs, {"wod2csv": outputs_of(batch)["wod2csv"], "merge": [merged]})
            merge_ratio = medians["merge"] / medians["wod2csv"]
        else:
            merge_ratio = None
            print("The merge peer %s is not there: not timed in this run." % MERGE_PEER)

        print()
        ok = all([report(case, results[case]) for case in results])
        if merge_ratio is not None:
            print("%-18s the merge peer takes %.1fx wod2csv's time" % ("batch, merge:",
                                                                      merge_ratio))
        print("%-18s wod2csv %.1f MB (target <= %.0f MB): %s" %
              ("peak RSS:", peak, TARGET_PEAK_MB, verdict(peak <= TARGET_PEAK_MB)))
        ok = ok and peak <= TARGET_PEAK_MB
        print()
        sys.stdout.flush()
        if args.jobs_only:
            return 0 if ok else 1
        env = dict(os.environ, LC_ALL="C")
        print("In one process, the largest sample:")
        sys.stdout.flush()
        subprocess.run([bench_decode, calibration, large, str(max(args.runs, 15))], check=True,
                       env=env)
        print("In one process, the worst case:")
        sys.stdout.flush()
        subprocess.run([bench_decode, worst_calibration, worst, str(max(args.runs, 15))],
                       check=True, env=env)
        remove_files(outputs_of(batch)["wod2csv"])
        subprocess.run([bench_decode, "--batch", calibration] + batch, check=True, env=env)
        bench_caches = os.path.join(build, "bin", "bench_caches")
        if os.access(bench_caches, os.X_OK):
            print("What the caches of the decoding core save:")
            sys.stdout.flush()
            subprocess.run([bench_caches, calibration], check=True, env=env)
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
