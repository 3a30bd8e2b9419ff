"""What both screen reader tests look for on the AT-SPI bus, and how they wait for it."""

import time

import pyatspi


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
