#!/usr/bin/env python3
"""End-to-end test of an update installed by the real program in its own window.

A copy of the test build is put in a temporary folder and started by WebKitWebDriver under Xvfb,
pointed (through the test build's seams) at a local update server whose manifest offers 0.2.0.
The release archive holds a small stand-in for the new program and is signed with a key made by
minisign for this run. Through the page's own bridge the test asks `update_check`, then starts
`update_install`: the copy must be replaced by the archive's program and that program must start
in the old one's process (same parent, the same arguments), while the page gets no answer.

Run it inside a D-Bus session with a Secret Service (tests/auth/keyring_session.sh):

    install_end_to_end.py --app build/test/cobbleton --source . --out build/test

Standard library only, besides the minisign and openssl commands.
"""

import base64
import io
import json
import os
import shutil
import subprocess
import sys
import tarfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
import end_to_end as e2e  # noqa: E402
from end_to_end import check, wait_for  # noqa: E402

ARCHIVE_PATH = "/files/cobbleton-0.2.0.tar.gz"
MANIFEST_PATH = "/updates/mac/latest.json"

# The new program: notes its process, its parent and its arguments, then ends.
NEW_PROGRAM = """#!/bin/sh
{ echo "$$ $PPID"; for a in "$@"; do echo "$a"; done; } > "$ZPK_E2E_STARTED.partial"
mv "$ZPK_E2E_STARTED.partial" "$ZPK_E2E_STARTED"
"""


def release_archive():
    data = NEW_PROGRAM.encode()
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz", format=tarfile.PAX_FORMAT) as tar:
        info = tarfile.TarInfo("cobbleton")
        info.size = len(data)
        info.mode = 0o755
        tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def minisign(*args):
    done = subprocess.run(["minisign", *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    check(done.returncode == 0, f"minisign {args[0]}: {done.stderr.decode(errors='replace')}")


class UpdateServer:
    def __init__(self, procs, source, folder):
        os.makedirs(folder)
        self.folder = folder
        procs.start([sys.executable, os.path.join(source, "tests/update/update_server.py"),
                     "--dir", folder], os.path.join(folder, "out.log"))
        info = wait_for("the update server",
                        lambda: e2e.read_json(os.path.join(folder, "server.json")))
        self.base = info["base_address"]
        self.ca_file = info["ca_file"]
        self.routes = {}

    def put(self, path, data, name):
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(data)
        self.routes[path] = {"file": name}
        partial = os.path.join(self.folder, "routes.json.partial")
        with open(partial, "w") as f:
            json.dump(self.routes, f)
        os.replace(partial, os.path.join(self.folder, "routes.json"))

    def requests(self):
        try:
            with open(os.path.join(self.folder, "requests.log")) as f:
                return f.read().split()
        except OSError:
            return []


def children(pid):
    """The processes whose parent is `pid`."""
    return [p for p in e2e.all_pids() if (s := e2e.proc_stat(p)) and s.parent == pid]


def running(pid):
    s = e2e.proc_stat(pid)
    return s is not None and s.state != "Z"


def run(args, work):
    procs = e2e.Processes()
    try:
        display = e2e.start_xvfb(procs, work)
        server = UpdateServer(procs, args.source, os.path.join(work, "server"))

        # The release, signed with this run's key.
        keys = os.path.join(work, "keys")
        os.makedirs(keys)
        public, secret = os.path.join(keys, "release.pub"), os.path.join(keys, "release.key")
        minisign("-G", "-W", "-p", public, "-s", secret)
        archive = os.path.join(keys, "cobbleton-0.2.0.tar.gz")
        with open(archive, "wb") as f:
            f.write(release_archive())
        minisign("-S", "-s", secret, "-m", archive, "-t", "file:cobbleton-0.2.0.tar.gz")
        with open(archive, "rb") as f:
            server.put(ARCHIVE_PATH, f.read(), "archive")
        with open(archive + ".minisig", "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        manifest = {"version": "0.2.0", "notes": "A test release", "pub_date": "2025-06-01T12:00:00Z",
                    "platforms": {"linux-x86_64": {"url": server.base + ARCHIVE_PATH,
                                                   "signature": signature}}}
        server.put(MANIFEST_PATH, json.dumps(manifest).encode(), "manifest")
        with open(public, "rb") as f:
            public_key = base64.b64encode(f.read()).decode()

        # The copy of the program that the update replaces, alone in its folder.
        folder = os.path.join(work, "app")
        os.makedirs(folder)
        program = os.path.join(folder, "cobbleton")
        shutil.copy2(args.app, program)

        started = os.path.join(work, "started")
        env = dict(os.environ)
        env.update({
            "DISPLAY": display,
            "ZPK_LAB_DATA_DIR": os.path.join(work, "data"),
            "ZPK_TEST_UPDATE_ENDPOINT": server.base + MANIFEST_PATH,
            "ZPK_TEST_UPDATE_PUBKEY": public_key,
            "ZPK_TEST_UPDATE_CA": server.ca_file,
            "ZPK_E2E_STARTED": started,
            "no_proxy": "127.0.0.1,localhost",
            "NO_PROXY": "127.0.0.1,localhost",
            "ASAN_OPTIONS": "detect_leaks=0",
            "NO_AT_BRIDGE": "1",
        })
        port = e2e.free_port()
        driver_process = procs.start(["WebKitWebDriver", f"--port={port}"],
                                     os.path.join(work, "program.log"), env=env)
        driver = e2e.WebDriver(port)
        wait_for("WebKitWebDriver", lambda: e2e._listening(port))
        driver.start(program)
        wait_for("the start page", lambda: driver.find("#root > *"))

        # The program and the web engine's helpers it started.
        app_pid = wait_for("the program's process", lambda: children(driver_process.pid))[0]
        helpers = wait_for("the web engine's helpers", lambda: children(app_pid))

        status, offer = driver.invoke("update_check")
        check(status == "ok" and offer == {"notes": "A test release", "version": "0.2.0"},
              f"update_check offers the release: {status} {offer}")
        check(server.requests() == [MANIFEST_PATH], f"the check fetched the manifest only: "
              f"{server.requests()}")

        # The installation: the page's call is never answered, the program is replaced and the
        # new one starts in its place.
        driver.script("""
            window.__UPDATE_ANSWER__ = null;
            window.__COBBLETON__.invoke('update_install', {}).then(
                (v) => { window.__UPDATE_ANSWER__ = ['ok', v]; },
                (e) => { window.__UPDATE_ANSWER__ = ['error', e]; });
            return null;""")
        wait_for("the new program's start", lambda: os.path.exists(started), limit=120)
        with open(started) as f:
            lines = f.read().splitlines()
        pid, parent = lines[0].split()
        check(int(pid) == app_pid and int(parent) == driver_process.pid,
              f"the new program runs in the old one's process, under WebKitWebDriver: {lines}")
        # The old window's helpers see it go and end.
        wait_for("the web engine's helpers to end",
                 lambda: not any(running(h) for h in helpers), limit=30)
        check("--automation" in lines[1:], f"the new program has the old one's arguments: {lines}")
        with open(program) as f:
            check(f.read() == NEW_PROGRAM, "the copy of the program is the archive's program")
        check(os.listdir(folder) == ["cobbleton"], f"nothing else is left: {os.listdir(folder)}")
        check(os.stat(program).st_mode & 0o777 == 0o755, "the new program is executable")
        check(server.requests() == [MANIFEST_PATH, MANIFEST_PATH, ARCHIVE_PATH],
              f"the installation checked afresh and downloaded once: {server.requests()}")
    finally:
        procs.stop_all()


def main():
    return e2e.run_in_work_folder(run, "zpk-update-e2e-", ("program.log", "server/out.log"),
                                  "update end-to-end: passed")


if __name__ == "__main__":
    sys.exit(main())
