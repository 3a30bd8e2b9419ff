"""What both screen reader tests look for on the AT-SPI bus, and how they wait for it."""

import time

import pyatspi
from gi.repository import Gio, GLib


def wait_for(what, probe, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.1)
    raise AssertionError(f"{what}: not there after {timeout} s")


def find(node, role, name=None):
    """The first node below node, itself included, of that role (and name). Roles are
    compared by value: at-spi 2.56 names ROLE_PUSH_BUTTON "button", 2.46 "push button"."""
    try:
        if node.getRole() == role and (name is None or node.name == name):
            return node
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:  # a node that went away while being read
        return None
    for child in children:
        found = child and find(child, role, name)
        if found:
            return found
    return None


def app_of(pid):
    """The application of that process on the bus; None until it is there."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def _status_call(method, arguments):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                         method, arguments, None, Gio.DBusCallFlags.NONE, 5000, None)


def status_properties():
    """The names of the AT-SPI bus's org.a11y.Status properties: at-spi2-core 2.62 has only
    IsEnabled, older ones ScreenReaderEnabled too."""
    reply = _status_call("GetAll", GLib.Variant("(s)", ("org.a11y.Status",)))
    return set(reply.unpack()[0])


def set_status(**values):
    """Sets those properties, each of which the bus must have."""
    for name, value in values.items():
        _status_call("Set", GLib.Variant("(ssv)", ("org.a11y.Status", name,
                                                   GLib.Variant("b", value))))


def screen_reader_status():
    """What a screen reader sets when it starts: Orca 51 sets IsEnabled, as only it is left on
    at-spi2-core 2.62; Orca before that ScreenReaderEnabled, where the bus still has it."""
    if "ScreenReaderEnabled" in status_properties():
        return {"ScreenReaderEnabled": True}
    return {"IsEnabled": True}
