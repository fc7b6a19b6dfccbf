#!/usr/bin/env python3
"""The window's benchmark suite for bench/run.py: how soon the sign-in card is on screen after
the program starts, and how much memory each of its processes holds once the 15-page Home Screen
is shown with its icons. Every figure is read from outside the program: from the X server's
screen and from /proc.

Start-up (the release program, BUILD/cobbleton, and beside it BUILD/bench/bare_window: a bare
GTK + WebKit window showing the same card, made with the program's window settings and started
the same way; bench/bare_window.cpp tells what it leaves out). The time runs from the start of
the process to the first frame on screen in which three columns of pixels across the sign-in
card (its middle and 150 px to either side, the whole height of the screen) equal those of the
settled card, as a warm-up start of the program leaves it once nothing changes any more for
1.5 s (a difference of a few levels per colour, as antialiasing gives, counts as equal); the
bare window's warm-up start must settle on that same picture. Contenders, one start each of
both programs per round, in an order that turns from round to round:
  warm         a start like the ones before it;
  webkit empty WebKit's cache and data folders of the application emptied before the start;
  first start  the whole user cache folder (WebKit's, the GL driver's shader cache and every
               other) and WebKit's data folder emptied: the program's first start for this user.
The blank window is the time from the window's first frame on screen to the card. The two
programs share WebKit's folders of the application, as they share its name.

Memory (the release program with the test build's seams, BUILD/bench/cobbleton_seams, signed in
against the fake backend through a refresh token in the keyring, reading the simulated iPhone
that serves the 1x icon state of make_icon_state.py, its app list from make_apps.py and an icon
of about 20 KB per app from make_icons.py). Once the screen shows the phone's icons (pixels of
their signature colour) and then stays unchanged for 2 s, the resident memory (VmRSS) of the
program's own process and of WebKit's web and network processes is read. A warm-up start fetches
the icons into the icon cache first, so each measured start answers them from there. Beside it,
in the same rounds, the same figures of the bare window once it shows the settled sign-in card:
the least that the window's processes hold in this engine, though for a far smaller page.

Usage (run.py runs it inside tests/auth/keyring_session.sh, a D-Bus session with a Secret
Service under a home folder of its own, so that the user's own folders are never touched):
    window_bench.py BUILD SOURCE [--json FILE] [--rounds N] [--only TEXT]
Without --json the rows go to standard output. Standard library only.
"""
import argparse
import array
import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "app"))
sys.path.insert(0, os.path.join(HERE, "fixtures"))
import end_to_end as e2e  # noqa: E402  (the end-to-end test's processes, X server, backend)
from make_icons import SIGNATURE  # noqa: E402

SCREEN = (1920, 1080)
APP_ID = "app.cobbleton.desktop"  # the folder name of WebKit's folders of the application
# The programs measured side by side: ours first, the figure of every row.
PROGRAMS = {"ours": "cobbleton", "bare window": os.path.join("bench", "bare_window")}
MIB = 1024 * 1024

# ---- the screen ------------------------------------------------------------------------------


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Pixels of the X server's root window, as 32-bit words 0xXXRRGGBB per pixel."""

    def __init__(self, display):
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open the display {display}")
        self.root = x.XDefaultRootWindow(self.display)

    def grab(self, left, top, width, height):
        """The rectangle's pixels, row by row."""
        image = self.x.XGetImage(self.display, self.root, left, top, width, height,
                                 0xFFFFFFFF, 2)  # all planes, ZPixmap
        if not image:
            raise RuntimeError("XGetImage failed")
        img = image.contents
        if img.bits_per_pixel != 32:
            raise RuntimeError(f"a screen of {img.bits_per_pixel} bits per pixel")
        raw = ctypes.string_at(img.data, img.bytes_per_line * height)
        stride = img.bytes_per_line
        self.x.XFree(img.data)
        self.x.XFree(image)
        pixels = array.array("I")
        for row in range(height):
            pixels.frombytes(raw[row * stride:row * stride + width * 4])
        return pixels

    def columns(self, xs):
        return [self.grab(x, 0, 1, SCREEN[1]) for x in xs]

    def write_png(self, path):
        """The whole screen as an RGB PNG file."""
        width, height = SCREEN
        pixels = self.grab(0, 0, width, height)
        rows = []
        for y in range(height):
            row = pixels[y * width:(y + 1) * width]
            rgb = bytearray(width * 3)
            data = row.tobytes()  # B G R X per pixel
            rgb[0::3], rgb[1::3], rgb[2::3] = data[2::4], data[1::4], data[0::4]
            rows.append(b"\x00" + bytes(rgb))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body)))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n"
                    + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


def same_picture(a, b, level=8, stray=4):
    """Whether two grabs show the same picture: every colour within `level` steps, but for at
    most `stray` pixels per grab."""
    for one, other in zip(a, b):
        off = 0
        for p, q in zip(one, other):
            if p != q and (abs((p >> 16 & 255) - (q >> 16 & 255)) > level
                           or abs((p >> 8 & 255) - (q >> 8 & 255)) > level
                           or abs((p & 255) - (q & 255)) > level):
                off += 1
                if off > stray:
                    return False
    return True


def rgb(word):
    return word & 0xFFFFFF


# ---- processes ---------------------------------------------------------------------------------


def stop(proc):
    """Ends a process started in a session of its own, with every process of its group."""
    e2e.stop_group(proc)
    # WebKit's processes end when the program's connection to them closes; wait for them too.
    deadline = time.monotonic() + 10
    while group_members(proc.pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    for pid in group_members(proc.pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def group_members(group):
    return [pid for pid in e2e.all_pids() if (s := e2e.proc_stat(pid)) and s.group == group]


def resident_mib(pid, field="VmRSS"):
    """A memory figure of /proc/PID/status in whole MiB: VmRSS, all that is resident, or
    RssAnon, the anonymous part (the heaps and everything else not backed by a file, as opposed
    to the pages of the shared libraries)."""
    with open(f"/proc/{pid}/status", encoding="utf-8") as f:
        for line in f:
            if line.startswith(field + ":"):
                return round(int(line.split()[1]) * 1024 / MIB)
    raise RuntimeError(f"no {field} for {pid}")


def webkit_processes(program):
    """The program's web and network processes: {"web": [pid...], "network": [pid...]}."""
    found = {"web": [], "network": []}
    for pid in e2e.all_pids():
        s = e2e.proc_stat(pid)
        if not s or s.parent != program:
            continue
        if s.name.startswith("WebKitWebProces"):
            found["web"].append(pid)
        elif s.name.startswith("WebKitNetworkPr"):
            found["network"].append(pid)
    return found


def start(args, env):
    return subprocess.Popen(args, env=env, start_new_session=True, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_for(what, probe, limit=60.0, step=0.05):
    try:
        return e2e.wait_for(what, probe, limit=limit, step=step)
    except e2e.Failure as failure:
        raise RuntimeError(str(failure)) from None


# ---- start-up ----------------------------------------------------------------------------------

# The columns that cross the sign-in card, which stands in the middle of the window, which stands
# in the middle of the screen.
CARD_COLUMNS = (SCREEN[0] // 2 - 150, SCREEN[0] // 2, SCREEN[0] // 2 + 150)
CARD_WHITE = 0xFFFFFF   # --surface, the card
PAGE_BACKGROUND = 0xF3F3F5  # --bg, the page


def shows_card(columns):
    """Whether the columns cross the sign-in card: the page's background above it and the card's
    white for a good part of the middle column."""
    middle = [rgb(p) for p in columns[1]]
    return PAGE_BACKGROUND in middle[:SCREEN[1] // 4] and middle.count(CARD_WHITE) >= 250


def settled_card(screen, since, quiet=1.5, limit=60.0):
    """The card columns once they show the card and have not changed for `quiet` seconds."""
    last, steady = None, None
    while True:
        now = screen.columns(CARD_COLUMNS)
        if now != last or not shows_card(now):
            last, steady = now, time.monotonic()
        elif time.monotonic() - steady >= quiet:
            return now
        if time.monotonic() - since > limit:
            raise RuntimeError("the window never settled on the sign-in card")
        time.sleep(0.05)


class StartUp:
    def __init__(self, build, work, screen, env):
        self.programs = {name: os.path.join(build, path) for name, path in PROGRAMS.items()}
        self.screen = screen
        self.env = env
        self.cache = env["XDG_CACHE_HOME"]
        self.data = env["XDG_DATA_HOME"]
        self.empty = screen.columns(CARD_COLUMNS)  # the screen without the window
        self.reference = None
        self.work = work

    def warm_up(self, shot, bare_shot):
        """One start of each program until its window settles: fills the caches and takes the
        reference from ours; the bare window must show the same picture."""
        for name in PROGRAMS:
            t0 = time.monotonic()
            proc = start([self.programs[name]], self.env)
            try:
                settled = settled_card(self.screen, t0)
                if self.reference is None:
                    self.reference = settled
                    self.screen.write_png(shot)
                elif not same_picture(settled, self.reference):
                    self.screen.write_png(bare_shot)
                    raise RuntimeError(f"the {name} does not show the program's sign-in card "
                                       f"(see {bare_shot})")
            finally:
                stop(proc)
            self.wait_for_empty_screen()

    def wait_for_empty_screen(self):
        wait_for("the window to close", lambda: self.screen.columns(CARD_COLUMNS) == self.empty,
                 limit=20)

    def prepare(self, contender):
        if contender in ("webkit empty", "first start"):
            shutil.rmtree(os.path.join(self.data, APP_ID), ignore_errors=True)
            shutil.rmtree(os.path.join(self.cache, APP_ID), ignore_errors=True)
        if contender == "first start":
            shutil.rmtree(self.cache, ignore_errors=True)
            os.makedirs(self.cache)

    def once(self, program, contender):
        """(seconds to the window's first frame, seconds to the card)."""
        self.prepare(contender)
        t0 = time.monotonic()
        proc = start([self.programs[program]], self.env)
        shown = None
        try:
            while True:
                columns = self.screen.columns(CARD_COLUMNS)
                now = time.monotonic() - t0
                if shown is None and columns != self.empty:
                    shown = now
                if same_picture(columns, self.reference):
                    break
                if proc.poll() is not None:
                    raise RuntimeError(f"the {program} ended with status {proc.returncode}")
                if now > 60:
                    raise RuntimeError(f"no sign-in card within 60 s ({program}, {contender})")
                time.sleep(0.002)
        finally:
            stop(proc)
        self.wait_for_empty_screen()
        return shown, now


STARTUP_CONTENDERS = ["warm", "webkit empty", "first start"]
# (title, figure: "card" for the time to the card, "blank" for the blank window, contender, goal)
STARTUP_ROWS = [
    ("sign-in card, warm", "card", "warm", 0.6),
    ("sign-in card, first start", "card", "first start", 1.2),
    ("sign-in card, WebKit folders empty", "card", "webkit empty", None),
    ("blank window, warm", "blank", "warm", None),
    ("blank window, first start", "blank", "first start", None),
]


def side_by_side_row(title, unit, samples, goal):
    """A row of the programs' values, samples {program: [value per round]}, whose figure is
    ours."""
    names = [name for name in PROGRAMS if name in samples]
    row = {"title": title, "clock": "wall" if unit == "s" else "rss", "unit": unit,
           "rounds": len(samples["ours"]), "contenders": names, "samples": samples,
           "figure": {"numerator": "ours", "denominator": "", "reading": ""}}
    if goal is not None:
        row["goal"] = {"op": "<", "value": goal}
    return row


def startup_rows(build, work, screen, env, rounds):
    bench = StartUp(build, work, screen, env)
    print("  start-up: warm-up starts", file=sys.stderr)
    bench.warm_up(os.path.join(build, "bench", "window_signin.png"),
                  os.path.join(build, "bench", "window_bare.png"))
    starts = [(program, kind) for kind in STARTUP_CONTENDERS for program in PROGRAMS]
    samples = {(figure, kind, program): [] for figure in ("card", "blank")
               for program, kind in starts}
    for r in range(rounds):
        turn = r % len(starts)
        for program, kind in starts[turn:] + starts[:turn]:
            shown, painted = bench.once(program, kind)
            samples["card", kind, program].append(painted)
            samples["blank", kind, program].append(painted - shown)
        print(f"  start-up round {r + 1}: " + ", ".join(
            f"{p} {k} {samples['card', k, p][-1]:.3f} s" for p, k in starts), file=sys.stderr)
    return [side_by_side_row(title, "s", {p: samples[figure, kind, p] for p in PROGRAMS}, goal)
            for title, figure, kind, goal in STARTUP_ROWS]


# ---- memory ------------------------------------------------------------------------------------

EMAIL, PASSWORD, API_KEY = e2e.EMAIL, e2e.PASSWORD, e2e.API_KEY  # the fake backend's


def start_phone(procs, source, build, folder):
    fixtures = os.path.join(build, "bench", "fixtures")
    with open(os.path.join(fixtures, "icons_1x.json"), encoding="utf-8") as f:
        icons = json.load(f)
    with open(os.path.join(fixtures, "apps_1x.json"), encoding="utf-8") as f:
        apps = json.load(f)  # the app list and how many records a reply holds
    os.makedirs(folder)
    scenario = os.path.join(folder, "scenario.json")
    with open(scenario, "w", encoding="utf-8") as f:
        json.dump(dict(apps, layout_file=os.path.join(fixtures, "icon_state_1x.bplist"),
                       icon_data=icons), f)
    procs.start([sys.executable, os.path.join(source, "tests/sim/iphone_sim.py"),
                 "--dir", folder, "--scenario", scenario], os.path.join(folder, "out.log"))
    return wait_for("the simulated iPhone",
                    lambda: e2e.read_json(os.path.join(folder, "ready.json")), limit=120)


def keep_refresh_token(backend):
    """Signs the owner in at the fake backend and leaves the refresh token in the keyring, where
    the program finds it when it starts: it starts signed in."""
    request = urllib.request.Request(
        f"{backend.base}/auth/v1/token?grant_type=password", method="POST",
        data=json.dumps({"email": EMAIL, "password": PASSWORD}).encode(),
        headers={"Content-Type": "application/json", "apikey": API_KEY})
    with urllib.request.urlopen(request, context=ssl.create_default_context(
            cafile=backend.ca_file), timeout=30) as reply:
        token = json.loads(reply.read())["refresh_token"]
    subprocess.run(["secret-tool", "store", "--label=Cobbleton", "service", "Cobbleton",
                    "account", "supabase-refresh-token"], input=token.encode(), check=True,
                   timeout=30)


def icons_on_screen(screen):
    """How many pixels on screen have the icons' signature colour."""
    word = SIGNATURE[0] << 16 | SIGNATURE[1] << 8 | SIGNATURE[2]
    pixels = screen.grab(0, 0, *SCREEN)
    return pixels.count(0xFF000000 | word) + pixels.count(word)


class Memory:
    def __init__(self, build, source, work, screen, env, procs):
        self.program = os.path.join(build, "bench", "cobbleton_seams")
        self.bare = os.path.join(build, PROGRAMS["bare window"])
        self.screen = screen
        backend = e2e.Backend(procs, source, os.path.join(work, "backend"))
        backend.control("POST", "users", {"email": EMAIL, "password": PASSWORD,
                                          "confirmed": True})
        phone = start_phone(procs, source, build, os.path.join(work, "phone"))
        keep_refresh_token(backend)
        self.env = dict(env, ZPK_LAB_DATA_DIR=os.path.join(work, "data"),
                        ZPK_TEST_BACKEND_URL=backend.base, ZPK_TEST_BACKEND_KEY=API_KEY,
                        ZPK_TEST_BACKEND_CA=backend.ca_file,
                        ZPK_TEST_USBMUXD_SOCKET=phone["socket"])
        os.makedirs(self.env["ZPK_LAB_DATA_DIR"])

    def once(self, shot=None):
        """{process kind: MiB} once the phone's icons are on screen and the screen is still."""
        t0 = time.monotonic()
        proc = start([self.program], self.env)
        try:
            def painted():
                if proc.poll() is not None:
                    raise RuntimeError(f"the program ended with status {proc.returncode}")
                return icons_on_screen(self.screen) > 0
            wait_for("the phone's icons on screen", painted, limit=300, step=0.2)
            last = self.screen.grab(0, 0, *SCREEN)
            steady = time.monotonic()
            while time.monotonic() - steady < 2.0:
                if time.monotonic() - t0 > 300:
                    raise RuntimeError("the window never settled with the icons")
                time.sleep(0.2)
                now = self.screen.grab(0, 0, *SCREEN)
                if now != last:
                    last, steady = now, time.monotonic()
            if shot:
                self.screen.write_png(shot)
            return readings(proc.pid)
        finally:
            stop(proc)

    def bare_once(self):
        """The same figures of the bare window once it shows the settled sign-in card."""
        t0 = time.monotonic()
        proc = start([self.bare], self.env)
        try:
            settled_card(self.screen, t0)
            return readings(proc.pid)
        finally:
            stop(proc)


def readings(program):
    """{process kind: MiB} of a window's process and its web and network processes."""
    children = webkit_processes(program)
    if len(children["web"]) != 1 or len(children["network"]) != 1:
        raise RuntimeError(f"expected one web and one network process: {children}")
    web, network = children["web"][0], children["network"][0]
    return {"program": resident_mib(program), "web": resident_mib(web),
            "network": resident_mib(network), "program anon": resident_mib(program, "RssAnon"),
            "web anon": resident_mib(web, "RssAnon")}


# The UI process is the program's own, in WebKit's sense: the one that holds the window.
MEMORY_ROWS = [
    ("UI process, 15 pages with icons", "program", 120),
    ("UI process, anonymous part", "program anon", None),
    ("web process, 15 pages with icons", "web", None),
    ("web process, anonymous part", "web anon", None),
    ("network process, 15 pages with icons", "network", None),
]


def memory_rows(build, source, work, screen, env, procs, rounds):
    bench = Memory(build, source, work, screen, env, procs)
    print("  memory: warm-up start (fetches the icons)", file=sys.stderr)
    bench.once(os.path.join(build, "bench", "window_layout.png"))
    samples = {(kind, program): [] for _, kind, _ in MEMORY_ROWS for program in PROGRAMS}
    starts = {"ours": bench.once, "bare window": bench.bare_once}
    for r in range(rounds):
        order = list(PROGRAMS) if r % 2 == 0 else list(reversed(PROGRAMS))
        for program in order:
            got = starts[program]()
            for kind, value in got.items():
                samples[kind, program].append(value)
            print(f"  memory round {r + 1}, {program}: "
                  + ", ".join(f"{k} {v} MiB" for k, v in got.items()), file=sys.stderr)
    return [side_by_side_row(title, "MiB", {p: samples[kind, p] for p in PROGRAMS}, goal)
            for title, kind, goal in MEMORY_ROWS]


# ---- the suite ---------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("source")
    parser.add_argument("--json")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    source = os.path.abspath(args.source)
    want_startup = any(args.only in title for title, _, _, _ in STARTUP_ROWS)
    want_memory = any(args.only in title for title, _, _ in MEMORY_ROWS)
    if not want_startup and not want_memory:
        return 0
    for tool in ("Xvfb", "secret-tool"):
        if not shutil.which(tool):
            print(f"window_bench: {tool} is missing", file=sys.stderr)
            return 1

    work = tempfile.mkdtemp(prefix="zpk-window-", dir="/tmp")
    procs = e2e.Processes()
    rows = []
    try:
        display = e2e.start_xvfb(procs, work, f"{SCREEN[0]}x{SCREEN[1]}")
        screen = Screen(display)
        env = dict(os.environ, DISPLAY=display)
        for name in ("XDG_CACHE_HOME", "XDG_DATA_HOME"):
            if name not in env:
                print(f"window_bench: {name} is not set (run it in keyring_session.sh)",
                      file=sys.stderr)
                return 1
        if want_startup:
            rows += startup_rows(build, work, screen, env, args.rounds)
        if want_memory:
            rows += memory_rows(build, source, work, screen, env, procs,
                                max(3, (args.rounds + 2) // 3))
    except (RuntimeError, OSError, subprocess.SubprocessError) as failure:
        print(f"window_bench: {failure}", file=sys.stderr)
        return 1
    finally:
        procs.stop_all()
        shutil.rmtree(work, ignore_errors=True)
    rows = [row for row in rows if args.only in row["title"]]
    text = "".join(json.dumps(row) + "\n" for row in rows)
    if args.json:
        with open(args.json, "a", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
