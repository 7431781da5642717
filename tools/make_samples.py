#!/usr/bin/env python3
"""Generates the sample WOD files of samples/ from a seed.

Usage: make_samples.py [--seed N] [--out DIR] [--calibration FILE]

Writes, into DIR (default: the samples folder beside this script's folder):
  vexal-2009-12-04.wod            one orbit: 100 frames at 60 s, 40 channels
  vexal-2009-12-05-long.wod       the largest file a decode accepts: 5999 frames at 10 s,
                                  129 channels (0 to 128)
  vexal-2009-12-06-truncated.wod  an orbit whose download broke off inside its last frame

The spacecraft is simulated in engineering units (a spinning cube in a 97-minute orbit with
eclipses, a two-cell battery, lagging temperatures, ground-station passes) and every value is
turned back into the raw sample that the calibration file maps to it. The same seed always
gives the same bytes.
"""

import argparse
import math
import os
import random
import sys

from wod_file import wod_bytes as wod_file_bytes

DEFAULT_SEED = 20091204

ORBIT_PERIOD = 5820.0  # seconds
SUNLIT_FRACTION = 0.63
SPIN_PERIOD = 300.0  # seconds per turn about Z

# Channels of the one-orbit file: the ones a ground station watches every pass.
ORBIT_CHANNELS = list(range(0, 10)) + list(range(12, 27)) + [30, 31, 32, 33, 34, 35, 40, 41, 42,
                                                             50, 51, 52, 60, 70, 90]

# The ranges where the thermistor fits are monotonic (raw counts).
THERMISTOR_RANGES = {3: (15049, 58047), 5: (8305, 62997)}


def load_calibration(path):
    """Coefficients A0..A5 by channel number, up to the NOTES line."""
    coefficients = {}
    with open(path, encoding="utf-8", newline="") as f:
        for line in f.read().splitlines():
            line = line.replace(";", ",")
            if line.startswith("NOTES"):
                break
            columns = line.split(",")
            coefficients[int(round(float(columns[1])))] = [float(c) for c in columns[3:9]]
    return coefficients


def evaluate(a, c):
    return a[0] + a[1] * c + a[2] * c**2 + a[3] * c**3 + a[4] * c**4 + a[5] * c**5


def raw_for_value(a, value):
    """The raw sample whose converted value is nearest to value."""
    if all(x == 0 for x in a[2:]) and a[1] != 0:
        raw = round((value - a[0]) / a[1])
        return min(max(raw, 0), 65535)
    degree = max(k for k in range(6) if a[k] != 0)
    lo, hi = THERMISTOR_RANGES.get(degree, (0, 65535))
    increasing = evaluate(a, hi) > evaluate(a, lo)
    if (value <= evaluate(a, lo)) == increasing:
        return lo
    if (value >= evaluate(a, hi)) == increasing:
        return hi
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if (evaluate(a, mid) < value) == increasing:
            lo = mid
        else:
            hi = mid
    return lo if abs(evaluate(a, lo) - value) <= abs(evaluate(a, hi) - value) else hi


class Spacecraft:
    """The state that carries from one frame to the next."""

    def __init__(self, rng, start_time):
        self.rng = rng
        self.start_time = start_time
        self.orbit_offset = rng.uniform(0, ORBIT_PERIOD)
        self.spin_offset = rng.uniform(0, 2 * math.pi)
        self.state_of_charge = rng.uniform(0.75, 0.9)
        self.battery_temperature = rng.uniform(12, 18)
        self.heater_on = False
        self.panel_temperatures = [rng.uniform(-10, 20) for _ in range(6)]
        self.board_temperatures = {k: rng.uniform(18, 24) for k in (32, 35, 40, 60, 80, 90)}
        self.antenna_temperature = rng.uniform(-10, 20)
        self.plate_temperatures = [rng.uniform(5, 15), rng.uniform(5, 15)]
        self.telecommands = rng.randrange(200, 900)
        self.resets = rng.randrange(10, 40)
        self.boot_time = start_time - rng.randrange(3600, 20 * 86400)
        self.memory_errors = rng.randrange(0, 50)
        # Ground-station passes: (start, duration) in seconds after start_time.
        self.passes = []
        t = rng.uniform(600, 4 * 3600)
        while t < 7 * 86400:
            self.passes.append((t, rng.uniform(360, 720)))
            t += rng.uniform(1.5, 9) * 3600
        self.camera_windows = [(rng.uniform(0, 86400), 900.0) for _ in range(3)]

    def noise(self, sigma):
        return self.rng.gauss(0, sigma)

    @staticmethod
    def lag(value, target, dt, tau):
        return target + (value - target) * math.exp(-dt / tau)

    def step(self, t, dt):
        """The engineering values of all channels at time t (dt seconds after the last frame)."""
        elapsed = t - self.start_time
        phase = ((elapsed + self.orbit_offset) % ORBIT_PERIOD) / ORBIT_PERIOD
        sunlit = phase < SUNLIT_FRACTION
        spin = 2 * math.pi * elapsed / SPIN_PERIOD + self.spin_offset
        sun = 1.0 if sunlit else 0.0
        # Illumination of +X, -X, +Y, -Y, +Z, -Z; the nadir panel sees some albedo.
        illumination = [max(0.0, math.cos(spin)), max(0.0, -math.cos(spin)),
                        max(0.0, math.sin(spin)), max(0.0, -math.sin(spin)), 0.35, 0.06]
        illumination = [x * sun for x in illumination]

        v = {}
        panel_currents = [max(0.0, 470 * x + self.noise(2.0)) if sunlit else max(0.0, self.noise(0.3))
                          for x in illumination]
        for k, current in enumerate(panel_currents):
            v[12 + k] = current
        averages = [0.32, 0.32, 0.32, 0.32, 0.35, 0.06]
        for k in range(6):
            target = (-28 + 180 * averages[k]) if sunlit else -32
            self.panel_temperatures[k] = self.lag(self.panel_temperatures[k], target, dt, 900)
            v[18 + k] = self.panel_temperatures[k] + self.noise(0.3)
        for k, pair in enumerate(((0, 1), (2, 3), (4, 5))):
            lit = max(illumination[pair[0]], illumination[pair[1]])
            v[24 + k] = (8.3 + 0.4 * lit + self.noise(0.02)) if sunlit else max(0.0, 0.15 + self.noise(0.02))

        transmitting = True
        load_5v = 185 + self.noise(6) + (120 if transmitting else 0)
        load_3v3 = 215 + self.noise(5)
        heater_current = 0.0
        if self.battery_temperature < 5:
            self.heater_on = True
        elif self.battery_temperature > 9:
            self.heater_on = False
        if self.heater_on:
            heater_current = 290 + self.noise(3)

        battery_voltage = 2 * (3.55 + 0.62 * self.state_of_charge)
        generated_watts = sum(panel_currents) / 1000 * 8.0 * 0.9
        load_watts = (load_5v * 5.0 + load_3v3 * 3.3 + heater_current * battery_voltage) / 1000 / 0.85
        current = (generated_watts - load_watts) / battery_voltage
        if current > 0:
            # Constant current, then the regulator tapers it as the pack nears 8.4 V.
            current = min(current, 0.6) * min(1.0, (1.0 - self.state_of_charge) * 12)
        self.state_of_charge = min(1.0, self.state_of_charge + current * dt / (2.6 * 3600))
        battery_voltage = min(8.4, 2 * (3.55 + 0.62 * self.state_of_charge) + 0.08 * current)
        v[0] = battery_voltage + self.noise(0.004)
        v[1] = current + self.noise(0.004)
        cell_offset = 0.006 + self.noise(0.002)
        v[3] = battery_voltage / 2 + cell_offset
        v[4] = battery_voltage / 2 - cell_offset
        v[5] = heater_current
        self.battery_temperature = self.lag(self.battery_temperature,
                                            (17 if sunlit else 3) + heater_current / 40, dt, 2400)
        v[2] = self.battery_temperature + self.noise(0.15)

        v[6] = 5.02 + self.noise(0.006)
        v[7] = load_5v
        v[8] = 3.31 + self.noise(0.004)
        v[9] = load_3v3

        for channel, target in ((32, 34 if transmitting else 20), (35, 21), (40, 26), (60, 23),
                                (80, 18), (90, 29)):
            target += 5 * sun
            self.board_temperatures[channel] = self.lag(self.board_temperatures[channel], target, dt, 1500)
            v[channel] = self.board_temperatures[channel] + self.noise(0.2)

        v[30] = 505 + self.noise(4) - 0.8 * (self.board_temperatures[32] - 30)
        v[31] = 9 + self.noise(0.6)
        in_pass = None
        for start, duration in self.passes:
            if start <= elapsed < start + duration:
                in_pass = (elapsed - start) / duration
                break
        if in_pass is None:
            v[33] = -118 + self.noise(1.2)
            v[34] = self.noise(25)
        else:
            v[33] = -118 + 40 * math.sin(math.pi * in_pass) + self.noise(1.5)
            v[34] = 9500 * math.cos(math.pi * in_pass) + self.noise(15)
            if self.rng.random() < 0.3:
                self.telecommands += 1
        v[36] = self.telecommands % 65536
        v[41] = 3.30 + self.noise(0.003)
        v[42] = self.resets
        v[43] = ((t - self.boot_time) // 60) % 65536
        if self.rng.random() < 0.01:
            self.memory_errors += 1
        v[44] = self.memory_errors

        orbit_angle = 2 * math.pi * phase
        field = [30000 * math.cos(2 * orbit_angle), 20000 * math.sin(orbit_angle),
                 35000 * math.sin(2 * orbit_angle + 0.7)]
        v[50] = field[0] * math.cos(spin) + field[1] * math.sin(spin) + self.noise(60)
        v[51] = -field[0] * math.sin(spin) + field[1] * math.cos(spin) + self.noise(60)
        v[52] = field[2] + self.noise(60)
        v[53] = self.noise(0.03)
        v[54] = self.noise(0.03)
        v[55] = 360 / SPIN_PERIOD + self.noise(0.02)
        for k in range(4):
            v[56 + k] = 560 * illumination[k] + abs(self.noise(1.0))
        for k in range(3):
            v[61 + k] = abs(self.noise(0.3))

        target = 52 if sunlit else -34
        self.antenna_temperature = self.lag(self.antenna_temperature, target, dt, 700)
        v[70] = self.antenna_temperature + self.noise(0.3)
        v[71] = 15

        camera_on = any(s <= elapsed % 86400 < s + d for s, d in self.camera_windows)
        v[81] = (5.01 + self.noise(0.005)) if camera_on else abs(self.noise(0.002))
        v[82] = (240 + self.noise(8)) if camera_on else abs(self.noise(0.3))
        v[100] = 2.5 + self.noise(0.0008)
        for k in range(2):
            target = (22 if k == 0 else 12) if sunlit else (-5 if k == 0 else 2)
            self.plate_temperatures[k] = self.lag(self.plate_temperatures[k], target, dt, 3000)
            v[110 + k] = self.plate_temperatures[k] + self.noise(0.2)
        v[129] = abs(self.noise(0.0005))
        return v


def wod_bytes(rng, calibration, start_time, interval, channels, frame_count):
    craft = Spacecraft(rng, start_time)
    end_time = start_time + (frame_count - 1) * interval
    frames = []
    floating = {c: rng.randrange(40, 400) for c in channels if c not in calibration}
    for k in range(frame_count):
        t = start_time + k * interval
        values = craft.step(t, interval)
        frame = []
        for c in channels:
            if c in calibration and c in values:
                frame.append(raw_for_value(calibration[c], values[c]))
            else:
                # An input without a sensor: a few counts of offset and noise.
                frame.append(max(0, floating.get(c, 100) + rng.randrange(-12, 13)))
        frames.append(frame)
    return wod_file_bytes(start_time, end_time, interval, channels, frames)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    samples = os.path.join(os.path.dirname(here), "samples")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--out", default=samples)
    parser.add_argument("--calibration", default=os.path.join(samples, "TaviCoef.csv"))
    args = parser.parse_args()

    calibration = load_calibration(args.calibration)
    orbit_start = 1259932255  # 2009-12-04 13:10:55
    files = {
        "vexal-2009-12-04.wod": wod_bytes(random.Random(args.seed), calibration, orbit_start, 60,
                                          ORBIT_CHANNELS, 100),
        "vexal-2009-12-05-long.wod": wod_bytes(random.Random(args.seed + 1), calibration,
                                               orbit_start + 86400 - 2 * 3600, 10,
                                               list(range(0, 129)), 5999),
    }
    truncated = wod_bytes(random.Random(args.seed + 2), calibration, orbit_start + 2 * 86400, 60,
                          ORBIT_CHANNELS, 100)
    files["vexal-2009-12-06-truncated.wod"] = truncated[:len(truncated) - 2 * len(ORBIT_CHANNELS) + 7]

    os.makedirs(args.out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
        print(os.path.join(args.out, name), len(data), "bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
