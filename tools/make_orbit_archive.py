#!/usr/bin/python3
"""Generates a year of orbit files, as a ground-station archive holds them, from a seed.

Usage: make_orbit_archive.py OUT_DIR [--seed N] [--orbits N] [--frames N] [--calibration FILE]

Writes OUT_DIR/<station>/<yyyy-mm>/vexal-<station>-<yyyymmdd-hhmmss>.wod: one file per orbit
(97 minutes; 100 frames at 60 s, so each file repeats the first 3 frames of the next orbit), 40
channels of the one-orbit sample's list. About 10 % of the orbits were received a second time by
station "B": the same frames, sometimes with a subset of the channels in another order, and
sometimes with a sample that differs (a bit error). About 2 % of the files broke off inside their
last frame and 0.5 % inside the header (they fail to read). The same seed gives the same bytes.

The samples are those of a spinning satellite in a low orbit: sunlight and eclipse in every
orbit (the eclipse longer or shorter with the season), panel currents and temperatures that
follow them, a battery that charges in the sun, ground-station passes in the receiver, a
magnetometer turning with the spin. Each channel's physical value is turned into the raw sample
that the calibration (samples/TaviCoef.csv unless --calibration is given) converts back to it, so
every channel reads a plausible value inside its alarm limits there. Needs numpy.
"""

import argparse
import datetime
import os
import sys

from wod_file import wod_bytes

np = None  # numpy, imported once the arguments are read

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_CALIBRATION = os.path.join(HERE, os.pardir, "samples", "TaviCoef.csv")
DEFAULT_SEED = 20100101
START = 1262304000  # 2010-01-01 00:00:00 UTC
ORBIT_PERIOD = 5820  # 97 frames of 60 s
INTERVAL = 60
SPIN_PERIOD = 437  # seconds per turn about the body Z axis
DAY = 86164  # seconds per turn of the Earth under the orbit
YEAR = 365.25 * 86400
CHANNELS = list(range(0, 10)) + list(range(12, 27)) + [30, 31, 32, 33, 34, 35, 40, 41, 42,
                                                       50, 51, 52, 60, 70, 90]


def read_calibration(path):
    """Channel number -> the six coefficients A0 ... A5, from a calibration file's lines before
    its notes."""
    coefficients = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            fields = line.rstrip("\r\n").split(",")
            if fields[0] == "NOTES":
                break
            if len(fields) >= 9:
                coefficients[int(fields[1])] = [float(a) for a in fields[3:9]]
    return coefficients


def raw_samples(coefficients, values):
    """The raw samples (0 ... 65535) whose calibrated value is nearest to each of values."""
    grid = np.arange(65536, dtype=np.float64)
    converted = np.polynomial.polynomial.polyval(grid, coefficients)
    steps = np.diff(converted)
    if (steps < 0).all():
        grid, converted = grid[::-1], converted[::-1]
    elif not (steps > 0).all():
        raise ValueError("the calibration polynomial is not monotonic over 0 ... 65535")
    raw = np.interp(values, converted, grid)
    return np.clip(np.rint(raw), 0, 65535).astype(np.uint16)


def lagged(signal, frames):
    """signal (one value a frame) as a body with a thermal time constant of frames follows it:
    an exponential average of the samples before. Its first 6 x frames values lack their past:
    the caller starts the signal that much earlier."""
    kernel = np.exp(-np.arange(int(6 * frames)) / frames)
    kernel /= kernel.sum()
    return np.convolve(signal, kernel)[: len(signal)]


def satellite_values(frames, spread, noise):
    """Physical value of every channel of CHANNELS at each frame time of the year, in the units
    of the calibration file: frames x channels. spread: 3 x channels draws in [0, 1) for the
    channels' own offsets; noise: frames x channels draws of unit normal noise."""
    lead = 600  # frames before the first, so that the lagged signals have settled
    t = (np.arange(-lead, frames) * INTERVAL).astype(np.float64)
    phase = 2 * np.pi * t / ORBIT_PERIOD
    season = 2 * np.pi * t / YEAR
    years = t / YEAR

    # Sunlight: eclipse while cos(phase) < -threshold; 23 to 39 minutes of each orbit.
    threshold = 0.55 + 0.2 * np.cos(season)
    sun = np.clip((np.cos(phase) + threshold) / 0.1 + 0.5, 0, 1)
    # The sun's direction against the spin axis (body Z) swings with the season.
    sun_z = 0.4 * np.cos(season + 2 * np.pi * spread[0, 0])
    spin = 2 * np.pi * t / SPIN_PERIOD + 2 * np.pi * spread[1, 0]
    in_plane = sun * np.sqrt(1 - sun_z**2)

    def settled(x):
        return x[lead:]

    warm = {tau: lagged(sun, tau) for tau in (6, 10, 20, 30)}
    cold_season = np.cos(season)  # 1 in January, the warmest: the Earth is nearest the sun

    v = {}
    # Solar panels: the four sides turn through the sun with the spin; +Z sees the sun's
    # component along the axis, -Z that and the Earth's albedo.
    panel_max = 470.0
    for k, channel in enumerate((12, 13, 14, 15)):
        v[channel] = panel_max * in_plane * np.maximum(0, np.cos(spin - k * np.pi / 2))
    v[16] = panel_max * sun * np.maximum(0, sun_z)
    v[17] = panel_max * sun * np.maximum(0, -sun_z) + 25 * sun * (1 + np.cos(phase)) / 2
    solar = sum(v[c] for c in range(12, 18))  # mA
    for channel, panels in ((24, (12, 13)), (25, (14, 15)), (26, (16, 17))):
        lit = np.minimum(1, (v[panels[0]] + v[panels[1]]) / 200)
        v[channel] = sun * (8.1 + 0.7 * lit)

    # Passes over the ground station: the orbit's phase near the station's and the Earth's
    # turn bringing it under the track, on the northbound and southbound halves. 0 ... 1.
    earth = 2 * np.pi * t / DAY
    along = np.zeros_like(t)
    strength = np.zeros_like(t)
    for half in (0, np.pi):
        d_phase = np.angle(np.exp(1j * (phase - 0.9 - half)))
        d_earth = np.angle(np.exp(1j * (earth - 2.1 - half)))
        s = np.clip(1 - (d_phase / 0.32) ** 2, 0, 1) * np.clip(1 - (d_earth / 0.6) ** 2, 0, 1)
        along = np.where(s > strength, d_phase / 0.32, along)
        strength = np.maximum(strength, s)
    in_pass = strength > 0

    # Loads and buses. The beacon transmits all the time; in a pass the downlink adds load.
    v[7] = 480 + 60 * in_pass  # 5 V bus current, mA
    v[9] = 165 + 20 * sun  # 3.3 V bus current, mA
    v[6] = 5.03 - 0.00002 * v[7]
    v[8] = 3.305 - 0.00003 * v[9]

    # Battery: charged by what the panels deliver beyond the loads, its voltage following its
    # charge, its cells sharing it; a little lost to ageing over the year.
    load = (v[7] * 5.0 + v[9] * 3.3) / 7.6 + 40  # mA drawn from the pack
    v[1] = np.clip(0.85 * solar - load, -1200, 1000) / 1000  # A
    v[0] = 7.45 + 0.55 * warm[20] - 0.08 * years
    v[3] = v[0] / 2 - 0.006
    v[4] = v[0] - v[3]

    # Temperatures inside: each board its own mean, warmer in the sun with its own lag, and
    # warmer in January. The battery's heater holds it above 5 degC.
    battery = 7 + 6 * warm[30] + 5 * cold_season
    heater = battery < 5
    v[2] = np.where(heater, 5 - 0.3 * (5 - battery), battery)
    v[5] = 240.0 * heater
    v[32] = 29 + 7 * warm[10] + 3 * cold_season  # the amplifier, heated by the beacon
    v[35] = 22 + 4 * warm[20] + 2 * cold_season
    v[40] = 26 + 4 * warm[20] + 2 * cold_season
    v[60] = 21 + 4 * warm[30] + 2 * cold_season
    v[90] = 27 + 5 * warm[20] + 2 * cold_season

    # Outside: the panels' backs and the antenna root swing between eclipse and sunlight.
    for k, channel in enumerate((18, 19, 20, 21)):
        v[channel] = -13 + 48 * warm[6] * (0.9 + 0.2 * spread[1, 1 + k]) + 4 * cold_season
    v[22] = -13 + 38 * warm[6] * (1 + sun_z) + 4 * cold_season
    v[23] = -12 + 34 * warm[6] * (1 - sun_z) + 4 * cold_season
    v[70] = -13 + 52 * warm[6] + 4 * cold_season

    # Radio: the beacon's power falls a little as its amplifier warms; the receiver hears the
    # station in a pass, its carrier's Doppler shift sweeping from + to - as the satellite
    # passes over.
    v[30] = 540 - 1.2 * (v[32] - 25)
    v[31] = 11 + 0.02 * (v[30] - 500)
    v[33] = -124 + 48 * strength
    v[34] = np.where(in_pass, -9500 * along, 0)

    # On-board computer: its supply, and the resets since launch (a few in the year).
    v[41] = 3.31 + 0 * t
    resets = np.sort(spread[2, :3]) * YEAR
    v[42] = 3 + (t[:, None] >= resets[None, :]).sum(axis=1)

    # Magnetometer: a dipole field along the orbit (radial twice the along-track component at
    # the poles), turned by the spin in the body's X-Y plane; a small component along Z.
    latitude = np.arcsin(0.99 * np.sin(phase))
    radial = -2 * 21000 * np.sin(latitude)
    along_track = 21000 * np.cos(latitude)
    v[50] = radial * np.cos(spin) + along_track * np.sin(spin)
    v[51] = -radial * np.sin(spin) + along_track * np.cos(spin)
    v[52] = 3500 * np.sin(earth + phase)

    # Measurement noise, in each channel's unit; the counters have none.
    sigma = {0: 0.004, 1: 0.008, 2: 0.15, 3: 0.003, 4: 0.003, 5: 0.5, 6: 0.003, 7: 6, 8: 0.002,
             9: 3, 24: 0.03, 25: 0.03, 26: 0.03, 30: 3, 31: 0.5, 32: 0.2, 33: 1.2, 34: 120,
             35: 0.15, 40: 0.2, 41: 0.002, 42: 0, 50: 120, 51: 120, 52: 120, 60: 0.15, 70: 0.4,
             90: 0.15}
    values = np.empty((frames, len(CHANNELS)))
    for j, channel in enumerate(CHANNELS):
        if 12 <= channel <= 17:
            scale = 2.0 * settled(sun)  # no current in the dark
        elif 18 <= channel <= 23:
            scale = 0.3
        else:
            scale = sigma[channel]
        values[:, j] = settled(v[channel]) + scale * noise[:, j]
    return values


def wod_file(start, interval, channels, raw):
    """Header, channel list and frames (raw: frames x channels, uint16)."""
    end = start + max(raw.shape[0] - 1, 0) * interval
    return wod_bytes(start, end, interval, channels, raw)


def year_samples(rng, calibration, frames):
    """Raw samples of every frame time of the year. A frame that two files hold has the same
    samples in both."""
    spread = rng.random((3, len(CHANNELS)))
    noise = rng.standard_normal((frames, len(CHANNELS)))
    values = satellite_values(frames, spread, noise)
    raw = np.empty(values.shape, dtype=np.uint16)
    for j, channel in enumerate(CHANNELS):
        if channel not in calibration:
            sys.exit("make_orbit_archive.py: the calibration has no line for channel %d" % channel)
        try:
            raw[:, j] = raw_samples(calibration[channel], values[:, j])
        except ValueError as e:
            sys.exit("make_orbit_archive.py: channel %d of the calibration: %s" % (channel, e))
    return raw


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--orbits", type=int, default=5000)
    parser.add_argument("--frames", type=int, default=100)
    parser.add_argument("--calibration", default=DEFAULT_CALIBRATION,
                        help="the calibration the samples are chosen for (default: %(default)s)")
    args = parser.parse_args()

    global np
    try:
        import numpy
    except ImportError:
        sys.exit("make_orbit_archive.py: needs numpy (Debian package python3-numpy)")
    np = numpy
    try:
        calibration = read_calibration(args.calibration)
    except (OSError, ValueError) as e:
        sys.exit("make_orbit_archive.py: %s: %s" % (args.calibration, e))

    rng = np.random.default_rng(args.seed)
    n = len(CHANNELS)
    per_orbit = ORBIT_PERIOD // INTERVAL
    year = year_samples(rng, calibration, args.orbits * per_orbit + args.frames)
    files = 0
    for orbit in range(args.orbits):
        start = START + orbit * ORBIT_PERIOD
        raw = year[orbit * per_orbit:orbit * per_orbit + args.frames]
        receptions = [("A", CHANNELS, raw)]
        if rng.random() < 0.10:
            if rng.random() < 0.5:
                keep = np.sort(rng.choice(n, size=int(rng.integers(10, n)), replace=False))
                order = rng.permutation(keep)
            else:
                order = np.arange(n)
            second = raw[:, order].copy()
            if rng.random() < 0.3:
                second[rng.integers(0, args.frames), rng.integers(0, len(order))] ^= 0x0100
            receptions.append(("B", [CHANNELS[i] for i in order], second))
        for station, channels, samples in receptions:
            data = wod_file(start, INTERVAL, channels, samples)
            cut = rng.random()
            if cut < 0.005:
                data = data[: int(rng.integers(1, 11 + len(channels)))]
            elif cut < 0.025:
                data = data[: len(data) - int(rng.integers(1, 2 * len(channels)))]
            when = datetime.datetime.fromtimestamp(start, datetime.timezone.utc)
            folder = os.path.join(args.out, station, when.strftime("%Y-%m"))
            os.makedirs(folder, exist_ok=True)
            name = "vexal-%s-%s.wod" % (station, when.strftime("%Y%m%d-%H%M%S"))
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            files += 1
    print("%d files in %s" % (files, args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
