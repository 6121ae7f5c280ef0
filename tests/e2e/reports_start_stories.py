"""What the user learns at the start of the real kanalwerk, and what the start leaves behind: the
simulated card taken for want of a port and standby without logind, reported once on standard
error and as the icon's message (the program's name as its title, the text without it); no
display, said in one line instead of Qt's abort; and no session bus launched for a program that
was given none."""

import glob
import os
import signal
import subprocess
import threading

import kw_e2e as e2e
from desktop_stories import _icon_centre
from kw_e2e import expect, until

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
QUIET = 0.5

NOT_SWITCHED = "; die Relais werden nicht geschaltet, die Ausgabe wird nur angezeigt."
NO_PORT = "Kein Parallelport an 0378 erreichbar"
NO_LOGIND = ("Kein systemd-logind auf dem Systembus; nach Standby oder Ruhezustand stellt "
             "Ruhewacht die Relais nicht wieder her.")


class Notifications:
    """The desktop notifications Qt sends on the session bus for a StatusNotifier icon's
    messages, as (title, text) pairs: what a panel would show."""

    def __init__(self, m):
        self.m = m
        self.calls = []
        self._lines = []
        self._monitor = subprocess.Popen(
            ["dbus-monitor", "--address", m.session_bus,
             "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=m._tool_env())
        m._children.append(self._monitor)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self._monitor.stdout:
            self._lines.append(raw.decode("utf-8", "replace"))

    def notes(self):
        """Each Notify call as (title, text)."""
        found, call, open_string = [], None, None
        for line in list(self._lines):
            if open_string is not None:
                # A string with a line break goes on over the following lines.
                open_string += line
                if open_string.rstrip("\n").endswith('"'):
                    call.append(open_string.rstrip("\n")[:-1])
                    open_string = None
            elif line.startswith("method call"):
                call = [] if "member=Notify" in line else None
                if call is not None:
                    found.append(call)
            elif call is not None and line.strip().startswith('string "'):
                text = line.strip()[len('string "'):]
                if text.endswith('"'):
                    call.append(text[:-1])
                else:
                    open_string = text + "\n"
        # The string arguments are app name, icon, summary, body, then the hints' keys.
        return [(c[2], c[3]) for c in found if len(c) >= 4]

    def close(self):
        self._monitor.terminate()
        self._monitor.wait(5)


def _no_port_here():
    # A machine with a parallel port could really be switched: no place for these runs.
    if glob.glob("/dev/parport*") or glob.glob("/proc/sys/dev/parport/parport*"):
        raise e2e.Unavailable("this machine has a parallel port")


def _reports(kw):
    return [ln for ln in kw.log.lines() if ln.startswith("Kanalwerk: ")]


def _end(kw, what):
    os.kill(kw.pid, signal.SIGTERM)
    code = kw.wait_exit(WAIT)
    expect(code == 0, f"{what}: kanalwerk ends through its shutdown", "exit code 0",
           "still running" if code is None else f"exit code {code}")


def _sni(m):
    host = m.start_sni_host()
    return host, Notifications(m)


def story_fallbacks_reported_once(m, ctx):
    """Without a port the simulated card is reported once, however often the byte changes, as
    the icon's message too; without logind the same for standby; both at the start come as one
    message. Asked for by KW_SIMULATED_CARD, the simulated card is no news."""
    _no_port_here()
    host, notes = _sni(m)
    try:
        _fallbacks_under_sni(m, notes)
    finally:
        notes.close()
        m.kill_sni_host()

    # Shown in the window, every click changes the byte; the report stays the one of the start.
    kw = m.start(m.folder("fallback-clicks", companion=False), env=m.env(KW_SIMULATED_CARD=None))
    window = m.window_of(kw.pid)
    expect(window is not None, "without a tray the window is shown", "a window", kw.log.tail())
    x, y, _, _ = m.geometry(window)
    for _ in range(3):
        # The middle of channel 1's button, 120 twips from the corner and 615 wide.
        m.click(x + (120 + 615 // 2) // e2e.TWIPS_PER_PIXEL,
                y + (120 + 615 // 2) // e2e.TWIPS_PER_PIXEL)
    got = kw.log.wait_cards(4, timeout=WAIT)
    expect(got == [0, 1, 0, 1], "three clicks reach the card line", [0, 1, 0, 1],
           got or kw.log.tail())
    reports = _reports(kw)
    expect(len(reports) == 1 and reports[0].startswith("Kanalwerk: " + NO_PORT),
           "the clicks report nothing new", "one report", kw.log.lines())
    _end(kw, "clicks")



def _fallbacks_under_sni(m, notes):
    cases = (
        # name, environment changes, reports expected on stderr
        ("no port", {"KW_SIMULATED_CARD": None}, [NO_PORT]),
        ("no logind", {"DBUS_SYSTEM_BUS_ADDRESS": m.session_bus}, [NO_LOGIND]),
        ("neither", {"KW_SIMULATED_CARD": None, "DBUS_SYSTEM_BUS_ADDRESS": m.session_bus},
         [NO_LOGIND, NO_PORT]),
        ("forced simulation", {}, []),
    )
    for name, changes, want in cases:
        before = len(notes.notes())
        kw = m.start(m.folder("fallback-" + name.replace(" ", "-"), companion=False),
                     env=m.env(**changes))
        got = kw.log.wait_cards(1, timeout=WAIT)
        expect(got == [0], f"{name}: the start-up's write on the card line", [0],
               got or kw.log.tail())
        if want:
            until(lambda: len(_reports(kw)) >= len(want) and len(notes.notes()) > before, WAIT)
        kw.log.quiet(QUIET)
        reports = _reports(kw)
        expect(len(reports) == len(want) and
               all(r.startswith("Kanalwerk: " + w) for r, w in zip(reports, want)),
               f"{name}: one report per fallback on stderr", want, kw.log.lines())
        if NO_PORT in want:
            expect(reports[-1].endswith(NOT_SWITCHED), f"{name}: the card report says what it "
                   "means", NOT_SWITCHED, reports[-1])
        ways = [ln for ln in kw.log.lines() if ln.startswith(("port: ", "power: "))]
        expect(any(ln.startswith("port: simulated card for 0378 (") for ln in ways),
               f"{name}: the port's line for scripts stays", "port: simulated card ...", ways)
        expect(("DBUS_SYSTEM_BUS_ADDRESS" in changes) ==
               any(ln.endswith(": running without standby handling") for ln in ways),
               f"{name}: the power line for scripts stays where logind is missing",
               "power: ...: running without standby handling", ways)
        shown = notes.notes()[before:]
        texts = [r[len("Kanalwerk: "):] for r in reports]
        expect(shown == ([("Kanalwerk", "\n".join(texts))] if want else []),
               f"{name}: the icon's message: the program as title, the reports as text",
               [("Kanalwerk", "\n".join(texts))] if want else [], shown)
        _end(kw, name)


def story_tray_message_at_start(m, ctx):
    """Under an XEmbed notification area (trayer) the start's report pops up at the icon."""
    _no_port_here()
    m.start_tray_host()
    kw = m.start(m.folder("fallback-xembed", companion=False), env=m.env(KW_SIMULATED_CARD=None))
    # Docked first: before that, the icon's own window is one of the program's pop-ups too.
    _icon_centre(m)
    balloon = until(m.popups, WAIT)
    expect(len(balloon) == 1, "the card report shows as the icon's message",
           "one message window", balloon)
    expect(len(_reports(kw)) == 1, "and once on stderr", "one report", kw.log.lines())
    _end(kw, "xembed")
    m.stop_tray_host()


def _free_display():
    for n in range(99, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    raise e2e.Unavailable("no free X display number")


def story_no_display(m, ctx):
    """Without a display the program says so in one line and ends with 1, before Qt could abort;
    a platform without a display (offscreen) is not its business."""
    folder = m.folder("nodisplay", companion=False)
    nowhere = _free_display()
    cases = (
        ("nothing set", {"DISPLAY": None, "WAYLAND_DISPLAY": None},
         "keine Anzeige: weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt"),
        ("an X display nobody serves", {"DISPLAY": nowhere},
         f"die X-Anzeige {nowhere} lässt sich nicht öffnen"),
        ("xcb asked for, no server", {"DISPLAY": nowhere, "QT_QPA_PLATFORM": "xcb"},
         f"die X-Anzeige {nowhere} lässt sich nicht öffnen"),
        ("a Wayland socket that is not there", {"DISPLAY": None, "WAYLAND_DISPLAY": "kw-none"},
         "kein Wayland-Compositor an " + os.path.join(m.root, "run", "kw-none")),
        ("both broken", {"DISPLAY": nowhere, "WAYLAND_DISPLAY": "kw-none"},
         f"die X-Anzeige {nowhere} lässt sich nicht öffnen"),
    )
    for name, changes, said in cases:
        env = m.env(**{"QT_QPA_PLATFORM": None, **changes})
        out = subprocess.run([os.path.join(folder, "kanalwerk")], env=env, cwd=m.root,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        err = out.stderr.decode("utf-8", "replace").splitlines()
        expect(out.returncode == 1, f"{name}: exit code", 1, (out.returncode, err))
        expect(len(err) == 1 and err[0].startswith("kanalwerk: ") and said in err[0],
               f"{name}: one line on stderr", said, err)
        expect(not os.path.exists(os.path.join(folder, "kanalwerk.dat")),
               f"{name}: nothing saved", "no settings file", os.listdir(folder))
    # With X working and Wayland broken the program starts on X, and so does its restart.
    kw = m.start(folder, env=m.env(QT_QPA_PLATFORM=None, WAYLAND_DISPLAY="kw-none"))
    expect(m.window_of(kw.pid) is not None, "one broken display of two: the other one serves",
           "a window on X", kw.log.tail())
    _end(kw, "X with a broken Wayland")
    kw = m.start(folder, env=m.env(QT_QPA_PLATFORM="offscreen", DISPLAY=None))
    got = kw.log.wait_cards(1, timeout=WAIT)
    expect(got == [0], "offscreen needs no display: the program runs", [0], got or kw.log.tail())
    _end(kw, "offscreen")


def _environ(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e)
    except OSError:
        return None


def _bus_daemons_of(m):
    """dbus-daemons launched on this machine's display (the machinery's own have none)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                if f.read().strip() != "dbus-daemon":
                    continue
        except OSError:
            continue
        env = _environ(entry) or {}
        if env.get(b"DISPLAY") == m.display.encode() or \
                env.get(b"HOME") == os.path.join(m.root, "home").encode():
            found.append(int(entry))
    return [p for p in found if p not in m._daemons]


def story_no_session_bus_launched(m, ctx):
    """Given a display and no session bus, the program leaves no bus daemon behind, across a
    standby too; the companion and the restarted program get the environment it was given."""
    if not os.path.exists("/usr/bin/dbus-launch"):
        raise e2e.Unavailable("dbus-x11 is not installed: nothing would autolaunch a bus")
    folder = m.folder("nobus")
    env = m.env(DBUS_SESSION_BUS_ADDRESS=None)
    kw = m.start(folder, args=["-state:5"], env=env)
    got = kw.log.wait_cards(len(e2e.startup_writes(5)), timeout=WAIT)
    expect(got == e2e.startup_writes(5), "the start-up's writes", e2e.startup_writes(5),
           got or kw.log.tail())
    expect(m.window_of(kw.pid) is not None, "the window is there", "a window", kw.log.tail())
    kw.log.quiet(QUIET)
    mark = kw.log.mark()
    expect(len(until(m.sleep_delay_locks, WAIT)) == 1, "kanalwerk holds its delay lock",
           "one lock", m.inhibitors())
    m.prepare_for_sleep(True)
    companion = m.find(os.path.join(folder, "ruhewacht"), kw.log, folder)
    expect(companion is not None, "ruhewacht starts at PrepareForSleep(true)", "a ruhewacht",
           kw.log.lines(mark))
    seen = _environ(companion.pid) or {}
    expect(b"DBUS_SESSION_BUS_ADDRESS" not in seen and seen.get(b"DISPLAY") == m.display.encode(),
           "ruhewacht gets the environment kanalwerk was given", "no session bus, the display",
           {k: v for k, v in seen.items() if k.startswith((b"DBUS", b"DISPLAY"))})
    expect(kw.wait_exit(WAIT) is not None or not kw.alive(), "kanalwerk ends after the handoff",
           "ended", "running")
    expect(m.subscribed(companion.pid, WAIT), "ruhewacht listens",
           "a match rule", kw.log.lines(mark))
    m.prepare_for_sleep(False)
    back = m.find(os.path.join(folder, "kanalwerk"), kw.log, folder, exclude=[kw.pid])
    expect(back is not None, "kanalwerk is back after the resume", "a new kanalwerk",
           kw.log.lines(mark))
    got = kw.log.wait_cards(len(e2e.startup_writes(5)), since=mark, timeout=WAIT)
    expect(got == e2e.startup_writes(5), "the restarted kanalwerk sets the relays again",
           e2e.startup_writes(5), kw.log.lines(mark))
    expect(m.window_of(back.pid) is not None, "its window is there", "a window",
           kw.log.lines(mark))
    os.kill(back.pid, signal.SIGTERM)
    expect(until(lambda: not back.alive(), WAIT), "the restarted kanalwerk ends", "ended",
           "running")
    left = until(lambda: _bus_daemons_of(m), QUIET) or _bus_daemons_of(m)
    expect(left == [], "no session bus daemon is left on the display", [], left)


STORIES = [
    ("fallbacks-reported-once", story_fallbacks_reported_once, None),
    ("tray-message-at-start", story_tray_message_at_start, None),
    ("no-display", story_no_display, None),
    ("no-session-bus-launched", story_no_session_bus_launched, None),
]
