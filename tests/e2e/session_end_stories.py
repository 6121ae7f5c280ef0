"""Runs of the real kanalwerk whose session ends without anybody closing it: the X server killed
under it, the pipe its lines go to closed by the reader, a session manager ending the session.
Each time the settings must be saved as a close saves them, and nothing else may happen."""

import contextlib
import os
import select
import signal
import subprocess
import threading
import time

import kw_e2e as e2e
from kw_e2e import card_line, expect, startup_writes, until

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
QUIET = 0.25


@contextlib.contextmanager
def own_display(m):
    """An X server (with openbox) of the story's own, which it may kill: the machine's helpers
    point at it while the block runs. Yields the X server's process."""
    saved = m.display
    xvfb, display = e2e.start_xvfb(os.path.join(m.root, "logs", "own-xvfb.log"),
                                   m._tool_env())
    wm = None
    try:
        if not display:
            raise e2e.Unavailable("a second Xvfb did not start")
        m.display = display
        with open(os.path.join(m.root, "logs", "own-openbox.log"), "ab") as err:
            wm = subprocess.Popen(["openbox", "--sm-disable"], stdin=subprocess.DEVNULL,
                                  stdout=err, stderr=err, env=m._tool_env())
        if not until(lambda: "window id" in m.xprop("-root", "_NET_SUPPORTING_WM_CHECK"), 10,
                     step=0.02):
            raise e2e.Unavailable("openbox did not take the second display")
        yield xvfb
    finally:
        m.display = saved
        for p in (wm, xvfb):
            if p and p.poll() is None:
                p.kill()
            if p:
                p.wait(5)


def name_field_centre(m, window, index):
    x, y, _, _ = m.geometry(window)
    return (x + (840 + 2655 // 2) // e2e.TWIPS_PER_PIXEL,
            y + (165 + 600 * index + 285 // 2) // e2e.TWIPS_PER_PIXEL)


def button_centre(m, window, index):
    x, y, _, _ = m.geometry(window)
    return (x + (120 + 615 // 2) // e2e.TWIPS_PER_PIXEL,
            y + (120 + 600 * index + 615 // 2) // e2e.TWIPS_PER_PIXEL)


def set_default_centre(m, window):
    x, y, _, _ = m.geometry(window)
    return (x + (120 + 3375 // 2) // e2e.TWIPS_PER_PIXEL,
            y + (5520 + 255 // 2) // e2e.TWIPS_PER_PIXEL)


def shown(m, kw):
    """The visible main window, once the manager has framed and placed it. The docked tray icon
    has the same name: the main window is the big one."""
    def find():
        found = m.xdotool("search", "--onlyvisible", "--pid", str(kw.pid), "--name", "^Kanalwerk$")
        for w in (hex(int(v)) for v in (found or "").split()):
            geometry = m.geometry(w)
            if geometry and geometry[2] > 100:
                return w
        return None
    window = until(find, WAIT, step=0.02)
    expect(window is not None, "kanalwerk's window appears", "a visible window named Kanalwerk",
           "none")
    seen = []

    def still():
        seen.append(m.geometry(window))
        return len(seen) >= 3 and seen[-1] is not None and seen[-1] == seen[-2] == seen[-3]
    expect(until(still, WAIT, step=0.05), "the window stays in its place", "a fixed geometry",
           seen[-3:])
    return window


def type_name(m, window, index, text):
    """As a user does it: a click into the field (which selects the placeholder), then the keys."""
    m.click(*name_field_centre(m, window, index))
    time.sleep(0.2)  # the click's focus first, then the keys
    expect(m.xdotool("type", "--delay", "20", text) is not None, f"xdotool types {text!r}",
           "typed", "xdotool failed")


def settings(folder):
    path = os.path.join(folder, "kanalwerk.dat")
    expect(os.path.exists(path), "the settings file in the program folder", path, "no such file")
    return e2e.read_profile(path)


def expect_names(profile, names, what):
    want = {f"chn_{i}": names.get(i, e2e.PLACEHOLDER) for i in range(8)}
    got = {k: profile.get("captions", {}).get(k) for k in want}
    expect(got == want, what, want, got)
    for section in ("blinker_1", "blinker_2"):
        expect(profile.get(section, {}).get("speed") == "1000", f"{what}: [{section}] Speed",
               "1000", profile.get(section))
    expect(profile.get("general", {}).get("port") == "378", f"{what}: [General] Port", "378",
           profile.get("general"))


def ended_how(code):
    if code is None:
        return "still running"
    return f"killed by signal {-code}" if code < 0 else f"exit code {code}"


# --- The X server killed ---------------------------------------------------------------------


def x_server_killed(m, name, tray, quiet_qt=False):
    folder = m.folder(name, companion=False)
    with own_display(m) as xvfb:
        if tray:
            m.start_tray_host()  # the icon's removal then meets the dead connection too
        # Warnings switched off, Qt's word on the lost connection never comes: its exit() is
        # then the only sign.
        env = m.env(QT_LOGGING_RULES="*.warning=false") if quiet_qt else None
        kw = m.start(folder, args=["NOHIDE"] if tray else [], env=env)
        got = kw.log.wait_cards(1, timeout=WAIT)
        expect(got == [0], "the start-up's port write", [0], got or kw.log.tail())
        window = shown(m, kw)
        type_name(m, window, 2, "Pumpe Nord")
        # A click after the keys: once its line is there, every key before it was handled.
        mark = kw.log.mark()
        m.click(*button_centre(m, window, 0))
        got = kw.log.wait_cards(1, since=mark, timeout=WAIT)
        expect(got == [1], "a click on button 1 after the typing", [card_line(1)], got)
        mark = kw.log.mark()
        if tray:
            expect(until(m.tray_icon, WAIT, step=0.05) is not None,
                   "the icon is docked in the notification area",
                   "a kanalwerk window in trayer's panel", "none")
        xvfb.kill()
        xvfb.wait(5)
        m.stop_tray_host()
    code = kw.wait_exit(WAIT)
    expect(code is not None, "kanalwerk ends with its display", "ended", "still running")
    lines = kw.log.lines(mark)
    expect(kw.log.cards(mark) == [], "the end leaves the relays as they are", "no port write",
           lines)
    expect(os.path.exists(os.path.join(folder, "kanalwerk.dat")),
           "the settings are saved when the X server goes away", "kanalwerk.dat written",
           f"no file; kanalwerk {ended_how(code)}: {lines[-4:]}")
    expect_names(settings(folder), {2: "Pumpe Nord"}, "the name typed before the X server died")
    expect(code == 0, "kanalwerk ends as after a close", "exit code 0", ended_how(code))
    if not quiet_qt:
        expect(any("X11 connection broke" in ln for ln in lines),
               "Qt's own word on the lost display still reaches standard error",
               "The X11 connection broke ...", lines)
    expect(not [ln for ln in lines if "Segmentation" in ln or "Abort" in ln],
           "nothing crashes on the dead connection", "no crash", lines)


def story_x_server_killed(m, ctx):
    x_server_killed(m, "xkilled", tray=False)


def story_x_server_killed_tray(m, ctx):
    x_server_killed(m, "xkilledtray", tray=True)


def story_x_server_killed_quiet(m, ctx):
    x_server_killed(m, "xkilledquiet", tray=False, quiet_qt=True)


# --- The Wayland compositor killed -----------------------------------------------------------


def story_compositor_killed(m, ctx):
    """On a Wayland desktop Qt draws through the compositor; it going away ends the program
    as the X server's end does. No keys can be typed there from outside: the settings file
    holds what the shutdown rewrites (memberships of 2 that it saves as 0, no port), and a name
    that must come through."""
    folder = m.folder("wayland", companion=False)
    path = os.path.join(folder, "kanalwerk.dat")
    with open(path, "wb") as f:
        f.write(b"[Captions]\r\nChn_1=Kessel\r\n[Blinker_1]\r\n" +
                b"".join(b"Chn_%d=2\r\n" % i for i in range(8)))
    socket = "kw-wayland"
    with open(os.path.join(m.root, "logs", "weston.log"), "ab") as err:
        weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=" + socket,
                                   "--idle-time=0"], stdin=subprocess.DEVNULL, stdout=err,
                                  stderr=err, env=m._tool_env())
    m._children.append(weston)
    expect(until(lambda: os.path.exists(os.path.join(m.root, "run", socket)), 10, step=0.02),
           "weston (headless) listens", os.path.join(m.root, "run", socket), "no socket")
    kw = m.start(folder, env=m.env(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=socket,
                                   DISPLAY=None))
    got = kw.log.wait_cards(1, timeout=WAIT)
    expect(got == [0], "the start-up's port write on Wayland", [0], got or kw.log.tail())
    kw.log.quiet(QUIET)  # the window reaches the compositor
    mark = kw.log.mark()
    weston.kill()
    weston.wait(5)
    code = kw.wait_exit(WAIT)
    lines = kw.log.lines(mark)
    expect(code == 0, "kanalwerk ends with its compositor as after a close", "exit code 0",
           f"{ended_how(code)}: {lines[-4:]}")
    expect(kw.log.cards(mark) == [], "the end leaves the relays as they are", "no port write",
           lines)
    profile = settings(folder)
    expect_names(profile, {1: "Kessel"}, "the settings after the compositor died")
    got = {k: profile.get("blinker_1", {}).get(k) for k in (f"chn_{i}" for i in range(8))}
    expect(set(got.values()) == {"0"}, "the shutdown's memberships", "all 0", got)


# --- The reader of the lines goes away --------------------------------------------------------


def story_stderr_pipe_closed(m, ctx):
    """`kanalwerk 2>&1 | head -n 4`: the reader takes four lines (or what the start-up wrote)
    and closes the pipe; the next line kanalwerk writes meets no reader."""
    folder = m.folder("pipe", companion=False)
    read, write = os.pipe()
    kw_proc = subprocess.Popen([os.path.join(folder, "kanalwerk")], stdin=subprocess.DEVNULL,
                               stdout=write, stderr=write, cwd=m.root, env=m.env())
    os.close(write)
    kw = e2e.Proc(m, kw_proc.pid, None, kw_proc, folder)
    window = shown(m, kw)
    taken = b""
    while taken.count(b"\n") < 4 and select.select([read], [], [], 0.3)[0]:
        chunk = os.read(read, 4096)
        if not chunk:
            break
        taken += chunk
    os.close(read)
    expect(card_line(0).encode() in taken, "the reader saw the start-up's card line",
           card_line(0), taken.decode(errors="replace"))
    # Each click writes a line to the closed pipe.
    for index in (0, 2):
        m.click(*button_centre(m, window, index))
        time.sleep(QUIET)
        expect(kw.alive(), f"kanalwerk keeps running after a click on button {index + 1} with "
               "nobody reading its lines", "running", ended_how(kw.wait_exit(0.5)))
    # What the buttons hold now is what the model switched: the default stores it.
    m.click(*set_default_centre(m, window))
    type_name(m, window, 5, "Licht")
    time.sleep(QUIET)
    expect(kw.alive(), "kanalwerk keeps running while its lines go nowhere", "running",
           ended_how(kw.wait_exit(0.5)))
    os.kill(kw.pid, signal.SIGTERM)
    code = kw.wait_exit(WAIT)
    expect(code == 0, "SIGTERM then ends it through its shutdown", "exit code 0", ended_how(code))
    profile = settings(folder)
    expect(profile.get("general", {}).get("default") == "5",
           "the clicks on 1 and 3 switched, as the stored default shows", "Default=5",
           profile.get("general"))
    expect_names(profile, {5: "Licht"}, "the later shutdown saves")
    # And the next start, read as usual, comes up with what the clicks had switched.
    again = m.start(folder)
    got = again.log.wait_cards(3, timeout=WAIT)
    expect(got == startup_writes(5), "the next start writes the stored default",
           startup_writes(5), got or again.log.tail())


# --- A session manager ends the session ----------------------------------------------------


class SessionManager:
    """tests/e2e/session_manager.cpp, built beside the programs: its lines, and commands to it."""

    def __init__(self, m):
        path = os.environ.get("KW_SESSION_MANAGER") or os.path.join(
            os.path.dirname(m.kanalwerk), "..", "..", "..", "tests", "e2e", "kw_session_manager")
        expect(os.access(path, os.X_OK), "the test's session manager is built",
               "kw_session_manager (KW_SESSION_MANAGER)", path)
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1,
                                     env=m._tool_env())
        m._children.append(self.proc)
        first = self.proc.stdout.readline().split()
        expect(first[:1] == ["address"], "the session manager listens", "address ...", first)
        self.address = first[1]
        self.lines = []
        self._cond = threading.Condition()
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self.proc.stdout:
            with self._cond:
                self.lines.append(line.strip())
                self._cond.notify_all()

    def wait(self, line, since, timeout=WAIT):
        with self._cond:
            self._cond.wait_for(lambda: line in self.lines[since:], timeout)
            return line in self.lines[since:]

    def send(self, command, answer=None):
        since = len(self.lines)
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        expect(self.wait("sent", since), f"the session manager sends {command}", "sent",
               self.lines[since:])
        if answer:
            expect(self.wait(answer, since), f"kanalwerk's answer to {command}", answer,
                   self.lines[since:])


def session_manager_ends(m, name, tray):
    sm = SessionManager(m)
    folder = m.folder(name, companion=False)
    if tray:
        m.start_tray_host()
    kw = m.start(folder, env=m.env(SESSION_MANAGER=sm.address))
    expect(kw.log.wait_cards(1, timeout=WAIT) == [0], "the start-up's port write", [0],
           kw.log.tail())
    expect(sm.wait("registered", 0), "kanalwerk registers with the session manager",
           "registered", sm.lines)
    names = {}
    if not tray:
        window = shown(m, kw)
        type_name(m, window, 3, "Heizung")
        names = {3: "Heizung"}
    # A save the session survives, and a shut-down that is cancelled: nothing ends.
    sm.send("checkpoint", "save-done")
    sm.send("save", "save-done")
    sm.send("cancel")
    kw.log.quiet(QUIET)
    expect(kw.alive(), "kanalwerk runs on after a checkpoint and a cancelled shut-down",
           "running", ended_how(kw.wait_exit(0.5)))
    expect(not os.path.exists(os.path.join(folder, "kanalwerk.dat")),
           "nothing is saved before the end", "no settings file", "kanalwerk.dat")
    if not tray:
        mark = kw.log.mark()
        m.click(*button_centre(m, window, 1))
        got = kw.log.wait_cards(1, since=mark, timeout=WAIT)
        expect(got == [2], "a click after the cancelled shut-down", [card_line(2)], got)
    mark = kw.log.mark()
    sm.send("save", "save-done")
    sm.send("die")
    code = kw.wait_exit(WAIT)
    expect(code == 0, "the session manager's end runs the shutdown", "exit code 0",
           ended_how(code))
    expect(kw.log.cards(mark) == [], "the end leaves the relays as they are", "no port write",
           kw.log.lines(mark))
    expect_names(settings(folder), names, "the settings at the session's end")


def story_session_manager(m, ctx):
    session_manager_ends(m, "smshown", tray=False)


def story_session_manager_tray(m, ctx):
    session_manager_ends(m, "smtray", tray=True)


def story_standby_pipe_closed(m, ctx):
    """The same pipe closed, then a standby: the companion inherits the pipe, and the program
    it brings back too; both must live through their first line."""
    folder = m.folder("pipesleep")
    read, write = os.pipe()
    kw_proc = subprocess.Popen([os.path.join(folder, "kanalwerk"), "-state:5"],
                               stdin=subprocess.DEVNULL, stdout=write, stderr=write, cwd=m.root,
                               env=m.env())
    os.close(write)
    kw = e2e.Proc(m, kw_proc.pid, None, kw_proc, folder)
    shown(m, kw)
    expect(until(m.sleep_delay_locks, WAIT), "kanalwerk holds its delay lock", "a lock",
           m.inhibitors())
    os.close(read)
    m.prepare_for_sleep(True)
    companion = m.find(os.path.join(folder, "ruhewacht"), None, folder)
    expect(companion is not None, "ruhewacht starts at PrepareForSleep(true)", "a ruhewacht",
           "none")
    expect(kw.wait_exit(WAIT) == 0, "kanalwerk ends through the handoff", "exit code 0",
           ended_how(kw.wait_exit(0)))
    expect(until(lambda: not m.sleep_delay_locks(), WAIT), "ruhewacht listens", "no lock left",
           m.inhibitors())
    m.prepare_for_sleep(False)
    back = m.find(os.path.join(folder, "kanalwerk"), None, folder, exclude=[kw.pid])
    expect(back is not None, "kanalwerk is back after the resume", "a new kanalwerk",
           f"none; ruhewacht {ended_how(companion.wait_exit(0))}")
    time.sleep(1.0)
    expect(back.alive(), "the kanalwerk brought back keeps running with nobody reading",
           "running", ended_how(back.wait_exit(0)))


STORIES = [
    ("x-server-killed", story_x_server_killed, None),
    ("x-server-killed-tray", story_x_server_killed_tray, None),
    ("x-server-killed-quiet", story_x_server_killed_quiet, None),
    ("compositor-killed", story_compositor_killed, None),
    ("stderr-pipe-closed", story_stderr_pipe_closed, None),
    ("standby-pipe-closed", story_standby_pipe_closed, None),
    ("session-manager", story_session_manager, None),
    ("session-manager-tray", story_session_manager_tray, None),
]
