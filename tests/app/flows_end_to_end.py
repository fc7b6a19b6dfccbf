#!/usr/bin/env python3
"""The owner's journeys through the review, restore and delete flows, in the real program's
window against the simulated iPhone and the fake backend (the set-up of end_to_end.py).

First journey: sign in, move Mail to page 2 by drag, review and apply: "verified", and the phone
serves the new layout, also to a draft edited while the phone was read again; restore the first
snapshot: "verified", Mail is back; delete an app: "deleted", and the phone's app list no longer
holds it. Second journey, on a phone that accepts setIconState but keeps its layout: the review
ends "unchanged" and the draft stays, as do the checked apps behind the draft-first choice; the
new-folder dialog cancels with Escape after a click on its heading or on the overlay around it.
Each dialog's final state is saved as a screenshot (flows_*.png) in the output folder.

Run it inside a D-Bus session with a Secret Service (tests/auth/keyring_session.sh):

    flows_end_to_end.py --app build/test/cobbleton --source . --out build/test

Standard library only.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from end_to_end import (  # noqa: E402
    Failure, Phone, Processes, canvas_cell, canvas_cells, check, footer, move_mail,
    run_in_work_folder, sign_in, start_backend, start_program, start_xvfb, wait_for)

ESCAPE = "\ue00c"

# The first journey's phone answers the fourth getIconState slowly: the read after the verified
# apply (the first read, the write's "preapply" capture and its first read-back come before it),
# so that the owner can edit the draft while it runs.
SLOW_READ_AFTER_APPLY = {"overrides": {"springboard:getIconState": {
    "after": 3, "times": 4, "delay": 6}}}


class Window:
    """The program's window as the owner sees it: buttons by their names, the open dialog, the
    footer, the device chip."""

    def __init__(self, driver, out):
        self.driver = driver
        self.out = out

    def elements(self, script, *args):
        return [next(iter(e.values())) for e in self.driver.script(script, *args)]

    def buttons(self, name, scope=""):
        """The enabled buttons named `name` (by text or accessible label) inside `scope`."""
        return self.elements("""
            const [name, scope] = arguments;
            const root = scope ? document.querySelector(scope) : document;
            return [...(root ? root.querySelectorAll('button') : [])].filter((b) => !b.disabled &&
                (b.textContent.trim() === name || b.getAttribute('aria-label') === name ||
                 b.querySelector('strong')?.textContent.trim() === name));""", name, scope)

    def press(self, name, scope="", limit=60):
        """Waits until the button is there and usable, then clicks it."""
        self.driver.click(wait_for(f'the button "{name}"', lambda: self.buttons(name, scope),
                                   limit=limit)[0])

    def dialog_text(self):
        return self.driver.script(
            "const d = document.querySelector('.dialog'); return d ? d.innerText : null;")

    def wait_dialog(self, text, limit=60):
        """Waits until the open dialog shows `text`; gives its whole text."""
        try:
            return wait_for(f'a dialog showing "{text}"',
                            lambda: (lambda t: t if t and text in t else None)(self.dialog_text()),
                            limit=limit)
        except Failure as failure:
            self.screenshot("failure")
            raise Failure(f"{failure}; it shows {self.dialog_text()!r} (flows_failure.png)") from None

    def no_dialog(self):
        wait_for("the dialog to close", lambda: self.dialog_text() is None, limit=10)

    def tick(self, css):
        box = wait_for(f"the check box {css}", lambda: self.driver.find(css))[0]
        if not self.driver.script("return arguments[0].checked;", {"element-6066-11e4-a52e-4f735466cecf": box}):
            self.driver.click(box)

    def footer(self):
        return footer(self.driver)

    def chip(self):
        return self.driver.script("return document.querySelector('.chip').innerText;")

    def key(self, value):
        """Presses and releases one key, wherever the focus is."""
        self.driver.call("POST", "/actions", {"actions": [{
            "type": "key", "id": "keyboard",
            "actions": [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]}]})
        self.driver.call("DELETE", "/actions")

    def click_at(self, x, y):
        """A mouse click at a point of the window, on whatever is drawn there."""
        self.driver.call("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "duration": 40, "x": x, "y": y, "origin": "viewport"},
                        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
        self.driver.call("DELETE", "/actions")

    def where(self, name):
        """The page (or "Dock") of the canvas cell named `name`, or None."""
        return next((c["page"] for c in canvas_cells(self.driver) if c["label"] == name), None)

    def screenshot(self, name):
        self.driver.screenshot(os.path.join(self.out, f"flows_{name}.png"))


def open_workspace(procs, args, work, name, display, backend, scenario=None):
    """A phone and the program in a folder of their own; signed in, the phone read."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    phone = Phone(procs, args.source, os.path.join(folder, "phone"), scenario)
    driver, data = start_program(procs, args, folder, display, backend, phone)
    sign_in(driver)
    window = Window(driver, args.out)
    wait_for("the phone's read", lambda: "USB" in window.chip(), limit=120)
    wait_for("the canvas", lambda: window.where("Mail") == "Page 1")
    return phone, window


def close_and_read(phone, window):
    """Closes the finished dialog with its Close button, which reads the phone again; waits for
    that read to end."""
    before = phone.requests().count("springboard:getIconState")
    window.press("Close", ".dialog")
    window.no_dialog()
    wait_for("a new read of the phone",
             lambda: phone.requests().count("springboard:getIconState") > before, limit=60)
    wait_for("the read to end", lambda: "USB" in window.chip(), limit=60)


def review_draft(phone, window, outcome, screenshot):
    """Moves Mail to page 2, reviews and applies the draft; waits for the dialog to show
    `outcome` and saves it as `screenshot`. Gives the text of the preview."""
    move_mail(window.driver)
    window.press("Review changes", "footer")
    preview = apply_reviewed(window)
    window.wait_dialog(outcome, limit=120)
    window.screenshot(screenshot)
    check(phone.requests().count("springboard:setIconState") == 1, "one setIconState was sent")
    return preview


def apply_reviewed(window):
    """Applies the open review once its preview answered, acknowledging untested kinds; gives
    the text of the preview."""
    preview = window.wait_dialog("Your current layout was saved before this preview", limit=120)
    acknowledge = window.driver.find(".dialog label.check input[type=checkbox]")
    if acknowledge:
        window.tick(".dialog label.check input[type=checkbox]")
    window.press("Apply to iPhone", ".dialog")
    return preview


def first_journey(procs, args, work, display, backend):
    phone, window = open_workspace(procs, args, work, "first", display, backend,
                                   SLOW_READ_AFTER_APPLY)
    driver = window.driver

    # Review and apply the draft: verified, and the phone now serves the new layout.
    preview = review_draft(phone, window, "Done. Your iPhone now matches this layout",
                           "review_verified")
    check("Mail: Page 1 → Page 2" in preview, f"the review lists the move: {preview!r}")
    check(phone.requests().count("springboard:getIconState") == 3,
          "the next read of the layout is the slow one")
    # While the phone is read again, the owner moves Example before Utilities: the read still
    # replaces the draft, which now starts from what the phone shows.
    window.press("Close", ".dialog")
    window.no_dialog()
    wait_for("the read after the apply", lambda: window.chip() == "Connecting…", limit=10)
    driver.drag(canvas_cell(driver, "1.3"), canvas_cell(driver, "1.2"), across=0.15)
    wait_for("the edit", lambda: window.footer().startswith("2 draft changes\n"), limit=10)
    check(window.chip() == "Connecting…", f"the edit came during the read: {window.chip()!r}")
    window.screenshot("edit_during_read")
    wait_for("the read to end", lambda: "USB" in window.chip(), limit=60)
    wait_for("the read layout", lambda: window.footer() == "No draft changes", limit=30)
    check(window.where("Mail") == "Page 2", "the phone serves Mail on page 2")
    order = [c["label"] for c in canvas_cells(driver) if c["page"] == "Page 1"]
    check(len(order) == 3 and "Utilities" in order[1] and "Example" in order[2],
          f"page 1 as the phone shows it, Example last: {order}")
    check(not driver.find(".toast"), "no word of a reconnection")
    window.screenshot("read_after_edit")

    # Restore the first snapshot: the read taken when the phone was found.
    window.press("Snapshots", "aside")
    restores = wait_for("the snapshots of the apply",
                        lambda: (lambda b: b if len(b) >= 3 else None)(
                            window.buttons("Restore this layout…", "aside")))
    driver.click(restores[-1])
    window.wait_dialog("Restore layout from ")
    preview = apply_reviewed(window)
    check("Mail: Page 2 → Page 1" in preview, f"the restore lists Mail going back: {preview!r}")
    window.wait_dialog("Done. Your iPhone now matches this layout", limit=120)
    window.screenshot("restore_verified")
    close_and_read(phone, window)
    wait_for("Mail back on page 1", lambda: window.where("Mail") == "Page 1", limit=30)
    check(window.footer() == "No draft changes", f"nothing in the draft: {window.footer()!r}")

    # Delete an app: deleted, and gone from the phone's app list and its Home Screen.
    window.press("Apps", "aside")
    window.tick('input[aria-label="Delete Game"]')
    window.press("Delete 1 app…", "footer")
    window.wait_dialog("Delete 1 app from your iPhone?")
    window.tick(".dialog label.check input[type=checkbox]")
    window.press("Delete 1 app", ".dialog")
    text = window.wait_dialog("Done — confirmed by reading your iPhone's app list.", limit=120)
    check("Game\nDeleted" in text, f"Game is deleted: {text!r}")
    window.screenshot("delete_done")
    check("installation_proxy:Uninstall" in phone.requests(), "the phone was asked to uninstall")
    close_and_read(phone, window)
    wait_for("the unchecked apps", lambda: "apps checked" not in window.footer(), limit=30)
    check(not driver.find('input[aria-label="Delete Game"]'), "Game is no longer deletable")
    check(window.where("Game") is None, "the re-read Home Screen no longer shows Game")
    status, read = driver.invoke("device_read_layout", {"udid": phone.udid})
    check(status == "ok", f"the phone is read: {status} {read}")
    status, apps = driver.invoke("device_apps", {"snapshotDir": read["snapshot"]["snapshotDir"]})
    check(status == "ok" and apps and all(a["bundleId"] != "com.example.game" for a in apps),
          f"the phone's app list no longer holds Game: {status} {apps}")
    # Signed out, the next program starts at the sign-in screen again.
    window.press("Sign out", "header")
    wait_for("the sign-in screen", lambda: driver.find("input[type=password]"))
    close_program(driver)


def close_program(driver):
    """Ends the WebDriver session, which closes the program (its window may be gone first)."""
    try:
        driver.call("DELETE", "")
    except Failure:
        pass


def second_journey(procs, args, work, display, backend):
    phone, window = open_workspace(procs, args, work, "second", display, backend,
                                   {"ignore_set_icon_state": True})

    # The phone takes the message but keeps its layout: unchanged, and the draft stays.
    review_draft(phone, window, "The iPhone layout differs from the plan.", "review_unchanged")
    close_and_read(phone, window)
    check(window.footer().startswith("1 draft change\n"), f"the draft stays: {window.footer()!r}")
    check(window.where("Mail") == "Page 2", "the draft still holds Mail on page 2")

    # Deleting now asks to apply or discard the draft first.
    window.tick('input[aria-label="Delete Game"]')
    window.press("Delete 1 app…", "aside")
    window.wait_dialog("First, save your layout changes?")
    window.screenshot("draft_first")
    window.press("Cancel", ".dialog")
    window.no_dialog()

    # The new-folder dialog, opened by dropping Game onto Mail, cancels with Escape once a click
    # on its heading or on the overlay around it took the focus out of the name field.
    for where, click in (
            ("its heading", lambda: window.driver.click(window.driver.find(".dialog h2")[0])),
            ("the overlay", lambda: window.click_at(8, 300))):
        window.driver.drag(canvas_cell(window.driver, "2.0"), canvas_cell(window.driver, "1.1"))
        window.wait_dialog("Folder name")
        click()
        if where == "its heading":
            window.screenshot("name_dialog")
        window.key(ESCAPE)
        try:
            window.no_dialog()
        except Failure:
            raise Failure(f"Escape after a click on {where} leaves the dialog open") from None
        check(window.footer().startswith("1 draft change\n"), f"nothing changed: {window.footer()!r}")

    window.press("About", "header")
    window.wait_dialog("Open-source licenses")
    window.screenshot("about")
    window.press("Close", ".dialog")
    window.no_dialog()
    check(window.footer().startswith("1 draft change\n"), f"the draft stays: {window.footer()!r}")


def run(args, work):
    procs = Processes()
    try:
        display = start_xvfb(procs, work)
        backend = start_backend(procs, args, work)
        first_journey(procs, args, work, display, backend)
        second_journey(procs, args, work, display, backend)
    finally:
        procs.stop_all()


def main():
    logs = [f"{journey}/{log}" for journey in ("first", "second")
            for log in ("program.log", "phone/out.log")] + ["backend/out.log"]
    return run_in_work_folder(run, "zpk-flows-", logs, "flows end-to-end: passed")


if __name__ == "__main__":
    sys.exit(main())
