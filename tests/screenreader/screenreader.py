#!/usr/bin/python3
"""What a screen reader meets in Varnock's browser pane, read through AT-SPI as Orca reads it.

Usage: screenreader.py VARNOCK DEVSERVER QT_VERSION. Needs a session bus and an X display (run it under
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

import atspi_tree
import pyatspi
from atspi_tree import app_of, find, wait_for
from gi.repository import GLib

USER = "tester"


def set_status(screen_reader, enabled):
    """The status as the case wants it, with the properties this bus has."""
    values = {"ScreenReaderEnabled": screen_reader, "IsEnabled": enabled}
    atspi_tree.set_status(**{name: value for name, value in values.items()
                             if name in atspi_tree.status_properties()})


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
        app = wait_for("Varnock on the AT-SPI bus", lambda: app_of(self.window.pid))
        address = wait_for("the address box", lambda: find(app, pyatspi.ROLE_TEXT, "Ostrane URL"))
        address.queryEditableText().setTextContents(self.login_url)
        find(app, pyatspi.ROLE_PUSH_BUTTON, "GO").queryAction().doAction(0)
        return app

    def page_served(self):
        self.log.seek(0)
        return b"GET /jquery.min.js 200" in self.log.read()

    def close(self):
        for process in (self.window, self.server):
            if process:
                process.terminate()
                process.wait(10)


def document(app):
    """The pane's document as it stands: Qt 6.8's engine shows an empty one before the first
    load and then replaces it."""
    return find(app, pyatspi.ROLE_DOCUMENT_WEB)


def page_field(app, role, name):
    page = document(app)
    return page and find(page, role, name)


class Events:
    """The AT-SPI events of some kinds, in the order a screen reader gets them."""

    def __init__(self, *kinds):
        self.kinds = kinds
        self.seen = []
        pyatspi.Registry.registerEventListener(self.on_event, *kinds)

    def on_event(self, event):
        try:
            self.seen.append((event.type, event.source.getRole(), event.source.name))
        except Exception:  # a source that went away
            pass

    def read(self):
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass
        return self.seen

    def close(self):
        pyatspi.Registry.deregisterEventListener(self.on_event, *self.kinds)


def exposed(case):
    """The login form's fields are read by name and take the focus, where the user types. A
    screen reader hears a field's focus before any move of the caret into it: Orca takes a
    caret that moves into a field it was not told of for the focus, and says nothing of the
    field. Qt 6.4's engine moves the caret first, which Varnock mends; Qt 6.8's moves none when
    the focus comes through AT-SPI."""
    app = case.go()
    user = wait_for("the user name field", lambda: page_field(app, pyatspi.ROLE_TEXT, "User name"))
    password = wait_for("the password field",
                        lambda: page_field(app, pyatspi.ROLE_PASSWORD_TEXT, "Password"))
    events = Events("focus:", "object:text-caret-moved")
    try:
        for field, name in ((user, "User name"), (password, "Password"), (user, "User name")):
            events.seen.clear()
            field.queryComponent().grabFocus()
            wait_for(f"the focus in the field {name}",
                     lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
            of_field = lambda: [kind for kind, role, n in events.read() if n == name]
            wait_for(f"the focus event of {name}", lambda: "focus:" in of_field())
            if case.caret_moves:
                wait_for(f"the caret's move into {name}",
                         lambda: "object:text-caret-moved" in of_field())
            assert of_field()[0] == "focus:", (name, events.seen)
    finally:
        events.close()


def hidden(case):
    """Qt 6.4: nothing listened at start, so the engine keeps its accessibility off. Qt's own
    bridge is forced on, so that Varnock's window can still be read; it reaches the bus only
    once the event loop runs, after Varnock has decided."""
    app = case.go()
    wait_for("the pane's document", lambda: document(app))
    wait_for("the login page served", case.page_served)
    time.sleep(5)  # an exposed page shows its fields well within this
    assert document(app).childCount == 0, "the page is exposed though nothing listened at start"


def exposed_later(case):
    """From Qt 6.8 on the engine follows Qt's own bridge: with the bridge on, the page is read
    though nothing listened at start, as by a screen reader started after Varnock."""
    exposed(case)


def qt_before(qt_version, release):
    return tuple(int(n) for n in qt_version.split(".")[:2]) < release


def cases(qt_version, properties):
    """The cases for this Qt and this AT-SPI bus: at-spi2-core 2.62 has no ScreenReaderEnabled
    left, and a screen reader (Orca 51) sets IsEnabled, the second case."""
    engine_follows_bridge = not qt_before(qt_version, (6, 8))
    return ([("screen reader running at start", (True, False), {}, exposed)]
            if "ScreenReaderEnabled" in properties else []) + [
        ("accessibility enabled at start", (False, True), {}, exposed),
        ("nothing listening at start" + (", Qt 6.8 and later" if engine_follows_bridge else ""),
         (False, False), {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"},
         exposed_later if engine_follows_bridge else hidden),
    ]


def main():
    varnock, devserver, qt_version = sys.argv[1:4]
    failed = 0
    properties = atspi_tree.status_properties()
    print(f"org.a11y.Status: {', '.join(sorted(properties))}")
    for name, status, env, check in cases(qt_version, properties):
        case = Case(varnock, devserver)
        case.caret_moves = qt_before(qt_version, (6, 8))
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
