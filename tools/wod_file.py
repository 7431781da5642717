"""The bytes of a WOD file: the 11-byte header (start time, end time, interval, channel count;
little-endian), the channel list, then every frame as two-byte raw samples, low byte first."""

import struct


def wod_bytes(start, end, interval, channels, frames, count=None):
    """Header, channel list and frames.

    frames: one row of raw samples per frame, or a two-dimensional numpy array of them.
    count: the header's channel count when it is to differ from len(channels).
    """
    n = len(channels) if count is None else count
    out = bytearray(struct.pack("<IIHB", start, end, interval, n))
    out += bytes(channels)
    if hasattr(frames, "astype"):
        out += frames.astype("<u2").tobytes()
    else:
        for frame in frames:
            out += struct.pack("<%dH" % len(frame), *frame)
    return bytes(out)
