#!/usr/bin/python3
"""wod2csv --summary --portable on a year of orbits against the numpy/pandas summary peer.

Usage: bench/archive/summary.py [BUILD_DIR] [ROUNDS] [ARCHIVE_DIR]

Makes the year with tools/make_orbit_archive.py in a scratch folder (unless ARCHIVE_DIR is given),
then, rounds alternating, times `wod2csv --summary OUT --portable -q -r YEAR`, the same with
`-j 4` and `-j 8`, and `bench/peer_summary.py CALIBRATION OUT FILE...` (numpy and pandas, run by
/usr/bin/python3) on the same files in the same order, each with its peak resident memory (by
/usr/bin/time), and prints the ratios. The peer is given only the files it can read (it stops at
a file cut inside its header; wod2csv skips such a file too). The outputs must hold the same
rows and columns: every field the same after CR LF becomes LF and the peer's "-0.000" becomes
"0.000", but for a mean, which may differ by one in its last decimal where the mean lies on a
half (the two add the values in another order). Two calibrations: the project's TaviCoef.csv,
and the worst case, every channel with six non-zero coefficients. Finally runs
build/bin/summary_bench for the shares of walking, taking each input once, the output check,
reading and the rest.
"""

import csv
import os
import shutil
import subprocess
import sys
import tempfile

from bench_common import median, readable, six_coefficients, timed, wod_files


HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
PEER = os.path.join(REPO, "bench", "peer_summary.py")
PYTHON = "/usr/bin/python3"  # the interpreter with numpy and pandas
TARGET_RATIO = 20.0
JOBS = (4, 8)


def compare(ours, peer):
    """(rows, columns, means one off in the last decimal, other differences)."""
    with open(ours, newline="", encoding="utf-8") as a, open(peer, newline="",
                                                             encoding="utf-8") as b:
        ours_rows = list(csv.reader(a))
        peer_rows = list(csv.reader(b))
    if len(ours_rows) != len(peer_rows) or not ours_rows:
        return len(ours_rows), 0, 0, abs(len(ours_rows) - len(peer_rows)) or 1
    header = ours_rows[0]
    off_by_one, other = 0, 0 if peer_rows[0] == header else 1
    for row_a, row_b in zip(ours_rows[1:], peer_rows[1:]):
        if len(row_a) != len(row_b):
            other += 1
            continue
        for name, x, y in zip(header, row_a, row_b):
            y = "0.000" if y == "-0.000" else y
            if x == y:
                continue
            if name.endswith(" mean") and x and y and abs(float(x) - float(y)) < 0.0011:
                off_by_one += 1
            else:
                other += 1
    return len(ours_rows) - 1, len(header), off_by_one, other


def main():
    build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    wod2csv = os.path.join(build, "bin", "wod2csv")
    if not os.access(wod2csv, os.X_OK):
        sys.exit("no %s: build first" % wod2csv)
    if subprocess.run([PYTHON, "-c", "import numpy, pandas"],
                      stderr=subprocess.DEVNULL).returncode != 0:
        sys.exit("the peer needs numpy and pandas for %s" % PYTHON)
    work = tempfile.mkdtemp()
    try:
        if len(sys.argv) > 3:
            year = os.path.realpath(sys.argv[3])
        else:
            year = os.path.join(work, "year")
            subprocess.run([PYTHON, os.path.join(REPO, "tools", "make_orbit_archive.py"), year],
                           check=True, stdout=subprocess.DEVNULL)
        files = wod_files(year)
        given = [f for f in files if readable(f)]
        print("year: %d files, %d of them readable by the peer" % (len(files), len(given)))

        worst = os.path.join(work, "six.csv")
        six_coefficients(os.path.join(REPO, "samples", "TaviCoef.csv"), worst)
        ours_out = os.path.join(work, "ours.csv")
        jobs_out = os.path.join(work, "jobs.csv")
        peer_out = os.path.join(work, "peer.csv")
        for label, calibration in (("TaviCoef.csv", os.path.join(REPO, "samples", "TaviCoef.csv")),
                                   ("six coefficients on every channel", worst)):
            ours, peers, ours_mb, peer_mb = [], [], [], []
            jobs = {n: [] for n in JOBS}
            jobs_mb = {n: [] for n in JOBS}
            same_jobs = True
            for _ in range(rounds):
                base = [wod2csv, "--calibration", calibration, "--portable", "-q", "-r"]
                seconds, mb, _ = timed(base + ["--summary", ours_out, year], work)
                ours.append(seconds)
                ours_mb.append(mb)
                for n in JOBS:
                    seconds, mb, _ = timed(base + ["-j", str(n), "--summary", jobs_out, year],
                                           work)
                    jobs[n].append(seconds)
                    jobs_mb[n].append(mb)
                    same_jobs = same_jobs and open(ours_out, "rb").read() == open(jobs_out,
                                                                                  "rb").read()
                seconds, mb, code = timed([PYTHON, PEER, calibration, peer_out] + given, work)
                if code != 0:
                    sys.exit("the peer failed (exit %d)" % code)
                peers.append(seconds)
                peer_mb.append(mb)
            rows, columns, off_by_one, other = compare(ours_out, peer_out)
            print("%s: %d rows, %d columns" % (label, rows, columns))
            print("  wod2csv         %6.0f ms, peak %5.1f MB; ratio %5.1fx (target at least %.0fx)"
                  % (1000 * median(ours), max(ours_mb), median(peers) / median(ours),
                     TARGET_RATIO))
            for n in JOBS:
                print("  wod2csv -j %d    %6.0f ms, peak %5.1f MB; ratio %5.1fx" %
                      (n, 1000 * median(jobs[n]), max(jobs_mb[n]), median(peers) / median(jobs[n])))
            print("  the tables of -j the same as one at a time: %s" %
                  ("yes" if same_jobs else "NO"))
            print("  peer            %6.0f ms, peak %5.1f MB" %
                  (1000 * median(peers), max(peer_mb)))
            print("  the same rows and columns: %s (%d means one off in the last decimal, "
                  "%d other differences)" % ("yes" if other == 0 else "NO", off_by_one, other))
        bench = os.path.join(build, "bin", "summary_bench")
        if os.access(bench, os.X_OK):
            subprocess.run([bench, year, os.path.join(REPO, "samples", "TaviCoef.csv"), ours_out,
                            str(max(rounds, 3))], check=True, stderr=subprocess.DEVNULL)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
