"""Kanalwerk on a Wayland desktop. Qt draws the title bar itself there, whatever the window asks
for. Weston runs nested in an X server of its own (its X11 backend, no window manager), so that
xdotool clicks that title bar where a user clicks, and what the screen shows is read from weston's
picture on a plain background: maximise leaves the program and its window as they were, a
minimised window comes back through "Öffnen" and through the icon, a StatusNotifier watcher that
Qt does not take leaves the window shown and nothing on standard error, and a typed name is saved
when the compositor ends."""

import json
import os
import re
import signal
import subprocess

import kw_e2e as e2e
from control_stories import _shell
from kw_e2e import expect, until

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
QUIET = 0.3
BACKGROUND = "#204060"
# Weston's window in the X server; the rows below it are where the pointer leaves weston.
OUTPUT = (1024, 700)
CLIENT = tuple(t // e2e.TWIPS_PER_PIXEL for t in e2e.CLIENT_TWIPS)
PROTOCOL_ERROR = "Wayland connection experienced a fatal error"


class Desktop:
    """Weston in an X server of its own, with a plain background and no panel."""

    def __init__(self, m, name):
        self.m, self.name = m, name
        logs = os.path.join(m.root, "logs")
        xvfb, self.display = e2e.start_xvfb(os.path.join(logs, f"xvfb-{name}.log"),
                                            m._tool_env())
        m._children.append(xvfb)
        if not self.display:
            raise e2e.Unavailable("the X server for weston did not start")
        self.env = dict(m._tool_env(), DISPLAY=self.display)
        ini = os.path.join(m.root, f"weston-{name}.ini")
        with open(ini, "w") as f:
            f.write(f"[core]\nidle-time=0\n[shell]\nbackground-color=0xff{BACKGROUND[1:]}\n"
                    "panel-position=none\nlocking=false\n")
        self.socket = f"kw-{name}"
        self.log_path = os.path.join(logs, f"weston-{name}.log")
        with open(self.log_path, "ab") as err:
            # The CPU renderer: a machine without GL draws the same.
            self.weston = subprocess.Popen(
                ["weston", "--backend=x11-backend.so", "--use-pixman", "--config=" + ini,
                 "--socket=" + self.socket, f"--width={OUTPUT[0]}", f"--height={OUTPUT[1]}"],
                stdin=subprocess.DEVNULL, stdout=err, stderr=err, env=self.env)
        m._children.append(self.weston)
        socket = os.path.join(m.root, "run", self.socket)
        up = until(lambda: self.weston.poll() is not None or
                   (os.path.exists(socket) and self.background_shown()), 15, step=0.05)
        if not up or self.weston.poll() is not None:
            with open(self.log_path, errors="replace") as f:
                said = f.read().strip().splitlines()[-3:]
            raise e2e.Unavailable(f"weston (X11 backend) does not run here: {said}")

    def program_env(self, **changes):
        return self.m.env(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=self.socket, DISPLAY=None,
                          **changes)

    def _picture(self, *ops):
        """Weston's output through convert: the bytes of a gray picture, one per pixel."""
        path = os.path.join(self.m.root, "logs", f"shot-{self.name}.png")
        if subprocess.run(["import", "-window", "root", path], capture_output=True, timeout=10,
                          env=self.env).returncode != 0:
            return None
        out = subprocess.run(["convert", path, "-crop", f"{OUTPUT[0]}x{OUTPUT[1]}+0+0",
                              "+repage", *ops, "-depth", "8", "gray:-"],
                             capture_output=True, timeout=10, env=self.env)
        want = OUTPUT[0] * OUTPUT[1]
        return out.stdout if out.returncode == 0 and len(out.stdout) == want else None

    def background_shown(self):
        mask = self._mask()
        return mask is not None and mask.count(255) < len(mask) // 2

    def _mask(self):
        """255 where the picture is not the background."""
        return self._picture("-fill", "white", "+opaque", BACKGROUND, "-fill", "black",
                             "-opaque", BACKGROUND)

    def window(self):
        """The window as the user sees it, title bar and frame included: (x, y, w, h) in
        weston's output, or None when nothing but the background is there. Rows with a few
        pixels only (the pointer) do not count."""
        mask = self._mask()
        if mask is None:
            return None
        w = OUTPUT[0]
        rows = [y for y in range(OUTPUT[1]) if mask[y * w:(y + 1) * w].count(255) >= 100]
        if not rows:
            return None
        lefts = sorted(mask.find(255, y * w, (y + 1) * w) - y * w for y in rows)
        rights = sorted(mask.rfind(255, y * w, (y + 1) * w) - y * w for y in rows)
        left, right = lefts[len(lefts) // 2], rights[len(rights) // 2]
        return left, rows[0], right - left + 1, rows[-1] - rows[0] + 1

    def title_buttons(self, frame):
        """The centres of the title bar's buttons, read from the picture: the dark marks at
        its right end, left to right (minimise, maximise, close)."""
        x, y, w, _ = frame
        dark = self._picture("-colorspace", "gray", "-threshold", "40%")
        if dark is None:
            return []
        band = range(y + 2, y + 28)
        columns = [c for c in range(x + w // 2, x + w)
                   if any(dark[r * OUTPUT[0] + c] == 0 for r in band)]
        marks, run = [], []
        for c in columns:
            if run and c - run[-1] > 3:
                marks.append(run)
                run = []
            run.append(c)
        if run:
            marks.append(run)
        centres = []
        for mark in marks[-3:]:
            ys = [r for r in band for c in mark if dark[r * OUTPUT[0] + c] == 0]
            centres.append(((mark[0] + mark[-1]) // 2, sum(ys) // len(ys)))
        return centres

    def client_origin(self, frame):
        """Where the client area starts in the frame: the frame's border is as wide below
        and at the sides, the title bar above."""
        x, y, w, h = frame
        side = (w - CLIENT[0]) // 2
        return x + side, y + h - side - CLIENT[1]

    def xdotool(self, *args):
        out = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10,
                             env=self.env)
        expect(out.returncode == 0, f"xdotool {' '.join(args)}", "done", out.stderr.strip())

    def click(self, x, y):
        # Weston's X11 backend moves its pointer by the X pointer's steps and takes its place
        # only where the X pointer comes into its window: out below, then in.
        self.xdotool("mousemove", str(x), str(OUTPUT[1] + 30))
        self.xdotool("mousemove", str(x), str(y))
        self.xdotool("click", "1")

    def end(self):
        self.weston.kill()
        self.weston.wait(5)


def _shown(desktop, kw, what):
    frame = until(lambda: desktop.window() if kw.alive() else "ended", WAIT, step=0.05)
    expect(frame and frame != "ended", what, "the window on weston's screen",
           f"nothing; stderr: {kw.log.tail(6)}")
    expect(frame[2] > CLIENT[0] and frame[3] > CLIENT[1], f"{what}: its size",
           f"the client area {CLIENT} and a frame", frame)
    return frame


def _gone(desktop, what):
    expect(until(lambda: desktop.window() is None, WAIT, step=0.05), what,
           "only the background on weston's screen", desktop.window())


def _requested(kw, request, since):
    """Whether the program asked the compositor for this since the mark (WAYLAND_DEBUG)."""
    pattern = re.compile(rf"-> xdg_toplevel@\d+\.{request}\(")
    return any(pattern.search(line) for line in kw.log.lines(since))


def _click_button(desktop, kw, frame, which, request):
    """Clicks a title bar button until the program has asked for what it does: the first
    press after the pointer comes into weston may go nowhere."""
    buttons = desktop.title_buttons(frame)
    expect(len(buttons) == 3, "the title bar's three buttons in the picture",
           "minimise, maximise, close", f"{buttons} in the frame {frame}")
    x, y = buttons[which]
    for _ in range(3):
        mark = kw.log.mark()
        desktop.click(x, y)
        if kw.log.wait(lambda log: _requested(kw, request, mark) or not kw.alive(), 3.0):
            return mark
    expect(False, f"a click on the title bar at {x},{y} reaches the program",
           f"an xdg_toplevel {request} request", kw.log.tail(4))
    return None


def _started(desktop, m, name, args=(), env=None):
    folder = m.folder(name, companion=False)
    kw = m.start(folder, args=args, env=env or desktop.program_env(WAYLAND_DEBUG="client"))
    got = kw.log.wait_cards(1, timeout=WAIT)
    expect(got == [0], "the start-up's port write on Wayland", [0], got or kw.log.tail())
    return folder, kw


def _channel_button(desktop, frame, index):
    left, top = desktop.client_origin(frame)
    t = e2e.TWIPS_PER_PIXEL
    return left + (120 + 615 // 2) // t, top + (120 + 600 * index + 615 // 2) // t


def _sni_menu_item(host, label):
    for line in reversed(host.lines()):
        if line.startswith("menu "):
            _, sender, path, entries = line.split(" ", 3)
            for ident, text, _ in json.loads(entries):
                if text == label:
                    return sender, path, ident
    return None


def story_maximise(m, ctx):
    """The maximise button of Qt's title bar: weston takes the window to the whole screen, and
    ended the connection of a window that kept its fixed size at its next drawing."""
    desktop = Desktop(m, "maximise")
    folder, kw = _started(desktop, m, "maximise")
    before = _shown(desktop, kw, "the window is shown (no tray)")
    for round_ in (1, 2):
        mark = _click_button(desktop, kw, before, 1, "set_maximized")
        kw.log.wait(lambda log: _requested(kw, "unset_maximized", mark) or not kw.alive(), WAIT)
        back = until(lambda: not kw.alive() or desktop.window() == before, WAIT, step=0.05)
        lines = kw.log.lines(mark)
        expect(kw.alive(), f"maximise ({round_}): kanalwerk keeps running", "running",
               [ln for ln in lines if "error" in ln][-3:] or kw.log.tail(3))
        expect(not [ln for ln in lines if PROTOCOL_ERROR in ln],
               f"maximise ({round_}): no protocol error", "none",
               [ln for ln in lines if "error" in ln])
        expect(back, f"maximise ({round_}): the window as it was, in size and place", before,
               desktop.window())
        # The window in use again: what it draws now is its answer to the compositor's state.
        mark = kw.log.mark()
        byte = 1 if round_ == 1 else 0
        desktop.click(*_channel_button(desktop, before, 0))
        got = kw.log.wait_cards(1, since=mark, timeout=WAIT)
        expect(got == [byte] and kw.alive(),
               f"maximise ({round_}): a click on button 1 afterwards switches channel 1",
               e2e.card_line(byte), [ln for ln in kw.log.lines(mark) if "error" in ln][-3:] or
               got)
    os.kill(kw.pid, signal.SIGTERM)
    expect(kw.wait_exit(WAIT) == 0, "SIGTERM ends it through its shutdown", "exit code 0",
           kw.log.tail(3))
    desktop.end()


def story_minimise_and_back(m, ctx):
    """Weston takes a minimised window away and has nothing that gives it back; "Öffnen" in the
    tray menu and the icon's activation must show it again."""
    desktop = Desktop(m, "minimise")
    host = m.start_sni_host(menu=True)
    try:
        folder, kw = _started(desktop, m, "minimise")
        expect(host.wait(lambda lg: _sni_menu_item(host, "Öffnen") is not None, WAIT),
               "the host holds the item's menu with \"Öffnen\"", "a 'menu ...' line",
               host.lines())
        sender, path, open_id = _sni_menu_item(host, "Öffnen")
        _gone(desktop, "with a tray the window is hidden after the start")

        def open_from_menu():
            m.bus_call(sender, path, "com.canonical.dbusmenu.AboutToShow", "0",
                       address=m.session_bus)
            out = m.bus_call(sender, path, "com.canonical.dbusmenu.Event", str(open_id),
                             "clicked", "<0>", "0", address=m.session_bus)
            expect(not out.startswith("error"), "the host chooses \"Öffnen\"", "()", out)

        def activate_icon():
            out = m.bus_call(sender, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate",
                             "0", "0", address=m.session_bus)
            expect(not out.startswith("error"), "the host activates the icon", "()", out)

        open_from_menu()
        frame = _shown(desktop, kw, "\"Öffnen\" shows the window")
        for how, bring_back in (("\"Öffnen\"", open_from_menu), ("the icon", activate_icon)):
            _click_button(desktop, kw, frame, 0, "set_minimized")
            _gone(desktop, f"minimised (to come back by {how}): the window goes")
            bring_back()
            frame = _shown(desktop, kw, f"after minimising, {how} shows the window again")
            expect(kw.alive(), f"{how}: kanalwerk runs", "running", kw.log.tail(3))
        os.kill(kw.pid, signal.SIGTERM)
        expect(kw.wait_exit(WAIT) == 0, "SIGTERM ends it through its shutdown", "exit code 0",
               kw.log.tail(3))
    finally:
        m.kill_sni_host()
        desktop.end()


def story_watcher_qt_refuses(m, ctx):
    """A StatusNotifier watcher whose introspection leaves out its properties: Qt takes it for no
    tray, and without X11 there is no other. The window stays shown, and standard error holds
    nothing of a tray Qt looked for in vain."""
    desktop = Desktop(m, "refused")
    m.start_sni_host(unlisted=True)
    try:
        folder, kw = _started(desktop, m, "refused", env=desktop.program_env())
        _shown(desktop, kw, "the window stays shown: there is no tray to reach it from")
        kw.log.quiet(QUIET)
        said = [ln for ln in kw.log.lines() if "qt." in ln or "No such signal" in ln]
        expect(not said, "nothing of Qt's tray on standard error", "no such line", said)
        os.kill(kw.pid, signal.SIGTERM)
        expect(kw.wait_exit(WAIT) == 0, "SIGTERM ends it through its shutdown", "exit code 0",
               kw.log.tail(3))
    finally:
        m.kill_sni_host()
        desktop.end()


def story_typed_name_compositor_ends(m, ctx):
    """A name typed into the window, then weston goes: the shutdown saves it."""
    desktop = Desktop(m, "typed")
    folder, kw = _started(desktop, m, "typed", env=desktop.program_env())
    frame = _shown(desktop, kw, "the window is shown (no tray)")
    left, top = desktop.client_origin(frame)
    t = e2e.TWIPS_PER_PIXEL
    field = (left + (840 + 2655 // 2) // t, top + (165 + 600 * 2 + 285 // 2) // t)
    picture = desktop._picture()
    desktop.click(*field)
    # The click's edit mode shows (the placeholder selected) before the keys go to the field.
    row = slice(field[1] * OUTPUT[0] + field[0] - 60, field[1] * OUTPUT[0] + field[0] + 60)
    expect(until(lambda: (desktop._picture() or picture)[row] != picture[row], WAIT, step=0.05),
           "the click puts the name field into edit mode", "its picture changes", "unchanged")
    desktop.xdotool("type", "--delay", "20", "Pumpe Nord")
    typed = until(lambda: "3 off Pumpe Nord" in _shell(m, folder, "-query")[1], WAIT, step=0.1)
    expect(typed, "the typed name is the channel's (-query)", "3 off Pumpe Nord",
           _shell(m, folder, "-query"))
    mark = kw.log.mark()
    desktop.end()
    code = kw.wait_exit(WAIT)
    lines = kw.log.lines(mark)
    expect(code == 0, "kanalwerk ends with its compositor as after a close", "exit code 0",
           f"{code}: {lines[-4:]}")
    expect(kw.log.cards(mark) == [], "the end leaves the relays as they are", "no port write",
           lines)
    path = os.path.join(folder, "kanalwerk.dat")
    expect(os.path.exists(path), "the settings are saved", "kanalwerk.dat", "no file")
    captions = e2e.read_profile(path).get("captions", {})
    expect(captions.get("chn_2") == "Pumpe Nord", "the typed name in the settings file",
           "Chn_2=Pumpe Nord", captions)


STORIES = [
    ("maximise", story_maximise, None),
    ("minimise-and-back", story_minimise_and_back, None),
    ("watcher-qt-refuses", story_watcher_qt_refuses, None),
    ("typed-name-compositor-ends", story_typed_name_compositor_ends, None),
]
