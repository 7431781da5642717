#!/usr/bin/python3
"""The decade's merge against the year's, in one run: peak resident memory and time.

Usage: bench/archive/decade_merge.py WOD2CSV YEAR_DIR DECADE_DIR [ROUNDS] [OTHER_WOD2CSV]

Runs `wod2csv --merge OUT.csv --portable -r -q` on the year and on the decade, once each to
bring the files into the page cache, then ROUNDS times each, year and decade in turn, every run
with its peak resident memory (by /usr/bin/time). MERGE_OUT in the environment names another
output (/dev/null: the time without the disk's). Prints both peaks, the ratio of the decade's to
the year's against its target and the ratio of their median times. With OTHER_WOD2CSV (another
build, say the one before a change) its runs are paired with these in the same rounds.
"""

import os
import shutil
import subprocess
import sys
import tempfile

from bench_common import median, timed

TARGET_MEMORY = 1.3  # the decade's peak against the year's
TARGET_DECADE_MB = 120.0
TARGET_TIME = 8.9  # the decade's time against the year's, for ten times the files


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    programs = [("this build", os.path.realpath(sys.argv[1]))]
    year, decade = sys.argv[2], sys.argv[3]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    if len(sys.argv) > 5:
        programs.append(("other build", os.path.realpath(sys.argv[5])))
    work = tempfile.mkdtemp()
    try:
        out = os.environ.get("MERGE_OUT") or os.path.join(work, "merged.csv")
        runs = {(label, archive): ([], []) for label, _ in programs for archive in ("year", "decade")}

        def merge(program, folder):
            return timed([program, "--merge", out, "--portable", "-r", "-q", folder], work)

        for _, program in programs:
            for folder in (year, decade):
                merge(program, folder)  # the files into the page cache
        for _ in range(rounds):
            for label, program in programs:
                for archive, folder in (("year", year), ("decade", decade)):
                    seconds, mb, _ = merge(program, folder)
                    runs[(label, archive)][0].append(seconds)
                    runs[(label, archive)][1].append(mb)
        load = open("/proc/loadavg").read().split()[:3]
        print("decade merge against the year's, into %s (%d rounds, load %s)" %
              (out, rounds, " ".join(load)))
        for label, program in programs:
            times = {a: median(runs[(label, a)][0]) for a in ("year", "decade")}
            peaks = {a: max(runs[(label, a)][1]) for a in ("year", "decade")}
            memory_ratio = peaks["decade"] / peaks["year"]
            time_ratio = times["decade"] / times["year"]
            print("%s (%s):" % (label, program))
            print("  year   %6.0f ms, peak %5.1f MB" % (1000 * times["year"], peaks["year"]))
            print("  decade %6.0f ms, peak %5.1f MB (target at most %.0f MB)" %
                  (1000 * times["decade"], peaks["decade"], TARGET_DECADE_MB))
            print("  decade / year: peak memory %.2fx (target at most %.1fx: %s), time %.1fx "
                  "(target at most %.1fx: %s)" %
                  (memory_ratio, TARGET_MEMORY,
                   "met" if memory_ratio <= TARGET_MEMORY and
                   peaks["decade"] <= TARGET_DECADE_MB else "NOT met",
                   time_ratio, TARGET_TIME, "met" if time_ratio <= TARGET_TIME else "NOT met"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
