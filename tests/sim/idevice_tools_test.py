#!/usr/bin/env python3
"""Debian's libimobiledevice tools, run as black boxes against the simulated iPhone.

If they can list the simulator's UDID and read its model through a lockdown session with TLS,
made with a pairing record shaped as real ones are, the simulator speaks usbmuxd and lockdown
faithfully enough to stand in for a phone.
"""

import json
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


class Simulator:
    def __init__(self, scenario=None):
        self.dir = tempfile.mkdtemp(prefix="zpk-sim-", dir="/tmp")
        args = [sys.executable, os.path.join(HERE, "iphone_sim.py"), "--dir", self.dir]
        if scenario:
            args += ["--scenario-json", json.dumps(scenario)]
        self.out = open(os.path.join(self.dir, "sim.out"), "w")
        self.process = subprocess.Popen(args, stdout=self.out, stderr=subprocess.STDOUT)
        ready = os.path.join(self.dir, "ready.json")
        deadline = time.monotonic() + 60
        while not os.path.exists(ready):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the simulator did not start")
            time.sleep(0.01)
        with open(ready) as f:
            self.info = json.load(f)

    def events(self):
        with open(self.info["log"]) as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.out.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class IdeviceTools(unittest.TestCase):
    def setUp(self):
        for tool in ("idevice_id", "ideviceinfo"):
            self.assertIsNotNone(shutil.which(tool), f"{tool} is not installed")
        self.sim = Simulator()
        self.addCleanup(self.sim.stop)
        # Hermetic: the tools see only the simulator and a home folder of their own.
        home = os.path.join(self.sim.dir, "home")
        os.makedirs(home)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                    "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "USBMUXD_SOCKET_ADDRESS": "UNIX:" + self.sim.info["socket"]}

    def run_tool(self, *args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=60)

    def test_idevice_id_lists_the_udid(self):
        r = self.run_tool("idevice_id", "-l")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(self.sim.info["udid"], r.stdout.split())

    def test_the_record_is_shaped_as_real_ones(self):
        with open(self.sim.info["pair_record"], "rb") as f:
            record = plistlib.load(f)
        for member in ("RootCertificate", "HostCertificate", "DeviceCertificate"):
            shown = subprocess.run(["openssl", "x509", "-noout", "-subject", "-issuer", "-text"],
                                   input=record[member], capture_output=True, check=True).stdout
            lines = shown.decode().splitlines()
            self.assertIn("subject=", lines, member)
            self.assertIn("issuer=", lines, member)
            self.assertIn("Signature Algorithm: sha1WithRSAEncryption", shown.decode(), member)
            self.assertNotIn("Key Identifier", shown.decode(), member)

    def test_ideviceinfo_reads_the_wifi_address_without_a_session(self):
        r = self.run_tool("ideviceinfo", "-s", "-u", self.sim.info["udid"], "-k", "WiFiAddress")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout.strip(), r"^[0-9a-f]{2}(:[0-9a-f]{2}){5}$")
        self.assertFalse(any(e["event"] == "tls" for e in self.sim.events()))

    def test_ideviceinfo_reads_the_model_inside_a_tls_session(self):
        r = self.run_tool("ideviceinfo", "-u", self.sim.info["udid"], "-k", "ProductType")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.strip(), "iPhone15,2")
        events = self.sim.events()
        self.assertTrue(any(e["event"] == "tls" and e["channel"] == "lockdown" for e in events))
        model_reads = [e for e in events if e.get("message") == "GetValue"
                       and e["body"].get("Key") == "ProductType"]
        self.assertTrue(model_reads and all(e["tls"] for e in model_reads))


if __name__ == "__main__":
    unittest.main()
