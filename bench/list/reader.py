#!/usr/bin/python3
"""A listener that reads a text box as Orca does, for the list benchmark's reader row: it
hears a text's insertions, deletions and caret moves, and at each reads what a screen reader
reads there (the caret, the length, the line, word and character at the caret). Usage:
reader.py PID, on the session bus whose AT-SPI bus the program of PID speaks to.

It prints "ready" once its listeners are registered. Each line "report" on its input is
answered, once no event came for a while (the listener has caught up), with one line:
events, the characters they inserted and deleted, queries, their time, the longest event's time, and the
memory of this listener, the AT-SPI registry and the AT-SPI bus, in kB."""

import os
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

QUIET_MS = 500  # no event for this long: caught up


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def a11y_pids():
    """The registry's and the AT-SPI bus's processes, asked of the AT-SPI bus."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def pid_of(name):
        try:
            return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                 GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE,
                                 5000, None).unpack()[0]
        except GLib.Error:
            return 0

    return pid_of("org.a11y.atspi.Registry"), pid_of("org.freedesktop.DBus")


def screen_reader_on():
    """What a screen reader sets on the AT-SPI bus when it starts (Orca 51 IsEnabled, older
    ones ScreenReaderEnabled too, where the bus has it)."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(method, arguments):
        return session.call_sync("org.a11y.Bus", "/org/a11y/bus",
                                 "org.freedesktop.DBus.Properties", method, arguments, None,
                                 Gio.DBusCallFlags.NONE, 5000, None)

    have = call("GetAll", GLib.Variant("(s)", ("org.a11y.Status",))).unpack()[0]
    for name in ("ScreenReaderEnabled", "IsEnabled"):
        if name in have:
            call("Set", GLib.Variant("(ssv)", ("org.a11y.Status", name, GLib.Variant("b", True))))


class Reader:
    def __init__(self, pid):
        self.pid = pid
        self.events = self.inserted = self.deleted = self.queries = 0
        self.query_s = self.longest_s = 0.0
        self.last_event = time.monotonic()
        self.waiting = False
        self.registry = self.bus = 0

    def ours(self, event):
        try:
            return event.source.get_process_id() == self.pid
        except Exception:
            return False

    def query(self, call):
        start = time.monotonic()
        try:
            call()
        except Exception:  # an object that went away, or a query that timed out
            pass
        self.queries += 1
        self.query_s += time.monotonic() - start

    def around_caret(self, text):
        offset = text.caretOffset
        self.query(lambda: text.characterCount)
        for boundary in (pyatspi.TEXT_BOUNDARY_LINE_START, pyatspi.TEXT_BOUNDARY_WORD_START,
                         pyatspi.TEXT_BOUNDARY_CHAR):
            self.query(lambda: text.getTextAtOffset(offset, boundary))

    def on_event(self, event):
        start = time.monotonic()
        self.last_event = start
        if not self.ours(event):
            return
        self.events += 1
        if isinstance(event.any_data, str):
            if event.type.endswith("insert"):
                self.inserted += len(event.any_data)
            else:
                self.deleted += len(event.any_data)
        try:
            text = event.source.queryText()
        except Exception:
            return
        self.query(lambda: text.caretOffset)
        self.around_caret(text)
        self.longest_s = max(self.longest_s, time.monotonic() - start)

    def on_input(self, fd, condition):
        chunk = os.read(fd, 4096)
        if not chunk:
            pyatspi.Registry.stop()
            return False
        if b"report" in chunk:
            self.waiting = True
        return True

    def on_tick(self):
        quiet = (time.monotonic() - self.last_event) * 1000 >= QUIET_MS
        if self.waiting and quiet:
            self.waiting = False
            if not self.registry:
                self.registry, self.bus = a11y_pids()
            print(f"events {self.events} inserted {self.inserted} deleted {self.deleted} queries {self.queries} "
                  f"query_ms {self.query_s * 1000:.0f} longest_ms {self.longest_s * 1000:.0f} "
                  f"listener_kb {rss_kb(os.getpid())} registry_kb {rss_kb(self.registry)} "
                  f"bus_kb {rss_kb(self.bus)}", flush=True)
            self.events = self.inserted = self.deleted = self.queries = 0
            self.query_s = self.longest_s = 0.0
        return True


def main():
    screen_reader_on()
    reader = Reader(int(sys.argv[1]))
    pyatspi.Registry.registerEventListener(
        reader.on_event, "object:text-changed:insert", "object:text-changed:delete",
        "object:text-caret-moved")
    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, 0, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                          reader.on_input)
    GLib.timeout_add(50, reader.on_tick)
    print("ready", flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
