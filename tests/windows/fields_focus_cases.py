# What the text fields show and which window is active, under Wine.
import os
import re
import subprocess

from wine_cases import WM_CLOSE, WineSession, case, expect

# Longer than the name field in the font the window fits to its placeholder.
LONG = "Außenbeleuchtung Garten Nordseite links, Wegelampen am Tor"
NAME, OUTPUT = 0, 9  # among the window's edit controls: the names first, then port and output


def first_char(s, index):
    shown, _, text = s.drive("firstchar", "Kanalwerk", "Edit", index).partition("\t")
    return int(shown), text


def shows_start(s, index, what):
    """The field begins with its text's first character (waits for the field to settle)."""
    seen = []

    def probe():
        seen[:] = [first_char(s, index)]
        return seen[0][0] == 0
    try:
        s.until(what, probe, timeout=5.0)
    except AssertionError:
        raise AssertionError(f"{what}: the field begins at character {seen[0][0]}: "
                             f"{seen[0][1]!r}") from None


@case
def long_text_shows_start(build):
    """A long name loaded, a long name typed and left with Tab, and "&HFF" typed into the
    narrow output field and left so: each field begins with the first character of its text.
    While the name is typed, the field follows the caret to the end."""
    with WineSession(build, "long_text_shows_start") as s:
        s.write_settings(f"[Captions]\nChn_2={LONG}\n")
        s.start("Kanalwerk.exe", "NOHIDE")
        s.started()
        expect(s.drive("text", "Kanalwerk", "Edit", 2), LONG, "the loaded name")
        shows_start(s, 2, "the loaded name")

        s.drive("typein", "Kanalwerk", "Edit", NAME, LONG)
        shown, _ = first_char(s, NAME)
        expect(shown > 0, True, f"while typing the view follows the caret (begins at {shown})")
        s.drive("tab", "Kanalwerk", "Edit", NAME)
        expect(s.drive("text", "Kanalwerk", "Edit", NAME), LONG, "the typed name")
        shows_start(s, NAME, "the typed name after Tab")

        s.drive("typein", "Kanalwerk", "Edit", OUTPUT, "&HFF")
        shown, _ = first_char(s, OUTPUT)
        expect(shown > 0, True, f"\"&HFF\" is wider than the output field (begins at {shown})")
        s.drive("tab", "Kanalwerk", "Edit", OUTPUT)
        expect(s.drive("text", "Kanalwerk", "Edit", OUTPUT), "&HFF", "the output field")
        shows_start(s, OUTPUT, "the output field after Tab")


class Desktop:
    """Openbox and a notification area (trayer) on the session's display, with Wine's windows
    handed to the window manager as on a Linux desktop; the prefix is left as it was."""
    X11 = r"HKCU\Software\Wine\X11 Driver"

    def __init__(self, s):
        self.s = s
        self.children = []
        s.wine("reg", "add", self.X11, "/v", "Managed", "/d", "Y", "/f")
        openbox = self.spawn(["openbox", "--sm-disable"], "openbox.log")

        def managing():
            if openbox.poll() is not None:
                raise AssertionError(f"openbox ended with {openbox.returncode}: "
                                     f"{(s.case_dir / 'openbox.log').read_text(errors='replace')}")
            return "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
        s.until("openbox", managing)
        self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                    "--width", "120", "--height", "24", "--transparent", "false"])
        s.until("trayer", lambda: '"panel"' in self.x("xwininfo", "-root", "-tree"))

    def spawn(self, argv, log=None):
        """Starts a program of the desktop; its words go to `log` in the case's folder."""
        with open(self.s.case_dir / log, "w") if log else open(os.devnull, "w") as out:
            p = subprocess.Popen(argv, env=self.s.env, stdout=out, stderr=out)
        self.children.append(p)
        return p

    def x(self, *argv):
        return subprocess.run(argv, env=self.s.env, capture_output=True, text=True,
                              timeout=10).stdout.strip()

    def active(self):
        m = re.search(r"window id # (0x[0-9a-f]+)", self.x("xprop", "-root",
                                                          "_NET_ACTIVE_WINDOW"))
        return int(m.group(1), 16) if m else None

    def user_time(self, window):
        """The last user event the window's process told the manager of."""
        m = re.search(r"window id # (0x[0-9a-f]+)",
                      self.x("xprop", "-id", str(window), "_NET_WM_USER_TIME_WINDOW"))
        if not m:
            return "no _NET_WM_USER_TIME_WINDOW"
        return self.x("xprop", "-id", m.group(1), "_NET_WM_USER_TIME")

    def kanalwerk(self):
        found = self.x("xdotool", "search", "--onlyvisible", "--name", "^Kanalwerk$").split()
        return int(found[0]) if found else None

    GEOMETRY = r"\s+(\d+)x(\d+)\S*\s+\+(-?\d+)\+(-?\d+)"

    def icon(self):
        """The centre of the program's icon, docked in trayer's panel by Wine's shell: once it
        is shown there and lies inside the panel (trayer places it some time after the dock,
        longer on a busy machine; a click before would miss it)."""
        lines = self.x("xwininfo", "-root", "-tree").splitlines()
        panel = next((i for i, line in enumerate(lines) if '"panel"' in line), None)
        if panel is None:
            return None
        m = re.search(self.GEOMETRY, lines[panel])
        if not m:
            return None
        pw, ph, px, py = map(int, m.groups())
        for line in lines[panel + 1:]:
            m = re.search(r'^\s*(0x[0-9a-f]+) "?[^"]*"?.*explorer\.exe"\)' + self.GEOMETRY, line)
            if not m:
                continue
            w, h, x, y = map(int, m.groups()[1:])
            cx, cy = x + w // 2, y + h // 2
            if (w > 1 and h > 1 and px <= cx < px + pw and py <= cy < py + ph and
                    "IsViewable" in self.x("xwininfo", "-id", m.group(1))):
                return cx, cy
            return None
        return None

    def click(self, x, y, button=1, repeat=1):
        self.x("xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(repeat),
               "--delay", "80", str(button))

    def close(self):
        for p in self.children:
            p.terminate()
            p.wait(timeout=10)
        self.s.wine("reg", "add", self.X11, "/v", "Managed", "/d", "N", "/f")


def opened(s, desk, how):
    """The window is shown and Windows holds it as the foreground; what the window manager made
    of it is reported."""
    s.until(f"the window shown ({how})", lambda: s.drive("visible", "Kanalwerk") == "visible")
    try:
        s.until(f"Kanalwerk the foreground window ({how})",
                lambda: s.drive("foreground") == "Kanalwerk")
    except AssertionError as e:
        raise AssertionError(f"{e}: the foreground is {s.drive('foreground', 'long')!r}") from None
    window = s.until(f"Kanalwerk's X window ({how})", desk.kanalwerk)
    # Reported, not judged: what the manager made of it by now.
    got = desk.active()
    print(f"{how}: foreground Kanalwerk; _NET_ACTIVE_WINDOW {hex(got or 0)}, Kanalwerk "
          f"{hex(window)} ({desk.user_time(window)}): "
          f"{'active' if got == window else 'not active'}")


def restart(s, *args, before_start=lambda: None, env=None):
    """Closes the program and starts it anew; `before_start` runs once the old window is gone
    (a watch that must see the new one from its start). Gives the new start's number."""
    n = len(s.port_log())
    s.drive("post", "Kanalwerk", WM_CLOSE, 0)
    s.drive("gone", "Kanalwerk")
    before_start()
    s.start("Kanalwerk.exe", *args, env=env)
    s.started(port_writes=n + 1)
    return len(s.programs) - 1


class ForegroundCalls:
    """The program's calls of SetForegroundWindow, as Wine's relay trace of that one function
    shows them on its standard error: the request itself, which Wine answers at once even where
    the foreground then goes elsewhere."""
    DEBUG = r"HKCU\Software\Wine\Debug"
    ENV = {"WINEDEBUG": "+relay"}

    def __init__(self, s):
        self.s = s
        s.wine("reg", "add", self.DEBUG, "/v", "RelayInclude", "/d",
               "user32.SetForegroundWindow", "/f")

    def of(self, n):
        """(window, result) of each call by the n-th program started."""
        calls = re.findall(r"Call user32\.SetForegroundWindow\(([0-9a-f]+)\).*\n"
                           r"(?:.*\n)*?[0-9a-f]+:Ret  user32\.SetForegroundWindow\(\) "
                           r"retval=([0-9a-f]+)", self.s.stderr(n))
        return [(int(w, 16), int(r, 16)) for w, r in calls]

    def close(self):
        # The prefix is shared by the cases that follow.
        self.s.wine("reg", "delete", self.DEBUG, "/v", "RelayInclude", "/f")


class Foregrounds:
    """Every window that becomes the foreground while the watch runs (a kwdrive process of its
    own, which reads it without pause): a foreground held only until the next change is seen
    too, where a probe at a time of its own could come after it."""

    def __init__(self, s, caption):
        self.s = s
        self.caption = caption
        self.stop = s.case_dir / "foregrounds.stop"
        self.out = s.case_dir / "foregrounds.out"
        self.p = None

    def begin(self):
        with open(self.out, "w") as f:
            self.p = subprocess.Popen(
                [*self.s.launcher, "wine", str(self.s.kwdrive), "foregrounds", self.caption,
                 "Z:" + str(self.stop).replace("/", "\\")],
                env=self.s.env, stdin=subprocess.DEVNULL, stdout=f, stderr=f)
        self.s.until("the foreground watch", lambda: self.lines()[:1] == ["ready"])

    def lines(self):
        return self.out.read_text(errors="replace").replace("\r\n", "\n").splitlines()

    def changes(self):
        """(caption, class, process) of each window made the foreground, in turn."""
        return [tuple(line.split("\t")) for line in self.lines()[1:] if "\t" in line]

    def became(self, what):
        """Waits until a window of the caption has been made the foreground."""
        try:
            self.s.until(what, lambda: any(c[0] == self.caption for c in self.changes()))
        except AssertionError as e:
            raise AssertionError(f"{e}: the foreground went to {self.changes()}; "
                                 f"now {self.s.drive('foreground', 'long')!r}") from None

    def end(self):
        """Ends the watch; gives the changes after the caption's first."""
        self.stop.touch()
        if self.p.wait(timeout=60) != 0:
            raise AssertionError(f"the foreground watch: exit {self.p.returncode:#x}: "
                                 f"{self.lines()}")
        seen = self.changes()
        first = next((i for i, c in enumerate(seen) if c[0] == self.caption), len(seen))
        return seen[first + 1:]

    def close(self):
        if self.p and self.p.poll() is None:
            self.stop.touch()
            self.p.wait(timeout=60)


@case
def shown_window_asks_foreground(build):
    """Under openbox with trayer: a double click on the icon, "Öffnen" in its menu (real clicks
    through the X server) and a start with NOHIDE each show the window as the foreground."""
    with WineSession(build, "shown_window_asks_foreground") as s:
        desk = Desktop(s)
        try:
            s.start()
            s.started()
            icon = s.until("the icon docked in trayer", desk.icon)
            desk.click(*icon, repeat=2)
            opened(s, desk, "double click on the icon")

            restart(s)
            icon = s.until("the icon docked in trayer again", desk.icon)
            desk.click(*icon, button=3)
            x, y, w, h = map(int, s.drive("menu").split(","))
            # Eight channel items, a separator, then "Öffnen": the item height from the menu's.
            item = (h - 4) // 11
            desk.click(x + w // 2, y + 2 + 8 * item + (h - 4 - 10 * item) // 2 + item // 2)
            opened(s, desk, "\"Öffnen\" in the tray menu")

            # Wine's shell docks the new icon in trayer on its own time; under load the dock's
            # window takes the foreground after the program gave it to its window, and nothing
            # gives it back (not so on Windows): what counts is that the start made it so.
            how = "start with NOHIDE"
            seen = Foregrounds(s, "Kanalwerk")
            calls = ForegroundCalls(s)
            try:
                n = restart(s, "NOHIDE", before_start=seen.begin, env=calls.ENV)
                s.until(f"the window shown ({how})",
                        lambda: s.drive("visible", "Kanalwerk") == "visible")
                seen.became(f"Kanalwerk made the foreground ({how})")
                main = int(s.drive("find", "Kanalwerk"), 16)
                # Once the thread has answered, the showing and its request are over.
                s.round_trip()
                expect(calls.of(n), [(main, 1)], f"the program's SetForegroundWindow ({how})")
                window = s.until(f"Kanalwerk's X window ({how})", desk.kanalwerk)
                after = seen.end()
            finally:
                seen.close()
                calls.close()
            # Reported, not judged: who took the foreground afterwards, and the manager's view.
            got = desk.active()
            print(f"{how}: Kanalwerk made the foreground, then {after or 'kept'}; "
                  f"_NET_ACTIVE_WINDOW {hex(got or 0)}, Kanalwerk {hex(window)} "
                  f"({desk.user_time(window)}): {'active' if got == window else 'not active'}")
        finally:
            desk.close()
