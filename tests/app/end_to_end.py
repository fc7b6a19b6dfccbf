#!/usr/bin/env python3
"""End-to-end test of the real program in its own window.

Starts an X server (Xvfb), the fake hosted backend, the simulated iPhone and WebKitWebDriver,
which starts the test build of the program as its browser ("--automation", accepted by test
builds only). A WebDriver client in the standard library then drives the window: the owner signs
in against the fake backend, the phone is found, probed and read, and the icons and the snapshot
list arrive; the page ran under its content security policy without a violation; an invocation
nested too deep is refused and the program goes on. A screenshot of the window is written to the
output folder.

The main window must be centred in the screen's work area, or maximised when it does not fit.
With --window-manager the window is placed under openbox, on a screen of --screen's size.

Run it inside a D-Bus session with a Secret Service (tests/auth/keyring_session.sh):

    end_to_end.py --app build/test/cobbleton --source . --out build/test
    end_to_end.py ... --window-manager --screen 1280x800 --placement maximised --shot-prefix small_

Standard library only.
"""

import argparse
import base64
import collections
import hashlib
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

EMAIL = "owner@example.com"
PASSWORD = "correct horse"
API_KEY = "sb_publishable_end_to_end"


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def wait_for(what, probe, limit=60.0, step=0.1):
    """Polls probe() until it returns something truthy; fails after `limit` seconds."""
    deadline = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(step)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


ProcStat = collections.namedtuple("ProcStat", "name state parent group")


def proc_stat(pid):
    """The command name, state letter ("Z" for a zombie), parent pid and process group of a
    process, from /proc/PID/stat; None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return ProcStat(name, fields[0], int(fields[1]), int(fields[2]))


def all_pids():
    """Every process id in /proc."""
    return [int(p) for p in os.listdir("/proc") if p.isdigit()]


def stop_group(proc):
    """Ends a process started in a session of its own: its group is asked to end, and killed
    when it has not ended within 10 s."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


class Processes:
    """Every process the test starts, stopped in reverse order at the end."""

    def __init__(self):
        self.running = []

    def start(self, args, log, **kw):
        out = open(log, "wb")
        proc = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True, **kw)
        self.running.append((proc, out))
        return proc

    def stop_all(self):
        for proc, out in reversed(self.running):
            stop_group(proc)
            out.close()


def start_xvfb(procs, work, screen="1920x1080"):
    read_end, write_end = os.pipe()
    procs.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen}x24",
                 "-nolisten", "tcp"], os.path.join(work, "xvfb.log"), pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    check(number.isdigit(), "Xvfb reported no display")
    return ":" + number


def x_query(display, args):
    """The output of an X11 query tool (xprop, xwininfo) on the display, or "" when it fails."""
    done = subprocess.run(args, env=dict(os.environ, DISPLAY=display), capture_output=True,
                          text=True, timeout=10)
    return done.stdout if done.returncode == 0 else ""


def x_cardinals(display, args):
    """The numbers of a CARDINAL property as xprop prints it ("NAME(CARDINAL) = 1, 2, 3")."""
    out = x_query(display, ["xprop"] + args)
    if "=" not in out:
        return []
    return [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]


def start_window_manager(procs, work, display):
    """Starts openbox and waits until it manages the screen."""
    procs.start(["openbox", "--sm-disable"], os.path.join(work, "openbox.log"),
                env=dict(os.environ, DISPLAY=display))
    wait_for("openbox", lambda: x_cardinals(display, ["-root", "_NET_WORKAREA"]), limit=30)


def window_geometry(display, title):
    """The outer rectangle (x, y, width, height) of the top-level window with that title, frame
    included, and whether the window manager shows it maximised; None while there is none."""
    tree = x_query(display, ["xwininfo", "-root", "-tree"])
    for line in tree.splitlines():
        if f'"{title}": (' not in line:
            continue
        window = line.split()[0]
        fields = {}
        for row in x_query(display, ["xwininfo", "-id", window]).splitlines():
            key, _, value = row.strip().partition(":")
            fields[key] = value.strip()
        if fields.get("Map State") == "IsViewable":
            break
    else:
        return None
    left, right, top, bottom = (x_cardinals(display, ["-id", window, "_NET_FRAME_EXTENTS"]) or
                                [0, 0, 0, 0])
    x = int(fields["Absolute upper-left X"]) - left
    y = int(fields["Absolute upper-left Y"]) - top
    width = int(fields["Width"]) + left + right
    height = int(fields["Height"]) + top + bottom
    state = x_query(display, ["xprop", "-id", window, "_NET_WM_STATE"])
    maximised = ("_NET_WM_STATE_MAXIMIZED_VERT" in state and
                 "_NET_WM_STATE_MAXIMIZED_HORZ" in state)
    return (x, y, width, height), maximised


def check_placement(display, screen, expected):
    """The main window is centred in the work area, or maximised, as `expected` says."""
    width, height = (int(v) for v in screen.split("x"))
    area = x_cardinals(display, ["-root", "_NET_WORKAREA"])[:4] or [0, 0, width, height]

    def placed():
        found = window_geometry(display, "Cobbleton")
        if not found:
            return None
        (x, y, w, h), maximised = found
        if expected == "maximised":
            return maximised
        return (not maximised and x == area[0] + (area[2] - w) // 2 and
                y == area[1] + (area[3] - h) // 2)

    try:
        wait_for(f"the window {expected}", placed, limit=15)
    except Failure:
        raise Failure(f"the window is not {expected} in the work area {area}: "
                      f"{window_geometry(display, 'Cobbleton')}")


class Backend:
    def __init__(self, procs, source, folder):
        os.makedirs(folder)
        procs.start([sys.executable, os.path.join(source, "tests/backend/fake_backend.py"),
                     "--dir", folder, "--apikey", API_KEY], os.path.join(folder, "out.log"))
        info = wait_for("the fake backend", lambda: read_json(os.path.join(folder,
                                                                           "backend.json")))
        self.base = info["base_address"]
        self.ca_file = info["ca_file"]
        self.tls = ssl.create_default_context(cafile=self.ca_file)

    def control(self, method, path, body=None):
        request = urllib.request.Request(
            f"{self.base}/_control/{path}", method=method,
            data=None if body is None else json.dumps(body).encode(),
            headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, context=self.tls, timeout=30) as reply:
            text = reply.read()
        return json.loads(text) if text else None

    def request_paths(self):
        return [r["path"] for r in self.control("GET", "requests")["requests"]]


class Phone:
    def __init__(self, procs, source, folder, scenario=None):
        os.makedirs(folder)
        procs.start([sys.executable, os.path.join(source, "tests/sim/iphone_sim.py"),
                     "--dir", folder, "--scenario-json", json.dumps(scenario or {})],
                    os.path.join(folder, "out.log"))
        info = wait_for("the simulated iPhone", lambda: read_json(os.path.join(folder,
                                                                               "ready.json")))
        self.folder = folder
        self.socket = info["socket"]
        self.udid = info["udid"]

    def requests(self):
        out = []
        try:
            with open(os.path.join(self.folder, "log.jsonl"), encoding="utf-8") as f:
                for line in f:
                    event = json.loads(line)
                    if event.get("event") == "request":
                        out.append(f'{event.get("channel")}:{event.get("message")}')
        except (OSError, ValueError):
            pass
        return out


class WebDriver:
    """The few WebDriver commands the test needs, over HTTP."""

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=120):
        prefix = f"/session/{self.session}" if self.session and path != "/session" else ""
        request = urllib.request.Request(
            self.base + prefix + path, method=method,
            data=None if body is None else json.dumps(body).encode(),
            headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as reply:
                return json.loads(reply.read())["value"]
        except urllib.error.HTTPError as e:
            raise Failure(f"WebDriver {method} {path}: {e.read().decode(errors='replace')}")

    def start(self, binary):
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}}}
        self.session = self.call("POST", "/session", capabilities)["sessionId"]

    def script(self, source, *args):
        return self.call("POST", "/execute/sync", {"script": source, "args": list(args)})

    def invoke(self, command, args=None):
        """Invokes a command through the page's own bridge; returns ["ok"|"error", value]."""
        return self.call("POST", "/execute/async", {"script": """
            const [command, args, done] = arguments;
            window.__COBBLETON__.invoke(command, args).then(
                (value) => done(['ok', value]), (reason) => done(['error', reason]));
        """, "args": [command, args or {}]})

    def find(self, css):
        found = self.call("POST", "/elements", {"using": "css selector", "value": css})
        return [next(iter(e.values())) for e in found]

    def type_into(self, element, text):
        self.call("POST", f"/element/{element}/clear", {})
        self.call("POST", f"/element/{element}/value", {"text": text})

    def click(self, element):
        self.call("POST", f"/element/{element}/click", {})

    def rect(self, element):
        return self.call("GET", f"/element/{element}/rect")

    def drag(self, source, target, across=0.5):
        """Drags with the mouse, as a person does: press on the middle of `source`, move in small
        steps (past the editor's 5 px threshold) to the point at `across` of `target`'s width,
        release."""
        a, b = self.rect(source), self.rect(target)
        x, y = a["x"] + a["width"] / 2, a["y"] + a["height"] / 2
        to_x, to_y = b["x"] + b["width"] * across, b["y"] + b["height"] / 2
        at = lambda px, py: {"type": "pointerMove", "duration": 40, "x": int(px), "y": int(py),
                             "origin": "viewport"}
        steps = [at(x, y), {"type": "pointerDown", "button": 0}]
        steps += [at(x + 4 * i, y + 2 * i) for i in range(1, 5)]
        steps += [at(x + (to_x - x) * i / 8, y + (to_y - y) * i / 8) for i in range(1, 9)]
        steps += [at(to_x, to_y + 1), {"type": "pause", "duration": 200},
                  {"type": "pointerUp", "button": 0}]
        self.call("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": steps}]})
        self.call("DELETE", "/actions")
        # The drag toolkit swallows clicks for a moment after a drop (the click that ends a drag
        # is no click); a person's next click comes later than that.
        time.sleep(0.2)

    def screenshot(self, path):
        """Writes the window, once a frame with the latest changes is painted.

        The window paints on the processor, and WebKit then takes the picture from the next
        frame it paints: a page that stays still would never give one. So the page is touched
        twice after the frames it waited for, by a change that draws nothing new (an opacity
        that rounds to full), and the picture comes with the first frame after either."""
        self.call("POST", "/execute/async", {"script": """
            const done = arguments[0];
            requestAnimationFrame(() => requestAnimationFrame(() => {
                done(null);
                setTimeout(() => { document.body.style.opacity = '0.9999'; }, 200);
                setTimeout(() => { document.body.style.opacity = ''; }, 2000);
            }));
        """, "args": []})
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.call("GET", "/screenshot")))

    def text(self):
        return self.script("return document.body ? document.body.innerText : '';")


def canvas_cells(driver):
    """Every cell of the canvas: its item id, its name, its page ("Dock" for the Dock) and
    whether it shows an icon the phone sent."""
    return driver.script("""
        return [...document.querySelectorAll('.canvas [data-item-id]')].map((cell) => ({
            id: cell.dataset.itemId, label: cell.getAttribute('aria-label'),
            page: cell.closest('section')?.getAttribute('aria-label') ?? 'Dock',
            icon: !!cell.querySelector('img[src^="data:image/png;base64,"]')}));""")


def canvas_cell(driver, item):
    return driver.find(f'.canvas [data-item-id="{item}"]')[0]


def footer(driver):
    """The text of the window's footer."""
    return driver.script("return document.querySelector('footer').innerText;")


def move_mail(driver):
    """Drags Mail (item 1.1, on page 1) after the app on page 2, waits until it is drawn there
    and checks that the footer counts one draft change. Gives the canvas cells by id."""
    driver.drag(canvas_cell(driver, "1.1"), canvas_cell(driver, "2.0"), across=0.85)
    by_id = lambda: {x["id"]: x for x in canvas_cells(driver)}
    moved = wait_for("the moved icon",
                     lambda: (lambda c: c if c["1.1"]["page"] == "Page 2" else None)(by_id()),
                     limit=10)
    text = footer(driver)
    check(text.startswith("1 draft change\n"), f"the footer counts one change: {text!r}")
    return moved


def device_ref(udid):
    return "dev-" + hashlib.sha256(udid.encode()).hexdigest()[:12]


def start_backend(procs, args, work):
    """The fake hosted backend with the owner's account, and the simulated phone's model and
    build enabled in its compatibility table."""
    backend = Backend(procs, args.source, os.path.join(work, "backend"))
    backend.control("POST", "users", {"email": EMAIL, "password": PASSWORD, "confirmed": True})
    backend.control("POST", "compat", {"rows": [
        {"product_type": "iPhone15,2", "build_version": "21F90", "write_enabled": True}]})
    return backend


def start_program(procs, args, folder, display, backend, phone):
    """WebKitWebDriver starting the test build in its window, against `backend` and `phone`,
    with its data folder and its log ("program.log") in `folder`. Gives the driver and the data
    folder."""
    data = os.path.join(folder, "data")
    os.makedirs(data)
    env = dict(os.environ)
    env.update({
        "DISPLAY": display,
        "ZPK_LAB_DATA_DIR": data,
        "ZPK_TEST_BACKEND_URL": backend.base,
        "ZPK_TEST_BACKEND_KEY": API_KEY,
        "ZPK_TEST_BACKEND_CA": backend.ca_file,
        "ZPK_TEST_USBMUXD_SOCKET": phone.socket,
        # GTK and the web engine keep allocations of their own to the end of the process.
        "ASAN_OPTIONS": "detect_leaks=0",
        "NO_AT_BRIDGE": "1",
    })
    port = free_port()
    procs.start(["WebKitWebDriver", f"--port={port}"], os.path.join(folder, "program.log"),
                env=env)
    driver = WebDriver(port)
    wait_for("WebKitWebDriver", lambda: _listening(port))
    driver.start(os.path.abspath(args.app))
    return driver, data


def sign_in(driver):
    """Signs in through the form, as the owner would."""
    wait_for("the sign-in screen", lambda: driver.find("input[type=password]"))
    driver.type_into(driver.find("input[type=email]")[0], EMAIL)
    driver.type_into(driver.find("input[type=password]")[0], PASSWORD)
    driver.click(driver.find("button[type=submit]")[0])
    check(wait_for("the signed-in state", lambda: driver.invoke("auth_state")[1]
                   .get("signedIn")), "signed in")


def run(args, work):
    procs = Processes()
    try:
        display = start_xvfb(procs, work, args.screen)
        if args.window_manager:
            start_window_manager(procs, work, display)
        backend = start_backend(procs, args, work)
        phone = Phone(procs, args.source, os.path.join(work, "phone"))
        driver, data = start_program(procs, args, work, display, backend, phone)

        # The start page of the application's own origin, under its policy.
        check(driver.call("GET", "/url") == "cobbleton://localhost/index.html",
              "the window shows the start page")
        wait_for("the sign-in screen", lambda: driver.find("input[type=password]"))
        check_placement(display, args.screen, args.placement)
        check(driver.invoke("host_platform") == ["ok", "macos"], "host_platform answers macos")

        # An invocation nested 5,000 deep is refused, and the program goes on answering.
        refused = driver.call("POST", "/execute/async", {"script": """
            const done = arguments[0];
            let deep = 0;
            for (let i = 0; i < 5000; i++) deep = [deep];
            window.__COBBLETON__.invoke('device_snapshots', { deviceRef: deep }).then(
                (value) => done(['ok', value]), (reason) => done(['error', reason]));
        """, "args": []})
        check(refused == ["error", "Malformed invocation: not a JSON object"],
              f"a deeply nested invocation is refused: {refused}")
        check(driver.invoke("host_platform") == ["ok", "macos"], "the program still answers")

        sign_in(driver)

        # The workspace finds the phone, probes it and reads it: the page names the phone.
        wait_for("the phone's read", lambda: "Test iPhone" in driver.text(), limit=120)
        seen = phone.requests()
        check("springboard:getIconState" in seen, f"the layout was read: {seen}")

        # The icons and the snapshot list the workspace asked for arrive.
        ref = device_ref(phone.udid)
        status, snapshots = driver.invoke("device_snapshots", {"deviceRef": ref})
        check(status == "ok" and snapshots and snapshots[0].get("label") == "read",
              f"the snapshot list holds the read: {status} {snapshots}")
        wait_for("the icon requests", lambda: "springboard:getIconPNGData" in phone.requests())
        icons_folder = os.path.join(data, "devices", ref, "icons")
        wait_for("the cached icons", lambda: os.path.isdir(icons_folder) and
                 os.listdir(icons_folder))
        status, icons = driver.invoke("device_icons", {"udid": phone.udid,
                                                       "snapshotDir": snapshots[0]["snapshotDir"]})
        check(status == "ok" and icons, f"the icons arrive: {status}")
        for bundle, png in icons.items():
            check(base64.b64decode(png)[:4] == b"\x89PNG", f"the icon of {bundle} is a PNG")

        status, probe = driver.invoke("device_probe", {"udid": phone.udid})
        check(status == "ok" and probe.get("writeSupport") == "validated",
              f"the probe carries the compatibility decision: {status} {probe}")
        check(any(p.startswith("/rest/v1/ios_compatibility") for p in backend.request_paths()),
              "the compatibility table was fetched")

        # The window as the owner sees it with the phone read.
        driver.screenshot(os.path.join(args.out, args.shot_prefix + "end_to_end.png"))

        # The editor draws the phone's Home Screen: a cell for every item of the read, and the
        # apps with the icons the phone sent.
        cells = lambda: canvas_cells(driver)
        drawn = wait_for("the icons on the canvas", lambda: (lambda c: c if any(
            x["icon"] for x in c) else None)(cells()))
        by_id = {c["id"]: c for c in drawn}
        check({"0.0", "0.1", "0.2", "1.1", "1.2", "2.0"} <= set(by_id),
              f"the Dock and pages are drawn: {drawn}")
        check(by_id["1.1"]["label"] == "Mail" and by_id["1.1"]["page"] == "Page 1"
              and by_id["1.1"]["icon"], f"Mail on page 1 with its icon: {by_id['1.1']}")
        check(by_id["0.0"]["page"] == "Dock" and by_id["0.0"]["icon"],
              f"the Phone app in the Dock with its icon: {by_id['0.0']}")
        check("No draft changes" in driver.text(), "no draft changes after the read")

        # Mail dragged after the app on page 2 moves there; the footer counts one draft change.
        moved = move_mail(driver)
        check(moved["2.0"]["page"] == "Page 2", f"the page's own app stays: {moved}")
        driver.screenshot(os.path.join(args.out, args.shot_prefix + "editor.png"))

        prepare_and_commit(driver, phone, data)

        # The page did nothing its policy refuses; a request elsewhere is refused and reported.
        check(driver.script("return window.__COBBLETON_VIOLATIONS__;") == [],
              "no policy violation while the page ran")
        driver.call("POST", "/execute/async", {"script": """
            const done = arguments[0];
            fetch('https://example.invalid/').then(() => done('loaded'), () => done('refused'));
        """, "args": []})
        violations = driver.script("return window.__COBBLETON_VIOLATIONS__;")
        check([v["directive"] for v in violations] == ["connect-src"],
              f"the policy refuses other origins: {violations}")

        # Navigation away from the application's origin is refused.
        driver.script("location.href = 'https://example.invalid/'; return null;")
        time.sleep(0.5)
        check(driver.call("GET", "/url") == "cobbleton://localhost/index.html",
              "the window stays on the application's origin")

    finally:
        procs.stop_all()


def arrangement_of(summary):
    """The arrangement that repeats a read layout as it stands, from its summary."""
    def entry(item):
        if item.get("kind") == "folder":
            return {"ref": item["id"], "name": item.get("name") or "Folder",
                    "pages": [[{"ref": i["id"]} for i in page]
                              for page in item.get("folderPages", [])]}
        return {"ref": item["id"]}
    return {"dock": [entry(i) for i in summary["dock"]],
            "pages": [[entry(i) for i in page] for page in summary["pages"]]}


def prepare_and_commit(driver, phone, data):
    """A change through the window's bridge: the preview of a Dock whose first two apps swap
    places, and its commit, written to the phone and read back."""
    status, read = driver.invoke("device_read_layout", {"udid": phone.udid})
    check(status == "ok", f"the layout is read for the change: {status} {read}")
    arrangement = arrangement_of(read["summary"])
    arrangement["dock"][0], arrangement["dock"][1] = arrangement["dock"][1], arrangement["dock"][0]
    status, plan = driver.invoke("device_prepare_apply", {
        "udid": phone.udid, "snapshotDir": read["snapshot"]["snapshotDir"],
        "arrangement": arrangement})
    check(status == "ok" and not plan["unchanged"] and len(plan["planToken"]) == 36,
          f"the preview stores a plan: {status} {plan}")
    status, result = driver.invoke("device_commit_apply", {"planToken": plan["planToken"],
                                                           "acknowledgeExperimental": False})
    check(status == "ok" and result.get("outcome") == "verified",
          f"the commit is written and verified: {status} {result}")
    check(phone.requests().count("springboard:setIconState") == 1,
          "the phone received one setIconState")
    check(os.path.isfile(result["journal"]) and
          os.path.commonpath([result["journal"], data]) == data,
          "the journal is in the data folder")
    status, again = driver.invoke("device_commit_apply", {"planToken": plan["planToken"],
                                                          "acknowledgeExperimental": False})
    check(status == "error" and again.get("code") == "AUTH_REQUIRED",
          f"the token is spent: {status} {again}")


def _listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), 0.2).close()
        return True
    except OSError:
        return False


def run_in_work_folder(run, prefix, logs, passed):
    """Parses --app, --source and --out, runs run(args, work) in a new work folder directly
    under /tmp (Unix socket paths stay short) and removes it again. A Failure prints the last
    lines of each of `logs` (paths in the work folder); the exit status follows."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--screen", default="1920x1080", help="the X screen's size, WxH")
    parser.add_argument("--window-manager", action="store_true",
                        help="run openbox, so that the window is placed under a window manager")
    parser.add_argument("--placement", choices=("centred", "maximised"), default="centred",
                        help="where the main window must end up")
    parser.add_argument("--shot-prefix", default="",
                        help="put before the screenshots' file names in the output folder")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix=prefix, dir="/tmp")
    try:
        run(args, work)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        for log in logs:
            path = os.path.join(work, log)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    print(f"--- {log} (last lines)\n" + "".join(f.readlines()[-40:]),
                          file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(passed)
    return 0


def main():
    return run_in_work_folder(run, "zpk-e2e-", ("program.log", "backend/out.log", "phone/out.log"),
                              "end-to-end: passed")


if __name__ == "__main__":
    sys.exit(main())
