#!/usr/bin/python3
"""What a screen reader meets in Varnock's browser pane, read through AT-SPI as Orca reads it.

Usage: screenreader.py VARNOCK DEVSERVER. Needs a session bus and an X display (run it under
dbus-run-session and tests/support/with-xvfb). Each case sets the AT-SPI status, starts
Varnock, presses GO on the development server's login page through AT-SPI and looks for the
login form's fields by name."""

import os
import secrets
import subprocess
import sys
import tempfile
import time
import traceback

import pyatspi
from gi.repository import Gio, GLib

TIMEOUT_S = 30
USER = "tester"


def set_status(screen_reader, enabled):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for name, value in (("ScreenReaderEnabled", screen_reader), ("IsEnabled", enabled)):
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", name, GLib.Variant("b", value))),
                      None, Gio.DBusCallFlags.NONE, 5000, None)


def find(node, role, name=None):
    """The first node below node, itself included, of that role (and name)."""
    try:
        if node.getRoleName() == role and (name is None or node.name == name):
            return node
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:  # a node that went away while being read
        return None
    for child in children:
        found = child and find(child, role, name)
        if found:
            return found
    return None


def wait_for(what, probe, timeout=TIMEOUT_S):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    raise AssertionError(f"{what}: not there after {timeout} s")


def varnock_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


class Case:
    def __init__(self, varnock, devserver):
        self.log = tempfile.TemporaryFile()
        env = dict(os.environ, VARNOCK_DEVSERVER_PASSWORD=secrets.token_hex(8))
        self.password = env["VARNOCK_DEVSERVER_PASSWORD"]
        self.server = subprocess.Popen([devserver, "--port", "0", "--user", USER], env=env,
                                       stdout=subprocess.PIPE, stderr=self.log, text=True)
        first = self.server.stdout.readline()
        assert first.startswith("Varnock development server at "), first
        self.login_url = first.split(" at ", 1)[1].strip()
        self.varnock = varnock
        self.window = None

    def start_varnock(self, env=None):
        self.window = subprocess.Popen([self.varnock], stderr=subprocess.DEVNULL,
                                       env=dict(os.environ, **(env or {})))

    def go(self):
        app = wait_for("Varnock on the AT-SPI bus", lambda: varnock_app(self.window.pid))
        address = wait_for("the address box", lambda: find(app, "text", "Ostrane URL"))
        address.queryEditableText().setTextContents(self.login_url)
        find(app, "push button", "GO").queryAction().doAction(0)
        return wait_for("the pane's document", lambda: find(app, "document web"))

    def page_served(self):
        self.log.seek(0)
        return b"GET /jquery.min.js 200" in self.log.read()

    def close(self):
        for process in (self.window, self.server):
            if process:
                process.terminate()
                process.wait(10)


def exposed(case):
    """The login form's fields are read by name and take the focus, where the user types."""
    document = case.go()
    user = wait_for("the user name field", lambda: find(document, "text", "User name"))
    password = wait_for("the password field", lambda: find(document, "password text", "Password"))
    for field in (user, password):
        field.queryComponent().grabFocus()
        wait_for("the focus in the field", lambda: field.getState().contains(pyatspi.STATE_FOCUSED))


def hidden(case):
    """Nothing listened at start: the engine keeps its accessibility off. Qt's own bridge is
    forced on, so that Varnock's window can still be read; it reaches the bus only once the
    event loop runs, after Varnock has decided."""
    document = case.go()
    wait_for("the login page served", case.page_served)
    time.sleep(5)  # an exposed page shows its fields well within this
    assert document.childCount == 0, "the page is exposed though nothing listened at start"


CASES = [
    ("screen reader running at start", (True, False), {}, exposed),
    ("accessibility enabled at start", (False, True), {}, exposed),
    ("nothing listening at start", (False, False), {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"},
     hidden),
]


def main():
    varnock, devserver = sys.argv[1:3]
    failed = 0
    for name, status, env, check in CASES:
        case = Case(varnock, devserver)
        try:
            set_status(*status)
            case.start_varnock(env)
            check(case)
            print(f"PASS: {name}")
        except Exception as error:  # report every case, then fail
            failed += 1
            print(f"FAIL: {name}: {error!r}")
            traceback.print_exc()
        finally:
            case.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
