"""tools/make_orbit_archive.py: the year it generates reads as a satellite would with the sample
calibration, the same seed gives the same bytes, and without numpy it says so in one line.

    test_orbit_archive.py SOURCE_DIR WOD2CSV
"""

import csv
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv[1])
WOD2CSV = os.path.abspath(sys.argv[2])
TOOL = os.path.join(SOURCE, "tools", "make_orbit_archive.py")
CALIBRATION = os.path.join(SOURCE, "samples", "TaviCoef.csv")


def generate(out, *args, env=None):
    return subprocess.run([sys.executable, TOOL, out, *args], capture_output=True, text=True,
                          env=env, timeout=240)


def digest(folder):
    """One hash of every file's path and bytes below folder."""
    h = hashlib.sha256()
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            h.update(os.path.relpath(path, folder).encode())
            with open(path, "rb") as f:
                h.update(f.read())
    return h.hexdigest()


def alarm_limits():
    """Channel name -> (unit, lower limit, upper limit) of the sample calibration."""
    limits = {}
    with open(CALIBRATION, encoding="latin-1") as f:
        for line in f:
            fields = line.rstrip("\r\n").split(",")
            if fields[0] == "NOTES":
                break
            if len(fields) >= 12:
                limits[fields[2]] = (fields[9], float(fields[10]), float(fields[11]))
    return limits


class GeneratedYear(unittest.TestCase):
    """The whole default year, merged into one timeline by wod2csv with the sample calibration."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        year = os.path.join(cls.scratch.name, "year")
        run = generate(year)
        assert run.returncode == 0, run.stderr
        merged = os.path.join(cls.scratch.name, "year.csv")
        run = subprocess.run([WOD2CSV, "--merge", merged, "--portable", "-q", "--calibration",
                              CALIBRATION, "-r", year], capture_output=True, text=True,
                             timeout=240)
        # The files cut inside their header fail to read; the rest are merged.
        assert os.path.exists(merged), run.stderr
        with open(merged, encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
        cls.labels = rows[0][1:]
        cls.columns = {label: [float(r[i + 1]) for r in rows[1:] if r[i + 1] != ""]
                       for i, label in enumerate(cls.labels)}
        cls.scratch.cleanup()

    def column(self, name):
        return next(values for label, values in self.columns.items()
                    if label.split(" [")[0] == name)

    def test_every_channel_inside_its_alarm_limits(self):
        limits = alarm_limits()
        self.assertEqual(len(self.labels), 40)
        for label, values in self.columns.items():
            name = label.split(" [")[0]
            unit, lower, upper = limits[name]
            with self.subTest(channel=label):
                self.assertGreater(len(values), 400000)
                self.assertGreaterEqual(min(values), lower)
                self.assertLessEqual(max(values), upper)
                if unit == "°C":
                    self.assertGreaterEqual(min(values), -20)
                    self.assertLessEqual(max(values), 50)

    def test_buses_at_their_voltages(self):
        for name, nominal in (("5V bus voltage", 5.0), ("3V3 bus voltage", 3.3),
                              ("OBC supply", 3.3)):
            values = self.column(name)
            with self.subTest(bus=name):
                self.assertLess(abs(sum(values) / len(values) - nominal), 0.05)

    def test_eclipse_in_every_season(self):
        # The arrays give no voltage in the dark: 20 to 45 % of every quarter of the year.
        values = self.column("Array X voltage")
        quarter = len(values) // 4
        for q in range(4):
            part = values[q * quarter:(q + 1) * quarter]
            dark = sum(1 for v in part if v < 1) / len(part)
            with self.subTest(quarter=q + 1):
                self.assertGreater(dark, 0.20)
                self.assertLess(dark, 0.45)

    def test_channels_vary(self):
        for name in ("Battery voltage", "Battery temp", "Panel +X temp", "RX signal (RSSI)",
                     "Magnetometer X"):
            values = self.column(name)
            with self.subTest(channel=name):
                self.assertGreater(max(values) - min(values), 0.01 * max(abs(max(values)), 1))


class Seeds(unittest.TestCase):
    def test_same_seed_same_bytes_other_seed_other_bytes(self):
        with tempfile.TemporaryDirectory() as scratch:
            digests = []
            for name, seed in (("a", "7"), ("b", "7"), ("c", "8")):
                run = generate(os.path.join(scratch, name), "--orbits", "40", "--seed", seed)
                self.assertEqual(run.returncode, 0, run.stderr)
                digests.append(digest(os.path.join(scratch, name)))
            self.assertEqual(digests[0], digests[1])
            self.assertNotEqual(digests[0], digests[2])


class WithoutNumpy(unittest.TestCase):
    """numpy that fails to import, as on a python3 without it."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        stub = os.path.join(self.scratch.name, "stub", "numpy")
        os.makedirs(stub)
        with open(os.path.join(stub, "__init__.py"), "w") as f:
            f.write("raise ImportError('No module named numpy')\n")
        self.env = dict(os.environ, PYTHONPATH=os.path.dirname(stub))

    def tearDown(self):
        self.scratch.cleanup()

    def test_help_works(self):
        run = generate("--help", env=self.env)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("usage: make_orbit_archive.py", run.stdout)

    def test_a_run_says_what_it_needs_in_one_line_and_writes_nothing(self):
        out = os.path.join(self.scratch.name, "year")
        run = generate(out, env=self.env)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr,
                         "make_orbit_archive.py: needs numpy (Debian package python3-numpy)\n")
        self.assertEqual(run.stdout, "")
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
