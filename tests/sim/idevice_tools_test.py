#!/usr/bin/env python3
"""Debian's libimobiledevice tools, run as black boxes against the simulated iPhone.

If they can list the simulator's UDID and read its model through a lockdown session with TLS,
the simulator speaks usbmuxd and lockdown faithfully enough to stand in for a phone.
"""

import json
import os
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
