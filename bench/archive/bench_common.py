"""What the archive benchmarks share: timing a run with its peak memory, the files wod2csv -r
walks, the six-coefficient calibration and the median."""

import os
import subprocess
import time


def timed(args, work):
    """Wall seconds, peak resident megabytes (by /usr/bin/time, of the program alone) and exit
    status of one run; its output dropped."""
    usage = os.path.join(work, "usage.txt")
    start = time.perf_counter()
    code = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", usage] + args,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          env=dict(os.environ, LC_ALL="C")).returncode
    seconds = time.perf_counter() - start
    return seconds, int(open(usage).read().split()[-1]) / 1024.0, code


def wod_files(folder):
    """The files wod2csv -r walks, in its order: by full path, in byte order."""
    found = []
    for top, dirs, names in os.walk(os.fsencode(folder)):
        found += [os.path.join(top, n) for n in names if n.lower().endswith(b".wod")]
    return sorted(found)


def readable(path):
    with open(path, "rb") as f:
        head = f.read(11)
    return len(head) == 11 and os.path.getsize(path) >= 11 + head[10]


def six_coefficients(source, target):
    """The calibration with every record's A2..A5 made non-zero (small, so values stay sane)."""
    lines = []
    for line in open(source, encoding="utf-8").read().splitlines():
        cols = line.split(",")
        if line.startswith("NOTES") or len(cols) < 13:
            lines.append(line)
            continue
        cols[5:9] = ["1.5e-12", "-2.5e-17", "3.5e-22", "-4.5e-27"]
        lines.append(",".join(cols))
    open(target, "w", encoding="utf-8").write("\r\n".join(lines) + "\r\n")


def median(values):
    values = sorted(values)
    n = len(values)
    return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2
