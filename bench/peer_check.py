#!/usr/bin/python3
"""The excursions of a limits file over WOD files read as one timeline, with numpy and pandas.

Usage: peer_check.py CALIBRATION LIMITS WODFILE...

An independent computation of what `wod2csv --check --portable` prints, for the benchmark to
time and to compare with: the files merged by frame time in the order given (a frame time held
by an earlier file drops the later file's frame), a gap where a step is longer than twice the
smaller interval of its two files, and for each channel with limits the maximal runs of frames
out of them, broken by a gap and by a frame whose file lacks the channel. Prints the header and
one tab-separated line per excursion, oldest first, then by channel.
"""

import math
import struct
import sys

import numpy as np
import pandas as pd

MAX_CHANNEL = 129
MAX_FRAMES = 5999


def split_fields(line):
    """Fields at "," or ";", a field in double quotes as RFC 4180 writes it."""
    fields, field, i, quoted = [], "", 0, False
    while i < len(line):
        c = line[i]
        if quoted:
            if c == '"' and line[i + 1:i + 2] == '"':
                field += '"'
                i += 1
            elif c == '"':
                quoted = False
            else:
                field += c
        elif c == '"':
            quoted = True
        elif c in ",;":
            fields.append(field)
            field = ""
        else:
            field += c
        i += 1
    fields.append(field)
    return fields


def text_lines(path):
    data = open(path, "rb").read()
    try:
        text = data.decode("utf-8")
        if text.startswith("\ufeff"):
            text = text[1:]
    except UnicodeDecodeError:
        text = data.decode("cp1252", errors="replace")
    return text.replace("\r\n", "\n").replace("\r", "\n").split("\n")


def read_calibration(path):
    """Channel number -> (name, six coefficients)."""
    table = {}
    for line in text_lines(path):
        if line.startswith("NOTES"):
            break
        if not line:
            continue
        cols = line.replace(";", ",").split(",")
        channel = int(round(float(cols[1])))
        table[channel] = (cols[2], [float(x) for x in cols[3:9]])
    return table


def read_limits(path):
    """Channel number -> (critical low, warning low, warning high, critical high), unset as
    -inf or +inf."""
    limits = {}
    for line in text_lines(path):
        if not line.strip() or line.startswith("#"):
            continue
        f = split_fields(line)
        bound = [float(x) if x.strip() else None for x in f[1:5]]
        limits[int(float(f[0]))] = (
            -np.inf if bound[0] is None else bound[0], -np.inf if bound[1] is None else bound[1],
            np.inf if bound[2] is None else bound[2], np.inf if bound[3] is None else bound[3])
    return limits


def read_wod(path):
    """(start, interval, channels, raw frames x channels) or None when the file fails to read."""
    try:
        data = open(path, "rb").read()
    except OSError:
        return None
    if len(data) < 11:
        return None
    start, end, interval, n = struct.unpack_from("<IIHB", data)
    if start >= 2**31 or end >= 2**31 or n == 0 or len(data) < 11 + n:
        return None
    channels = list(data[11:11 + n])
    if max(channels) > MAX_CHANNEL:
        return None
    frames = (len(data) - 11 - n) // (2 * n)
    if frames > MAX_FRAMES:
        return None
    raw = np.frombuffer(data, dtype="<u2", count=frames * n, offset=11 + n).reshape(frames, n)
    return start, interval, channels, raw


def convert(raw, a):
    """A0 + A1 C + ... + A5 C^5 added left to right, C^4 and C^5 by the C library's pow (numpy's
    power rounds some of them otherwise), worked out once per distinct raw sample."""
    distinct, index = np.unique(raw, return_inverse=True)
    c = distinct.astype(np.float64)
    c4 = np.array([math.pow(x, 4) for x in c.tolist()])
    c5 = np.array([math.pow(x, 5) for x in c.tolist()])
    table = a[0] + a[1] * c + a[2] * (c * c) + a[3] * (c * c * c) + a[4] * c4 + a[5] * c5
    return table[index]


def iso(seconds):
    return pd.to_datetime(seconds, unit="s").strftime("%Y-%m-%dT%H:%M:%SZ")


def number(value):
    text = "%.3f" % value
    return "0.000" if text == "-0.000" else text


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    calibration = read_calibration(sys.argv[1])
    limits = read_limits(sys.argv[2])
    paths = sys.argv[3:]
    checked = sorted(limits)
    column_of = {c: k for k, c in enumerate(checked)}

    times, files, frames, intervals, raws, present = [], [], [], [], [], []
    for index, path in enumerate(paths):
        read = read_wod(path)
        if read is None or read[1] == 0:
            continue
        start, interval, channels, raw = read
        count = raw.shape[0]
        block = np.zeros((count, len(checked)), dtype=np.uint16)
        has = np.zeros((count, len(checked)), dtype=bool)
        for j, channel in reversed(list(enumerate(channels))):  # the first column wins
            if channel in column_of:
                block[:, column_of[channel]] = raw[:, j]
                has[:, column_of[channel]] = True
        times.append(start + np.arange(count, dtype=np.int64) * interval)
        files.append(np.full(count, index))
        frames.append(np.arange(1, count + 1))
        intervals.append(np.full(count, interval, dtype=np.int64))
        raws.append(block)
        present.append(has)
    print("Channel\tName\tLevel\tFrom\tTo\tFrames\tExtreme\tAt\tBound\tFile")
    if not times:
        return
    time = np.concatenate(times)
    file = np.concatenate(files)
    frame = np.concatenate(frames)
    interval = np.concatenate(intervals)
    raw = np.concatenate(raws)
    has = np.concatenate(present)

    order = np.lexsort((file, time))  # by time, then the order given
    time, file, frame, interval = time[order], file[order], frame[order], interval[order]
    raw, has = raw[order], has[order]
    keep = np.ones(len(time), dtype=bool)
    keep[1:] = time[1:] != time[:-1]
    time, file, frame, interval = time[keep], file[keep], frame[keep], interval[keep]
    raw, has = raw[keep], has[keep]
    gap = np.zeros(len(time), dtype=bool)
    gap[1:] = (time[1:] - time[:-1]) > 2 * np.minimum(interval[1:], interval[:-1])

    found = []
    for channel in checked:
        if channel not in calibration and not has[:, column_of[channel]].any():
            continue
        k = column_of[channel]
        name, a = calibration.get(channel, ("", [0.0] * 6))
        value = convert(raw[:, k], a)
        cl, wl, wh, ch = limits[channel]
        level = np.where((value < cl) | (value > ch), 2, np.where((value < wl) | (value > wh), 1, 0))
        out = (level > 0) & has[:, k]
        if not out.any():
            continue
        starts = out.copy()
        starts[1:] &= ~out[:-1] | gap[1:]
        run = np.cumsum(starts)
        bound = np.where(level == 2, np.where(value < cl, cl, ch), np.where(value < wl, wl, wh))
        beyond = np.where(value < bound, bound - value, value - bound)
        rows = pd.DataFrame({"run": run[out], "time": time[out], "file": file[out],
                             "level": level[out], "value": value[out], "bound": bound[out],
                             "beyond": beyond[out]})
        groups = rows.groupby("run", sort=True)
        top = groups["level"].transform("max")
        # The farthest beyond among the frames of the highest level; the first of equals.
        candidates = rows[rows["level"] == top]
        extreme = candidates.loc[candidates.groupby("run")["beyond"].idxmax()].set_index("run")
        summary = groups.agg(From=("time", "first"), To=("time", "last"), Frames=("time", "size"),
                             File=("file", "first"), Level=("level", "max"))
        for run_id, s in summary.iterrows():
            e = extreme.loc[run_id]
            found.append((int(s.From), channel, name, "critical" if s.Level == 2 else "warning",
                          int(s.To), int(s.Frames), e.value, int(e.time), e.bound, int(s.File)))
    found.sort(key=lambda x: (x[0], x[1]))
    out = []
    for start, channel, name, level, to, count, value, at, bound, index in found:
        out.append("%d\t%s\t%s\t%s\t%s\t%d\t%s\t%s\t%s\t%s" % (
            channel, name, level, iso(start), iso(to), count, number(value), iso(at),
            number(bound), paths[index]))
    if out:
        sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
