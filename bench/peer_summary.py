#!/usr/bin/python3
"""Peer for benchmarks: a table of one row per WOD file, as a user would script it with numpy and
pandas.

Usage: peer_summary.py CALIBRATION OUT.csv WODFILE...
Reads every file (11-byte header, channel list, complete frames, at most 5999; a file with an
interval of 0 is left out), converts each raw sample with its channel's fifth-order polynomial
(a channel listed twice: its first column) and writes one CSV: "File" (the path as given),
"Start" and "End" (the first and last frame's times in ISO 8601 UTC, empty without frames),
"Frames", then for each channel of all files in ascending number its min, mean and max, headed
"name [unit] min" ("ch N" without a name, " (ch N)" after a label that two channels share),
three decimals, empty where a file lacks the channel; rows by the first frame's time, files of
the same time in the order given; LF line ends.
Needs numpy and pandas.
"""
import os
import sys

try:
    import numpy as np
    import pandas as pd
except ImportError:
    sys.exit("peer_summary.py needs numpy and pandas")


def load_calibration(path):
    coef = np.zeros((130, 6))
    names, units = [""] * 130, [""] * 130
    data = open(path, "rb").read()
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError:
        text = data.decode("cp1252", errors="replace")
    for line in text.splitlines():
        line = line.replace(";", ",")
        if line.startswith("NOTES"):
            break
        if not line.strip():
            continue
        cols = line.split(",")
        ch = int(round(float(cols[1])))
        names[ch], units[ch] = cols[2], cols[9]
        coef[ch] = [float(c) for c in cols[3:9]]
    return coef, names, units


def summarize(coef, wod):
    """The file's row as a dict, or None for an interval of 0."""
    raw = np.fromfile(wod, dtype=np.uint8)
    start, _end, interval, n = np.frombuffer(raw[:11].tobytes(), dtype="<u4,<u4,<u2,u1")[0]
    if interval == 0:
        return None
    channels = raw[11:11 + n].astype(np.int64)
    body = raw[11 + n:]
    k = min(len(body) // (2 * n), 5999) if n else 0
    samples = body[: k * 2 * n].view("<u2").reshape(k, n).astype(np.float64)
    a = coef[channels]
    values = (a[:, 0] + a[:, 1] * samples + a[:, 2] * samples**2 + a[:, 3] * samples**3 +
              a[:, 4] * samples**4 + a[:, 5] * samples**5)
    _, first = np.unique(channels, return_index=True)  # a channel listed twice: its first column
    row = {"File": os.fsdecode(wod), "first": int(start), "last": int(start) + (k - 1) * int(interval),
           "Frames": k}
    if k:
        values = values[:, first]
        row.update(zip(((int(c), "min") for c in channels[first]), values.min(axis=0)))
        row.update(zip(((int(c), "mean") for c in channels[first]), values.mean(axis=0)))
        row.update(zip(((int(c), "max") for c in channels[first]), values.max(axis=0)))
    else:
        row.update(((int(c), stat), np.nan) for c in channels[first] for stat in ("min", "mean", "max"))
    return row


def labels(channels, names, units):
    plain = []
    for ch in channels:
        label = names[ch] if names[ch] else "ch %d" % ch
        if names[ch] and units[ch]:
            label += " [%s]" % units[ch]
        plain.append(label)
    return [label + " (ch %d)" % ch if plain.count(label) > 1 or label == "Time" else label
            for ch, label in zip(channels, plain)]


def main():
    coef, names, units = load_calibration(sys.argv[1])
    rows = [r for r in (summarize(coef, wod) for wod in sys.argv[3:]) if r is not None]
    table = pd.DataFrame(rows)
    channels = sorted({key[0] for key in table.columns if isinstance(key, tuple)})
    table = table.sort_values("first", kind="stable").reset_index(drop=True)
    times = {}
    for name, key in (("Start", "first"), ("End", "last")):
        text = pd.to_datetime(table[key], unit="s").dt.strftime("%Y-%m-%dT%H:%M:%SZ")
        times[name] = text.where(table["Frames"] > 0, "")
    columns = {"File": table["File"], "Start": times["Start"], "End": times["End"],
               "Frames": table["Frames"]}
    for ch, label in zip(channels, labels(channels, names, units)):
        for stat in ("min", "mean", "max"):
            columns["%s %s" % (label, stat)] = table[(ch, stat)]
    pd.DataFrame(columns).to_csv(sys.argv[2], index=False, float_format="%.3f")


if __name__ == "__main__":
    main()
