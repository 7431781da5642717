#!/usr/bin/python3
"""wod2csv --merge --portable on a year of orbits against the numpy/pandas merge peer.

Usage: bench/archive/merge.py [BUILD_DIR] [ROUNDS] [ARCHIVE_DIR] [DECADE_DIR]

Makes the year with tools/make_orbit_archive.py in a scratch folder (unless ARCHIVE_DIR is given),
then, rounds alternating, times `wod2csv --merge OUT --portable -q -r YEAR` and
`peer_merge.py CALIBRATION OUT FILE...` (../shared/bench beside the repository, or
$VEXAL_SHARED_BENCH) on the same files in the same order, each with its peak resident memory
(by /usr/bin/time).
The peer is given only the files it can read (it stops at a file cut inside its header; such a
file adds no frame to the timeline either). The two outputs must hold the same columns and rows:
compared after CR LF becomes LF and the peer's "-0.000" becomes "0.000". Two calibrations: the
project's TaviCoef.csv, and the worst case, every channel with six non-zero coefficients.
Then, with DECADE_DIR (a decade: tools/make_orbit_archive.py --orbits 50000 DIR, about 55,000
files; made in the scratch folder when DECADE_DIR is "make"), times wod2csv on the decade and the
year, rounds alternating, for the ratios of their times and peak memories.
Finally runs build/bin/merge_bench for the shares of walking, looking, reading and merging, and
writing.
"""

import os
import shutil
import subprocess
import sys
import tempfile

from bench_common import median, readable, six_coefficients, timed, wod_files


HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SHARED = os.environ.get("VEXAL_SHARED_BENCH",
                        os.path.join(os.path.dirname(REPO), "shared", "bench"))
PEER = os.path.join(SHARED, "peer_merge.py")
PYTHON = "/usr/bin/python3"  # the interpreter with numpy and pandas
TARGET_RATIO = 40.0
TARGET_MB = 150.0
TARGET_DECADE_MB = 120.0
TARGET_DECADE_MEMORY = 1.3  # the decade's peak against the year's
TARGET_DECADE_TIME = 8.7    # the decade's time against the year's, for 10 times the rows


def same_rows(ours, peer):
    with open(ours, "rb") as a, open(peer, "rb") as b:
        for line_a, line_b in zip(a, b):
            if line_a.replace(b"\r\n", b"\n") != line_b.replace(b",-0.000", b",0.000"):
                return False
        return a.read(1) == b"" and b.read(1) == b""


def main():
    build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    wod2csv = os.path.join(build, "bin", "wod2csv")
    if not os.access(wod2csv, os.X_OK):
        sys.exit("no %s: build first" % wod2csv)
    work = tempfile.mkdtemp()
    try:
        if len(sys.argv) > 3:
            year = sys.argv[3]
        else:
            year = os.path.join(work, "year")
            subprocess.run([PYTHON, os.path.join(REPO, "tools", "make_orbit_archive.py"), year],
                           check=True, stdout=subprocess.DEVNULL)
        files = wod_files(year)
        given = [f for f in files if readable(f)]
        print("year: %d files, %d of them readable by the peer" % (len(files), len(given)))
        peer_present = os.path.isfile(PEER)
        if not peer_present:
            print("no merge peer at %s: timing wod2csv alone" % PEER)

        worst = os.path.join(work, "six.csv")
        six_coefficients(os.path.join(REPO, "samples", "TaviCoef.csv"), worst)
        ours_out = os.path.join(work, "ours.csv")
        peer_out = os.path.join(work, "peer.csv")
        for label, calibration in (("TaviCoef.csv", os.path.join(REPO, "samples", "TaviCoef.csv")),
                                   ("six coefficients on every channel", worst)):
            ours, peers, ours_mb, peer_mb = [], [], [], []
            for _ in range(rounds):
                seconds, mb, _ = timed([wod2csv, "--calibration", calibration, "--merge",
                                        ours_out, "--portable", "-q", "-r", year], work)
                ours.append(seconds)
                ours_mb.append(mb)
                if peer_present:
                    seconds, mb, code = timed([PYTHON, PEER, calibration, peer_out] + given, work)
                    if code != 0:
                        sys.exit("the peer failed (exit %d)" % code)
                    peers.append(seconds)
                    peer_mb.append(mb)
            print("%s: wod2csv %.0f ms, peak %.1f MB (target at most %.0f MB)" %
                  (label, 1000 * median(ours), max(ours_mb), TARGET_MB))
            if peer_present:
                ratio = median(peers) / median(ours)
                print("  peer %.0f ms, peak %.1f MB; ratio %.1fx (target at least %.0fx); "
                      "same columns and rows: %s" %
                      (1000 * median(peers), max(peer_mb), ratio, TARGET_RATIO,
                       "yes" if same_rows(ours_out, peer_out) else "NO"))
        if len(sys.argv) > 4:
            decade = sys.argv[4]
            if decade == "make":
                decade = os.path.join(work, "decade")
                subprocess.run([PYTHON, os.path.join(REPO, "tools", "make_orbit_archive.py"),
                                "--orbits", "50000", decade], check=True,
                               stdout=subprocess.DEVNULL)
            times = {"year": [], "decade": []}
            peaks = {"year": [], "decade": []}
            for _ in range(rounds):
                for label, folder in (("year", year), ("decade", decade)):
                    seconds, mb, _ = timed([wod2csv, "--merge", ours_out, "--portable", "-q",
                                            "-r", folder], work)
                    times[label].append(seconds)
                    peaks[label].append(mb)
            time_ratio = median(times["decade"]) / median(times["year"])
            memory_ratio = max(peaks["decade"]) / max(peaks["year"])
            print("decade: wod2csv %.0f ms, peak %.1f MB (target at most %.0f MB); year %.0f ms, "
                  "peak %.1f MB" % (1000 * median(times["decade"]), max(peaks["decade"]),
                                    TARGET_DECADE_MB, 1000 * median(times["year"]),
                                    max(peaks["year"])))
            print("  decade against year: time %.1fx (target at most %.1fx), peak memory %.2fx "
                  "(target at most %.1fx)" % (time_ratio, TARGET_DECADE_TIME, memory_ratio,
                                              TARGET_DECADE_MEMORY))
        bench = os.path.join(build, "bin", "merge_bench")
        if os.access(bench, os.X_OK):
            subprocess.run([bench, year, os.path.join(REPO, "samples", "TaviCoef.csv"), ours_out,
                            str(max(rounds, 3))], check=True, stderr=subprocess.DEVNULL)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
