#!/usr/bin/python3
"""The decode benchmark's peer: the WOD-to-CSV conversion as a user would script it with numpy
and pandas, instead of running wod2csv.

Usage: peer_numpy.py CALIBRATION WODFILE...   (writes WODFILE.peer.csv beside each input)

For each input: the 11-byte header (start time, end time, interval, channel count), the channel
list, then the complete frames of little-endian 16-bit samples (a trailing piece is dropped).
Each sample C of channel ch becomes A0 + A1 C + ... + A5 C^5 with the coefficients of ch's
calibration row (zeros without one). The CSV has a "Time" column in the C locale's form
("4 Dec 2009 13:10:55", UTC), one column per channel headed by its name, values with three
decimals, every line ending with a comma and CR LF, as the export does.
"""
import sys

try:
    import numpy as np
    import pandas as pd
except ImportError:
    sys.exit("peer_numpy.py: needs numpy and pandas (Debian packages python3-numpy and "
             "python3-pandas)")

CHANNELS = 130  # channel numbers 0 ... 129


def read_calibration(path):
    """Coefficients A0..A5 and names per channel number, from the rows before a NOTES line."""
    coefficients = np.zeros((CHANNELS, 6))
    names = [""] * CHANNELS
    raw = open(path, "rb").read()
    try:
        text = raw.decode("utf-8-sig")
    except UnicodeDecodeError:
        text = raw.decode("cp1252", errors="replace")
    for line in text.splitlines():
        if line.startswith("NOTES"):
            break
        fields = line.replace(";", ",").split(",")
        if len(fields) < 13:
            continue
        channel = int(round(float(fields[1])))
        if not 0 <= channel < CHANNELS:
            continue
        names[channel] = fields[2]
        coefficients[channel] = [float(value) for value in fields[3:9]]
    return coefficients, names


def read_wod(path):
    """(start time, interval, channel list, raw samples as a frames x channels array)."""
    data = np.fromfile(path, dtype=np.uint8)
    start = int(data[0:4].view("<u4")[0])
    interval = int(data[8:10].view("<u2")[0])
    count = int(data[10])
    channels = data[11:11 + count].astype(np.int64)
    body = data[11 + count:]
    frames = len(body) // (2 * count) if count else 0
    samples = body[:frames * 2 * count].view("<u2").reshape(frames, count)
    return start, interval, channels, samples


def convert(path, coefficients, names):
    start, interval, channels, samples = read_wod(path)
    c = samples.astype(np.float64)
    a = coefficients[channels]  # one row of A0..A5 per column
    values = a[:, 0] + a[:, 1] * c + a[:, 2] * c**2 + a[:, 3] * c**3 + a[:, 4] * c**4 + \
        a[:, 5] * c**5
    times = start + interval * np.arange(len(samples), dtype=np.int64)
    stamps = pd.to_datetime(times, unit="s").strftime("%-d %b %Y %H:%M:%S")
    table = pd.DataFrame(values, columns=[names[ch] for ch in channels])
    table.insert(0, "Time", stamps, allow_duplicates=True)
    table.insert(len(table.columns), "", "", allow_duplicates=True)  # every line's last comma
    table.to_csv(path + ".peer.csv", index=False, float_format="%.3f", lineterminator="\r\n")


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__.strip().splitlines()[2])
    coefficients, names = read_calibration(argv[1])
    for path in argv[2:]:
        convert(path, coefficients, names)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
