#!/usr/bin/env python3
"""The library sidebar in the real program's window, on a well-used phone of 15 pages (the icon
state of bench/fixtures/make_icon_state.py: folders, web clips, widgets, about 330 apps), against
the simulated iPhone and the fake backend (the set-up of end_to_end.py).

In every Apps and Folders row, a name that fits the row's text room is read whole and the
location gives way to it; the three tabs stand inside the sidebar with their labels whole. Both
at the default sidebar width in the window's starting size and at the minimum window width
(1024 px), there with the sidebar at its default and at its minimum width. Screenshots of each
(sidebar_*.png) land in the output folder.

Run it inside a D-Bus session with a Secret Service (tests/auth/keyring_session.sh):

    sidebar_end_to_end.py --app build/test/cobbleton --source . --out build/test

Standard library only.
"""

import os
import plistlib
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "bench", "fixtures"))

from end_to_end import (  # noqa: E402
    Phone, Processes, check, run_in_work_folder, sign_in, start_backend, start_program,
    start_xvfb, wait_for)
from make_apps import BROWSE_CHUNK, installed_apps, layout_apps  # noqa: E402
from make_icon_state import icon_state  # noqa: E402

MINIMUM_WINDOW_WIDTH = 1024
MINIMUM_SIDEBAR_WIDTH = 180


# The rows of the open tab as the owner reads them: for each, the name and the location as
# written and as shown whole or not, and the room the row has for its text: from where the name
# starts to the row's end, less the option's own padding (a folder's Rename button may move out
# of the name's way, so its room counts).
ROWS = """
    return [...document.querySelectorAll('.library .lib-option')].map((option) => {
        const name = option.querySelector('.lib-name');
        const meta = option.querySelector('.lib-meta');
        const row = option.closest('.lib-row').getBoundingClientRect();
        const padding = parseFloat(getComputedStyle(option).paddingRight);
        const room = row.right - padding - name.getBoundingClientRect().left;
        const whole = (el) => el.scrollWidth <= el.clientWidth;
        return {name: name.textContent, nameWidth: name.scrollWidth, nameWhole: whole(name),
                meta: meta.textContent, metaWidth: meta.scrollWidth, metaWhole: whole(meta),
                room: Math.floor(room)};
    });"""

# The sidebar's box and each tab's box and whether its label is whole.
TABS = """
    const library = document.querySelector('.library').getBoundingClientRect();
    return {left: library.left, right: library.right,
            tabs: [...document.querySelectorAll('.library [role=tab]')].map((tab) => {
                const r = tab.getBoundingClientRect();
                return {label: tab.textContent, left: r.left, right: r.right,
                        whole: tab.scrollWidth <= tab.clientWidth};
            })};"""


class Sidebar:
    def __init__(self, driver, out):
        self.driver = driver
        self.out = out

    def open_tab(self, label):
        tab = self.driver.script("""
            return [...document.querySelectorAll('.library [role=tab]')]
                .find((tab) => tab.textContent === arguments[0]) ?? null;""", label)
        check(tab, f"the sidebar has the tab {label}")
        self.driver.click(next(iter(tab.values())))

    def width(self):
        return self.driver.script(
            "return Math.round(document.querySelector('.library').getBoundingClientRect().width);")

    def check_rows(self, where, tab, least):
        """Every row of `tab`: a name that fits its row's text room is whole, and so is a
        location that fits it. At least `least` rows."""
        self.open_tab(tab)
        rows = wait_for(f"the {tab} rows", lambda: (lambda r: r if len(r) >= least else None)(
            self.driver.script(ROWS)))
        cut = [r for r in rows if r["nameWidth"] <= r["room"] and not r["nameWhole"]]
        check(not cut, f"{where}, {tab}: {len(cut)} of {len(rows)} names are cut though they "
                       f"fit their row, e.g. {cut[:3]}")
        cut = [r for r in rows if r["metaWidth"] <= r["room"] and not r["metaWhole"]]
        check(not cut, f"{where}, {tab}: {len(cut)} of {len(rows)} locations are cut though "
                       f"they fit their row, e.g. {cut[:3]}")

    def check_tabs(self, where):
        """The three tabs stand inside the sidebar, each label whole."""
        box = self.driver.script(TABS)
        tabs = box["tabs"]
        check([t["label"] for t in tabs] == ["Apps", "Folders", "Snapshots"],
              f"{where}: the three tabs: {tabs}")
        outside = [t for t in tabs if t["left"] < box["left"] or t["right"] > box["right"]]
        check(not outside, f"{where}: tabs reach out of the sidebar "
                           f"({box['left']}..{box['right']}): {outside}")
        cut = [t["label"] for t in tabs if not t["whole"]]
        check(not cut, f"{where}: tab labels cut: {cut}")

    def screenshot(self, name):
        self.driver.screenshot(os.path.join(self.out, f"sidebar_{name}.png"))


def run(args, work):
    procs = Processes()
    try:
        display = start_xvfb(procs, work)
        backend = start_backend(procs, args, work)
        layout = icon_state(1)
        layout_file = os.path.join(work, "iconstate.plist")
        with open(layout_file, "wb") as f:
            plistlib.dump(layout, f, fmt=plistlib.FMT_BINARY, sort_keys=False)
        phone = Phone(procs, args.source, os.path.join(work, "phone"), {
            "layout_file": layout_file, "apps": installed_apps(layout), "browse_chunk": BROWSE_CHUNK})
        driver, _ = start_program(procs, args, work, display, backend, phone)
        sign_in(driver)
        wait_for("the phone's read", lambda: "USB" in driver.script(
            "return document.querySelector('.chip')?.innerText ?? '';"), limit=120)
        # The rows are read as the owner sees them: with the phone's icons drawn.
        wait_for("the phone's icons", lambda: driver.script(
            "return document.querySelectorAll('.library .lib-option img').length;") > 0, limit=60)
        sidebar = Sidebar(driver, args.out)
        apps = len(layout_apps(layout))

        check(sidebar.width() == 250, f"the sidebar starts at its default width: {sidebar.width()}")
        sidebar.check_tabs("default window")
        sidebar.check_rows("default window", "Folders", 20)
        sidebar.screenshot("folders")
        sidebar.check_rows("default window", "Apps", apps)
        sidebar.screenshot("apps")

        # The smallest window the program allows: asked for less, it stays at its minimum.
        driver.call("POST", "/window/rect", {"width": 900, "height": 700})
        inner = wait_for("the narrow window", lambda: (lambda w: w if w <= 1100 else None)(
            driver.script("return window.innerWidth;")), limit=10)
        check(inner == MINIMUM_WINDOW_WIDTH, f"the window keeps its minimum width: {inner}")
        sidebar.check_tabs("1024 px window")
        sidebar.check_rows("1024 px window", "Apps", apps)
        sidebar.screenshot("apps_1024")

        # The splitter dragged to the window's left edge leaves the sidebar at its minimum.
        driver.drag(driver.find('[role=separator][aria-label="Resize apps list"]')[0],
                    driver.find('.library')[0], across=0)
        wait_for("the sidebar at its minimum", lambda: sidebar.width() == MINIMUM_SIDEBAR_WIDTH,
                 limit=10)
        sidebar.check_tabs("1024 px window, narrowest sidebar")
        sidebar.check_rows("1024 px window, narrowest sidebar", "Apps", apps)
        sidebar.screenshot("apps_1024_narrowest")
        sidebar.check_rows("1024 px window, narrowest sidebar", "Folders", 20)
        sidebar.screenshot("folders_1024_narrowest")
    finally:
        procs.stop_all()


def main():
    return run_in_work_folder(run, "zpk-sidebar-", ("program.log", "backend/out.log",
                                                    "phone/out.log"), "sidebar end-to-end: passed")


if __name__ == "__main__":
    sys.exit(main())
