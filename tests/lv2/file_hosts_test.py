"""The bundle in the validator, lv2info and the file hosts lv2apply (one
sample per run(), no features) and lv2file (blocks of 333): the description
checks out, and a short tone and a noise burst at 48 kHz come out bit for bit
as the command-line host's raw stream (--keep-latency, float WAV), lagging by
the latency the plug-in reports for the settings.

    python3 file_hosts_test.py [Description | FileHosts]
"""
import glob
import os
import re
import subprocess
import tempfile
import unittest

import numpy as np

import lv2_hosts as hosts

# Settings as LV2 port values and as the command-line host's options. The
# command-line host always gets the plug-in's gain range, -24..12 dB, which
# the LV2 adapter opens for its gain port.
CASES = [
    ("defaults", {}, []),
    ("a fifth up", {"pitch": 7}, ["-p", "7"]),
    ("down, 2048 with overlap 8, -6 dB, a quarter dry",
     {"pitch": -5, "fft_length": 2048, "overlap": 8, "gain": -6, "mix": 0.25},
     ["-p", "-5", "--fft", "2048", "--overlap", "8", "--gain", "-6", "--mix", "0.25"]),
    ("joint gain at 3.5 semitones", {"pitch": 3.5, "joint_gain": 1}, ["-p", "3.5", "--joint-gain"]),
    ("an octave down, 4096 with overlap 16, +6 dB",
     {"pitch": -12, "fft_length": 4096, "overlap": 16, "gain": 6},
     ["-p", "-12", "--fft", "4096", "--overlap", "16", "--gain", "6"]),
    ("bypassed", {"enabled": 0}, ["--bypass"]),
]

# The lag the plug-in reports (and the lilv host and Ardour read from its
# latency port): the transform length while processing, one hop bypassed.
PROCESSED_LAGS = [({}, 1024), ({"fft_length": 2048}, 2048), ({"fft_length": 4096, "overlap": 8}, 4096)]
BYPASSED_LAGS = [({"enabled": 0}, 256), ({"enabled": 0, "fft_length": 2048, "overlap": 8}, 256),
                 ({"enabled": 0, "fft_length": 4096}, 1024)]


def lv2apply(source, target, controls):
    command = ["lv2apply", "-i", source, "-o", target]
    for symbol, value in controls.items():
        command += ["-c", symbol, str(value)]
    return command + [hosts.plugin_uri()]


def lv2file(source, target, controls):
    # lv2file clamps its output to [-1, 1] unless told not to (and turns -0.0
    # into 0.0 on the way).
    command = ["lv2file", "--ignore-clipping", "-b", "333", "-i", source, "-o", target]
    for symbol, value in controls.items():
        command += ["-p", "%s:%s" % (symbol, value)]
    return command + [hosts.plugin_uri()]


class Description(unittest.TestCase):
    def test_validator_finds_no_error(self):
        # Its exit code says nothing: only the count counts.
        result = hosts.run(["lv2_validate"] + sorted(glob.glob(os.path.join(hosts.BUNDLE, "*.ttl"))))
        self.assertIn("Found 0 errors", result.stdout + result.stderr)

    def test_lv2info_shows_every_control_with_its_default(self):
        result = hosts.run(["lv2info", hosts.plugin_uri()])
        text = result.stdout + result.stderr
        self.assertEqual(result.returncode, 0, text)
        self.assertNotIn("error:", text.lower())
        ports = re.split(r"\n\tPort \d+:\n", text)[1:]
        self.assertEqual(len(ports), 11, text)
        for port in ports:
            if "#ControlPort" in port and "#InputPort" in port:
                self.assertRegex(port, r"Default:\s+-?\d", port)

    def test_the_shared_object_exports_only_lv2_descriptor(self):
        result = hosts.run(["nm", "-D", "--defined-only", os.path.join(hosts.BUNDLE, "tornavelite.so")])
        symbols = [line.split()[-1] for line in result.stdout.splitlines() if line.strip()]
        self.assertEqual(symbols, ["lv2_descriptor"])


class FileHosts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="tv-lv2-")
        cls.inputs, cls.signals = {}, {}
        for name, samples in (("tone", hosts.tone()), ("noise burst", hosts.noise_burst())):
            cls.inputs[name] = cls.path(name.replace(" ", "_") + ".wav")
            hosts.write_wav(cls.inputs[name], samples)
            cls.signals[name] = hosts.read_wav(cls.inputs[name])

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.folder.name, name)

    def through(self, make_command, source, controls):
        target = self.path("out.wav")
        result = hosts.run(make_command(source, target, controls))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return hosts.read_wav(target)

    def raw_stream(self, source, options):
        target = self.path("raw.wav")
        command = [hosts.CLI, source, target, "--keep-latency", "--format", "float", "--gain-range", "-24:12", "-q"]
        result = hosts.run(command + options, env=os.environ)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return hosts.read_wav(target)

    def test_output_is_the_command_line_hosts_raw_stream(self):
        for name, source in self.inputs.items():
            for case, controls, options in CASES:
                expected = self.raw_stream(source, options)
                for host in (lv2apply, lv2file):
                    with self.subTest(signal=name, case=case, host=host.__name__):
                        self.assertIsNone(hosts.difference(self.through(host, source, controls), expected))

    def test_output_lags_by_the_reported_latency(self):
        source, samples = self.inputs["noise burst"], self.signals["noise burst"]
        for controls, latency in PROCESSED_LAGS:
            with self.subTest(controls=controls):
                self.assertEqual(hosts.lag(self.through(lv2file, source, controls), samples), latency)
        # Bypassed, the input itself comes out, exactly, one hop later.
        for controls, hop in BYPASSED_LAGS:
            with self.subTest(controls=controls):
                delayed = np.concatenate([np.zeros(hop, np.float32), samples[:-hop]])
                self.assertIsNone(hosts.difference(self.through(lv2file, source, controls), delayed))


if __name__ == "__main__":
    unittest.main(verbosity=2)
