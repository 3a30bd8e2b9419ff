#!/usr/bin/python3
"""Varnock used with the real screen reader, Orca, as a blind user does: keys typed on the
X display, what Orca would have said read from its debug file (speech goes to libao's null
driver). Usage: orcatalk.py VARNOCK DEVSERVER [CASE...], all cases when none is
named. Needs a session bus of its own and
an X display (run it under dbus-run-session and tests/support/with-xvfb)."""

import ctypes
import os
import re
import secrets
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback

import atspi_tree
import pyatspi
from atspi_tree import app_of, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT_S = 60
USER = "tester"


# Roles by value, named as at-spi 2.46 names them: 2.56 says "button" for a push button.
ROLES = {
    "frame": pyatspi.ROLE_FRAME,
    "check box": pyatspi.ROLE_CHECK_BOX,
    "push button": pyatspi.ROLE_PUSH_BUTTON,
    "text": pyatspi.ROLE_TEXT,
    "password text": pyatspi.ROLE_PASSWORD_TEXT,
    "document web": pyatspi.ROLE_DOCUMENT_WEB,
    "link": pyatspi.ROLE_LINK,
}


def find(node, role, name=None):
    return atspi_tree.find(node, ROLES[role], name)


class Orca:
    """Orca on this session, its speech thrown away, its debug output in a file."""

    def __init__(self, home):
        self.home = home
        self.log = os.path.join(home, "orca.debug")
        config = os.path.join(home, "config")
        os.makedirs(os.path.join(config, "speech-dispatcher"))
        with open(os.path.join(config, "speech-dispatcher", "speechd.conf"), "w") as conf:
            conf.write('AudioOutputMethod "libao"\nDefaultModule espeak-ng\n'
                       'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n')
        with open(os.path.join(home, ".libao"), "w") as libao:
            libao.write("default_driver=null\n")
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config,
                        XDG_RUNTIME_DIR=home, XDG_DATA_HOME=os.path.join(home, "data"))
        self.process = subprocess.Popen(
            [os.path.join(HERE, "orca-line-buffered"), self.log, "--disable", "braille",
             "-u", os.path.join(home, "orca")],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.read = 0
        wait_for("Orca ready", lambda: "Orca is ready" in self.text() or
                 "SPEECH OUTPUT: 'Screen reader on.'" in self.text())

    def text(self):
        try:
            with open(self.log, errors="replace") as log:
                return log.read()
        except FileNotFoundError:
            return ""

    def mark(self):
        """From here on, what Orca says counts for the next check."""
        self.read = len(self.text())

    def settle(self, quiet_s=1.0, timeout=20):
        """Waits until Orca has written nothing for quiet_s: the events before are handled."""
        deadline = time.monotonic() + timeout
        size, since = len(self.text()), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.1)
            now = len(self.text())
            if now != size:
                size, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet_s:
                return
        raise AssertionError(f"Orca still busy after {timeout} s")

    def said(self):
        return re.findall(r"SPEECH OUTPUT: '([^']*)'", self.text()[self.read:])

    def wait_said(self, what, pattern, timeout=TIMEOUT_S):
        return wait_for(f"Orca saying {what} (it said {self.said()[-12:]})",
                        lambda: any(re.search(pattern, s) for s in self.said()), timeout)

    def keys_seen(self):
        """The key names of the key presses Orca got since the mark."""
        return re.findall(r"KEYBOARD EVENT.*?\n.*?event_string=\s*\(?'?([^'\s,)]*)",
                          self.text()[self.read:])

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
        # Orca started a speech server of its own, in this home; it would outlive the test.
        found = subprocess.run(["pgrep", "-f", "-u", str(os.getuid()), self.home],
                               capture_output=True, text=True)
        for pid in found.stdout.split():
            try:
                os.kill(int(pid), signal.SIGTERM)
            except ProcessLookupError:
                pass


class Varnock:
    def __init__(self, varnock, devserver, delay_ms):
        env = dict(os.environ, VARNOCK_DEVSERVER_PASSWORD=secrets.token_hex(8))
        self.password = env["VARNOCK_DEVSERVER_PASSWORD"]
        self.server = subprocess.Popen(
            [devserver, "--port", "0", "--user", USER, "--answer-delay", str(delay_ms)],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        first = self.server.stdout.readline()
        assert first.startswith("Varnock development server at "), first
        self.login_url = first.split(" at ", 1)[1].strip()
        self.window = subprocess.Popen([varnock], stderr=subprocess.DEVNULL)
        self.app = wait_for("Varnock on the AT-SPI bus", lambda: app_of(self.window.pid))

    def control(self, role, name):
        return wait_for(f"{role} {name!r}", lambda: find(self.app, role, name))

    def open_login_page(self):
        address = self.control("text", "Ostrane URL")
        address.queryEditableText().setTextContents(self.login_url)
        self.control("push button", "GO").queryAction().doAction(0)
        return wait_for("the page", lambda: find(self.app, "document web"))

    def logged_in(self):
        # The home page's own link: Qt 6.8's engine shows an empty document before the first
        # load, which has no login form either.
        return find(self.app, "link", "Log out")

    def extents(self, role, name):
        """A field of the page in view and where it is; None while the page is replaced."""
        # From the window down each time: Qt 6.8's engine shows an empty document before the
        # first load and then replaces it.
        field = find(self.app, role, name)
        try:
            return field and (field, field.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
        except NotImplementedError:  # a field of the page that went away
            return None

    def log_in(self):
        self.open_login_page()
        # The engine's fields take no text through AT-SPI, and the window's focus must be in
        # the pane: clicked and typed, as a user does.
        for role, name, text in (("text", "User name", USER),
                                 ("password text", "Password", self.password)):
            field, box = wait_for(f"the field {name}", lambda: self.extents(role, name))
            subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                            str(box.y + box.height // 2), "click", "1"], check=True)
            wait_for("the focus in the field",
                     lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
            key("ctrl+a")
            subprocess.run(["xdotool", "type", "--delay", "150", text], check=True)
        key("Return")
        wait_for("the page after the login", self.logged_in)

    def set_list(self, lines):
        self.control("text", "Pairs, one a line: term ID and attribute ID") \
            .queryEditableText().setTextContents("\n".join(lines))

    def focus(self, role, name):
        # A window that the window manager activates late gets its old focus back then.
        frame = find(self.app, "frame", "Varnock")
        wait_for("the window active", lambda: frame.getState().contains(pyatspi.STATE_ACTIVE))
        control = self.control(role, name)
        control.queryComponent().grabFocus()
        wait_for(f"the focus on {name}", lambda: control.getState().contains(pyatspi.STATE_FOCUSED))
        return control

    def close(self):
        for process in (self.window, self.server):
            process.terminate()
            process.wait(10)


class Keyboard:
    """Key presses sent as a keyboard sends them, through XTEST, keycode by keycode. xdotool
    would add Alt to every function key where the keymap gives F-keys more levels (xkb-data
    2.48, Debian testing): its F6 reaches Varnock as Alt+F6."""

    NAMES = {"shift": "Shift_L", "ctrl": "Control_L", "alt": "Alt_L"}

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        assert self.display, "no X display"

    def keycode(self, name):
        keysym = self.x11.XStringToKeysym(self.NAMES.get(name, name).encode())
        code = keysym and self.x11.XKeysymToKeycode(self.display, keysym)
        assert code, f"no key for {name!r}"
        return code

    def send(self, code, down):
        self.xtst.XTestFakeKeyEvent(self.display, code, down, 0)
        self.x11.XSync(self.display, 0)
        time.sleep(0.02)

    def press(self, combination):
        """A key with its modifiers, as "shift+F6": each held down in turn, released the
        other way round."""
        codes = [self.keycode(name) for name in combination.split("+")]
        for code in codes:
            self.send(code, True)
        for code in reversed(codes):
            self.send(code, False)


_keyboard = None


def key(*names):
    global _keyboard
    _keyboard = _keyboard or Keyboard()
    for name in names:
        _keyboard.press(name)
        time.sleep(0.15)


def title_command():
    """Orca's "read the title". Qt sends keypad Enter as "Return", and Orca takes it for the
    second press after an earlier Return, "read the status bar": another key comes first."""
    key("Right")
    key("KP_Insert+KP_Enter")


def closed_port():
    """A port of this machine where nothing listens: connections to it are refused."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def pairs(count):
    return [f"{i + 1};{i + 1}" for i in range(count)]


def focus_in_the_pane(orca, varnock):
    """Logged in by keyboard alone: entering the pane names the page's focused control, and
    never the document in its place; Tab between the login fields says each field; after the
    login Orca is on the new page, not on the field the login took away; Shift+Tab into the
    pane says the control it lands on, the page's last one, which Return would press."""

    def enter(keys, what, lands_on):
        """The keys from the address box into the pane: Orca names where the focus lands (after
        the page's title as its context, "Log in document web"), and nothing after it takes
        Orca back to the document until the next control speaks."""
        varnock.focus("text", "Ostrane URL")
        # Orca handles the address box's focus late after a page load; a key before it lands
        # where Orca's locus still is, on the control it came from, and it says nothing there.
        orca.settle()
        orca.mark()
        key(*keys)
        orca.wait_said(what, lands_on)
        key("shift+F6")  # back to the address box, whose name ends what the entry said
        orca.wait_said("the address box after " + what, r"^Ostrane URL text")
        said = orca.said()
        landed = next(i for i, s in enumerate(said) if re.search(lands_on, s))
        after = said[landed:next(i for i, s in enumerate(said) if s.startswith("Ostrane URL"))]
        assert not any("document" in s for s in after), said

    varnock.open_login_page()
    wait_for("the password field", lambda: find(varnock.app, "password text", "Password"))
    enter(["shift+Tab"], "Shift+Tab onto the page's last control", r"^Log in (push )?button")
    enter(["F6"], "F6 onto the page's first field", r"^User name")
    key("F6")
    orca.wait_said("back on the user name", r"^User name")
    key("ctrl+a")
    subprocess.run(["xdotool", "type", "--delay", "150", USER], check=True)
    for keys, field in ((["Tab"], r"^Password"), (["shift+Tab"], r"^User name"),
                        (["Tab"], r"^Password")):
        orca.mark()
        key(*keys)
        orca.wait_said(f"{keys[0]} to the field {field[1:]}", field)
    subprocess.run(["xdotool", "type", "--delay", "150", varnock.password], check=True)
    orca.mark()
    key("Return")
    wait_for("the page after the login", varnock.logged_in)
    orca.wait_said("the new page", r"Ostrane development server")
    assert not any("Password" in s for s in orca.said()), orca.said()
    orca.mark()
    key("Tab")
    orca.wait_said("Tab in the new page", r"^Log out")
    enter(["shift+Tab"], "Shift+Tab onto the new page's last control", r"^Log out")


def window_is_a_frame(orca, varnock):
    """The application shows one frame, the window, and none of the engine's; Orca's "read
    the title" (Insert+keypad Enter) says the window's title."""
    tops = [(varnock.app.getChildAtIndex(i).getRole(), varnock.app.getChildAtIndex(i).name)
            for i in range(varnock.app.childCount)]
    assert tops == [(pyatspi.ROLE_FRAME, "Varnock")], tops
    varnock.focus("text", "Ostrane URL")
    orca.mark()
    title_command()
    orca.wait_said("the title", r"^Varnock")


def run_is_spoken(orca, varnock):
    """The start and the end count the pairs, as the action button does, also when the list
    ends with a line break; the start says once that typing waits. The progress is said by
    Varnock alone, at most once every 10 s, in words, and its estimate moves; the bar is never
    read as full."""
    varnock.set_list(pairs(1200) + [""])
    varnock.focus("push button", "Relate")
    orca.mark()
    key("Return")
    orca.wait_said("the start", r"Relating 1,200 pairs")
    started = time.monotonic()
    orca.wait_said("the end", r"All 1,200 pairs accepted", timeout=120)
    lasted = time.monotonic() - started
    said = orca.said()
    start = next(i for i, s in enumerate(said) if "Relating 1,200 pairs" in s)
    end = next(i for i, s in enumerate(said) if "All 1,200 pairs accepted" in s)
    during = said[start + 1:end]
    progress = [s for s in during if re.search(r"\d+ percent", s)]
    print(f"run_is_spoken: {lasted:.0f} s, said {said[start:end + 1]}")
    assert sum("Typing waits until the run ends" in s for s in said) == 1, said
    assert progress, during
    assert len(progress) <= lasted / 10 + 1, (lasted, progress)
    assert not any(re.search(r"%|\u00b7|middle dot|\b100 percent", s) for s in said), said
    told = [m.group(1) for s in progress for m in [re.search(r"about (.*) left", s)] if m]
    assert all(a != b for a, b in zip(told, told[1:])), told


def keys_reach_orca_during_a_run(orca, varnock):
    """Keys typed during a run reach Orca; its own commands work; keypad Enter (Orca's "where
    am I") does not stop the run; the keys that move the focus act at once, so Orca follows
    them during the run, and none of them is played back after it; Escape stops the run and
    says so at once, with the answers it waits for."""
    varnock.set_list(pairs(300))
    varnock.focus("push button", "Relate")
    orca.mark()
    key("Return")
    orca.wait_said("the start", r"Relating 300 pairs")
    wait_for("the button reading Stop", lambda: find(varnock.app, "push button", "Stop"))
    orca.mark()
    key("KP_Enter")
    orca.wait_said("where am I on the Stop button", r"Stop")
    assert find(varnock.app, "push button", "Stop"), "keypad Enter stopped the run"
    orca.mark()
    title_command()
    orca.wait_said("the title, an Orca command during the run", r"^Varnock")
    orca.mark()
    key("shift+Tab")
    orca.wait_said("Shift+Tab to the list during the run", r"^Pairs, one a line")
    key("F6")
    orca.wait_said("F6 to the address box during the run", r"^Ostrane URL")
    assert find(varnock.app, "push button", "Stop"), "the run ended before Escape"
    orca.mark()
    key("Escape")
    orca.wait_said("the stop", r"Stopping(: waiting for [\d,]+ answers?)?\.?$")
    orca.wait_said("the report of the stopped run", r"Stopped at line")
    # The summary and the next step, as the box shows them; the lines only under Show Details.
    orca.wait_said("the report's next step", r"Show Details lists the [\d,]+ lines?\.")
    assert not any(re.search(r"^Line [\d,]+ \(", s) for s in orca.said()), orca.said()
    key("Return")  # the report's OK
    # Once Orca answers another command, the keys held during the run have been played back:
    # the keypad Enter that Orca took is not among them, or it would start a run on Relate,
    # and no focus key is played again.
    wait_for("the button reading Relate", lambda: find(varnock.app, "push button", "Relate"))
    orca.mark()
    title_command()
    orca.wait_said("the title after the run", r"^Varnock")
    assert not any("Relating" in s for s in orca.said()), orca.said()
    assert not any(re.search(r"^Pairs, one a line|^Log out", s) for s in orca.said()), \
        orca.said()
    assert find(varnock.app, "push button", "Relate"), "a key Orca took started a run"


def pages_are_spoken(orca, varnock):
    """Every page the pane shows is said, from the address box by Return: its title, or what
    went wrong, and where the focus is. The wrong password's page (the server's 401) is read
    like any other page."""
    address = varnock.focus("text", "Ostrane URL")
    base = varnock.login_url.rsplit("/", 1)[0]
    for path, what, pattern in (
            ("/login", "the login page", r"^(notification )?Log in: page loaded\. The focus is on "
             r"Ostrane URL"),
            ("/no-such-page", "a page the server does not have",
             r"the server answered 404.*\. The focus is on Ostrane URL"),
            ("/term/object/relateObject.spg", "the server's refusal",
             r"the server answered 40[01].*\. The focus is on Ostrane URL"),
            (None, "a server that is not there",
             r"the page could not be loaded.*The focus is on Ostrane URL")):
        url = base + path if path else f"http://127.0.0.1:{closed_port()}/"
        address.queryEditableText().setTextContents(url)
        orca.mark()
        key("Return")
        orca.wait_said(what, pattern)
    address.queryEditableText().setTextContents(varnock.login_url)
    key("Return")
    wait_for("the password field", lambda: find(varnock.app, "password text", "Password"))
    key("F6")
    orca.wait_said("the user name", r"^User name")
    key("ctrl+a")
    subprocess.run(["xdotool", "type", "--delay", "150", USER], check=True)
    key("Tab")
    orca.wait_said("the password", r"^Password")
    subprocess.run(["xdotool", "type", "--delay", "150", "wrong"], check=True)
    orca.mark()
    key("Return")
    orca.wait_said("the page of the wrong password", r"^Log in")
    orca.wait_said("what went wrong", r"The server answered 401")
    # The page's own words come with it, not only by flat review.
    orca.wait_said("the page's words", r"Wrong user name or password\. Please try again\.")
    print(f"pages_are_spoken: the wrong password: {orca.said()}")


def form_answer_is_spoken(orca, varnock):
    """A page that answers the user's form with its message in an alert (role alert) is heard
    with its words."""
    folder = tempfile.mkdtemp()
    with open(os.path.join(folder, "sent.html"), "w") as page:
        page.write("<!DOCTYPE html><title>Sent</title><p>Back to the form</p>"
                   "<div role=\"alert\">The code has expired. Ask for a new one.</div>")
    form = os.path.join(folder, "form.html")
    with open(form, "w") as page:
        page.write("<!DOCTYPE html><title>Code</title><form action=\"sent.html\">"
                   "<input name=\"code\" aria-label=\"Code\"><button>Send</button></form>")
    address = varnock.focus("text", "Ostrane URL")
    address.queryEditableText().setTextContents(form)
    key("Return")
    wait_for("the code field", lambda: find(varnock.app, "text", "Code"))
    key("F6")
    orca.wait_said("the code field", r"^Code")
    subprocess.run(["xdotool", "type", "--delay", "150", "123"], check=True)
    orca.mark()
    key("Return")
    orca.wait_said("the page's alert", r"The code has expired\. Ask for a new one\.")
    print(f"form_answer_is_spoken: {orca.said()}")


def names_are_said_once(orca, varnock):
    """The address box is named once, with no prompt under an address and no word of its
    selection on leaving it; the list with lines in it has no placeholder for a
    description."""
    varnock.set_list(pairs(3))
    # Orca handles the new text's caret events late; one handled after the focus came to the
    # list moves its locus there unspoken, and the focus event then finds it there already.
    orca.settle()
    the_list = varnock.control("text", "Pairs, one a line: term ID and attribute ID")
    # The focus, not the speech, tells where a press landed. By keys alone, as a focus
    # grabbed through AT-SPI can come after the next key.
    for _ in range(3):
        orca.mark()
        key("shift+F6")
        try:
            wait_for("the focus on the list",
                     lambda: the_list.getState().contains(pyatspi.STATE_FOCUSED), timeout=5)
            break
        except AssertionError:
            continue
    orca.wait_said("the list", r"^Pairs, one a line")
    orca.mark()
    key("F6")
    orca.wait_said("the address box", r"^Ostrane URL")
    key("shift+F6")
    orca.wait_said("the list", r"^Pairs, one a line")
    said = orca.said()
    print(f"names_are_said_once: {said}")
    assert sum("Ostrane URL" in s for s in said) == 1, said
    assert not any("Enter your server URL" in s or "unselected" in s for s in said), said
    assert not any("Term ID;Attribute ID" in s for s in said), said


def mode_is_spoken(orca, varnock):
    """Alt+M says the new mode, and the mode box's name says it too."""
    varnock.focus("text", "Pairs, one a line: term ID and attribute ID")
    orca.mark()
    key("alt+m")
    orca.wait_said("the new mode", r"Mode: Unrelate")
    varnock.control("check box", "Mode: Unrelate")
    orca.mark()
    key("alt+m")
    orca.wait_said("the mode back", r"Mode: Relate")


def details_can_be_read(orca, varnock):
    """A report with details: Show Details puts the focus on the details, which Orca reads;
    Hide Details is spoken."""
    varnock.set_list(["847;2582", "not a pair", "also not"])
    varnock.focus("push button", "Relate")
    orca.mark()
    key("Return")
    details = wait_for("the report's Show Details button",
                       lambda: find(varnock.app, "push button", "Show Details..."))
    details.queryComponent().grabFocus()
    orca.mark()
    key("space")
    orca.wait_said("the details", r"Details")
    orca.mark()
    key("Down")
    orca.wait_said("the next line of the details", r"also not|not a pair")
    hide = find(varnock.app, "push button", "Hide Details...")
    hide.queryComponent().grabFocus()
    orca.mark()
    key("space")
    orca.wait_said("the details hidden", r"Details hidden")
    key("Escape")


CASES = [focus_in_the_pane, window_is_a_frame, mode_is_spoken, run_is_spoken,
         keys_reach_orca_during_a_run, names_are_said_once, details_can_be_read,
         form_answer_is_spoken, pages_are_spoken]


def main():
    varnock_path, devserver = sys.argv[1:3]
    named = sys.argv[3:]
    atspi_tree.set_status(**atspi_tree.screen_reader_status())
    failed = 0
    with tempfile.TemporaryDirectory() as home:
        # Orca follows the active window, which a window manager makes.
        wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, env=dict(os.environ, HOME=home))
        orca = Orca(home)
        varnock = None
        try:
            varnock = Varnock(varnock_path, devserver, delay_ms=200)
            # The first case logs in by keyboard; the others log in as it is quicker when it
            # could not.
            for case in [case for case in CASES if not named or case.__name__ in named]:
                try:
                    if case is not focus_in_the_pane and not varnock.logged_in():
                        varnock.log_in()
                    case(orca, varnock)
                    print(f"PASS: {case.__name__}")
                except Exception as error:
                    failed += 1
                    print(f"FAIL: {case.__name__}: {error!r}")
                    traceback.print_exc()
        finally:
            if varnock:
                varnock.close()
            orca.close()
            wm.terminate()
            wm.wait(10)
            if os.environ.get("VARNOCK_KEEP_ORCA_LOG"):
                subprocess.run(["cp", orca.log, os.environ["VARNOCK_KEEP_ORCA_LOG"]])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
