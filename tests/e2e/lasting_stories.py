"""What lasts, as a user sees it: while no standby reaches Kanalwerk (logind gone from the system
bus) its icon keeps the mark, its tip says so and the title of the shown window too, until logind
is back; the tip names the channels that are on. And a system bus that restarts under the
running program is reached again, so that the next standby is handed over as before. The tip and
the icon are read from a StatusNotifier host (sni_watcher.py), the title from the X server."""

import os
import re
import signal
import subprocess

import desktop_stories as desk
import kw_e2e as e2e
import window_feel_stories as feel
from kw_e2e import Unavailable, expect, until
from mqtt_stories import MESSAGE_SHOWN, _red_pixels, _sni_get

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
NO_STANDBY = "Relais nach Standby nicht wiederhergestellt"


def _title(m, window):
    found = re.search(r'= "(.*)"', m.xprop("-id", window, "_NET_WM_NAME"))
    return found.group(1) if found else None


def _sni_start(m, name, env=None):
    m.stop_tray_host()
    if getattr(m, "_sni_host", None) and m._sni_host.poll() is None:
        m.kill_sni_host()
    host = m.start_sni_host()
    kw = m.start(m.folder(name), args=["NOHIDE"], env=env)
    expect(kw.log.wait(lambda log: log.cards(), WAIT), "kanalwerk starts", "a card line",
           kw.log.tail())
    expect(until(lambda: any(ln.startswith("item ") for ln in host.lines()), WAIT),
           "kanalwerk's icon registers with the StatusNotifier host", "an item line",
           host.lines())
    window = m.window_of(kw.pid)
    expect(window is not None, "NOHIDE keeps the window shown", "a window", kw.log.tail())
    return kw, host, window


def _tip_holds(m, host, wanted, present=True, timeout=WAIT):
    tip = until(lambda: (lambda t: t if (wanted in t) == present else None)(
        _sni_get(m, host, "ToolTip")), timeout)
    return tip or _sni_get(m, host, "ToolTip")


def _switch(m, args):
    other = m.start(m.folder(f"switch{len(m.logs)}"), args=args)
    expect(other.wait_exit(WAIT) == 0, f"{args} is handed over", "exit 0", other.log.lines())


def story_standby_mark_follows_logind(m, ctx):
    """logind leaves and comes back while the program runs: the mark, the tip's line and the
    title's word for exactly that long; the channels that are on in the tip throughout."""
    kw, host, window = _sni_start(m, "logind")
    expect(until(lambda: _title(m, window) == "Kanalwerk", WAIT), "the title with logind there",
           "Kanalwerk", _title(m, window))
    _switch(m, ["-on:3,5"])
    tip = _tip_holds(m, host, "An: Kanal 3, Kanal 5")
    expect("An: Kanal 3, Kanal 5" in tip and NO_STANDBY not in tip,
           "the tip names the channels that are on", "An: Kanal 3, Kanal 5", tip)
    expect(_red_pixels(_sni_get(m, host, "IconPixmap")) == 0, "no mark while all is well",
           "no red pixels", "a mark")

    m.stop_logind()
    tip = _tip_holds(m, host, NO_STANDBY)
    expect(NO_STANDBY in tip and "An: Kanal 3, Kanal 5" in tip,
           "without logind the tip says that a standby brings nothing back", NO_STANDBY, tip)
    expect(until(lambda: _red_pixels(_sni_get(m, host, "IconPixmap")) > 0, WAIT),
           "the icon carries the mark", "red pixels", "none")
    expect(until(lambda: _title(m, window) == "Kanalwerk ohne Ruhewacht", WAIT),
           "the shown window's title says it", "Kanalwerk ohne Ruhewacht", _title(m, window))
    _switch(m, ["-off:3"])
    tip = _tip_holds(m, host, "Kanal 3", present=False)
    expect("Kanal 3" not in tip and NO_STANDBY in tip, "the mark lasts while channels change",
           "An: Kanal 5 and the notice", tip)

    m.start_logind()
    tip = _tip_holds(m, host, NO_STANDBY, present=False)
    expect(NO_STANDBY not in tip, "logind back: the tip's notice goes", "no notice", tip)
    expect(until(lambda: _red_pixels(_sni_get(m, host, "IconPixmap")) == 0, WAIT),
           "logind back: the mark goes", "no red pixels", "a mark")
    expect(until(lambda: _title(m, window) == "Kanalwerk", WAIT), "logind back: the title too",
           "Kanalwerk", _title(m, window))
    expect(len(until(m.sleep_delay_locks, WAIT)) == 1, "and the delay lock is taken again",
           "one delay lock", m.inhibitors())
    expect(kw.alive(), "kanalwerk ran on throughout", "running", kw.log.tail())


def story_no_logind_at_start(m, ctx):
    """No logind from the start: the report comes once, the mark stays after it."""
    m.stop_logind()
    try:
        kw, host, window = _sni_start(m, "nologind")
        tip = _tip_holds(m, host, NO_STANDBY, timeout=MESSAGE_SHOWN + WAIT)
        expect(NO_STANDBY in tip, "the tip keeps the notice after the start's report",
               NO_STANDBY, tip)
        expect(_red_pixels(_sni_get(m, host, "IconPixmap")) > 0, "the icon carries the mark",
               "red pixels", "none")
        expect(until(lambda: _title(m, window) == "Kanalwerk ohne Ruhewacht", WAIT),
               "the title says it", "Kanalwerk ohne Ruhewacht", _title(m, window))
    finally:
        m.end_programs()
        m.start_logind()


def _red(pixels):
    """Pixels of the mark's red in a picture of the icon."""
    return sum(1 for row in pixels or [] for r, g, b in row if r > 0xb0 and g < 0x50 and b < 0x50)


def _icon_red(m):
    icon = m.tray_icon()
    if not icon:
        return None
    return _red(m.screenshot(icon["id"], os.path.join(m.root, "logs", "icon.png")))


def story_trayer_mark_follows_logind(m, ctx):
    """In trayer's XEmbed area the icon carries the mark while logind is gone, the shown
    window's title says it, and both end when logind is back."""
    if getattr(m, "_sni_host", None) and m._sni_host.poll() is None:
        m.kill_sni_host()
    m.start_tray_host()
    kw = m.start(m.folder("trayer"), args=["NOHIDE"])
    expect(kw.log.wait(lambda log: log.cards(), WAIT), "kanalwerk starts", "a card line",
           kw.log.tail())
    desk._icon_centre(m)
    window = m.window_of(kw.pid)
    expect(window is not None, "NOHIDE keeps the window shown", "a window", kw.log.tail())
    expect(until(lambda: _icon_red(m) == 0, WAIT), "no mark while all is well", 0, _icon_red(m))
    m.stop_logind()
    expect(until(lambda: (_icon_red(m) or 0) > 10, WAIT), "without logind the icon has its mark",
           "red pixels", _icon_red(m))
    expect(until(lambda: _title(m, window) == "Kanalwerk ohne Ruhewacht", WAIT),
           "and the title says it", "Kanalwerk ohne Ruhewacht", _title(m, window))
    m.start_logind()
    expect(until(lambda: _icon_red(m) == 0, WAIT), "logind back: the mark goes", 0, _icon_red(m))
    expect(until(lambda: _title(m, window) == "Kanalwerk", WAIT), "and the title's word",
           "Kanalwerk", _title(m, window))


def story_xfce_panel_mark(m, ctx):
    """Under xfwm4 with xfce4-panel's StatusNotifier tray, logind missing from the start: the
    panel's item keeps the mark and the notice in its tip, the window its word."""
    if getattr(m, "_sni_host", None) and m._sni_host.poll() is None:
        m.kill_sni_host()
    m.stop_tray_host()
    m.stop_logind()
    try:
        feel._xfce_desktop(m)
        kw = m.start(m.folder("xfce"), args=["NOHIDE"])
        expect(kw.log.wait(lambda log: log.cards(), WAIT), "kanalwerk starts", "a card line",
               kw.log.tail())

        def item():
            found = re.findall(r"'([^']+)'", feel._registered_items(m))
            return found[-1] if found else None
        service = until(item, WAIT)
        expect(service is not None, "kanalwerk's item is in xfce4-panel's tray", "an item",
               feel._registered_items(m))
        tip = until(lambda: (lambda t: t if t and NO_STANDBY in t else None)(
            m.sni_item(service, "ToolTip")), MESSAGE_SHOWN + WAIT) or m.sni_item(service,
                                                                               "ToolTip")
        expect(NO_STANDBY in (tip or ""), "the panel's item keeps the notice in its tip",
               NO_STANDBY, tip)
        expect(_red_pixels(m.sni_item(service, "IconPixmap") or "") > 0,
               "and the mark on its icon", "red pixels", "none")
        window = m.window_of(kw.pid)
        expect(window is not None and until(lambda: _title(m, window) ==
                                            "Kanalwerk ohne Ruhewacht", WAIT),
               "the window's title says it", "Kanalwerk ohne Ruhewacht",
               window and _title(m, window))
    finally:
        m.end_programs()
        m.start_logind()


# --- A system bus of the story's own, at a path, so that it can be restarted at the same address.


def _bus_at(m, path):
    if os.path.exists(path):
        os.unlink(path)
    out = subprocess.run(["dbus-daemon", "--session", f"--address=unix:path={path}",
                          "--print-pid=1", "--fork"], capture_output=True, text=True, timeout=10,
                         env=m._tool_env())
    if out.returncode != 0 or not out.stdout.strip():
        raise Unavailable(f"dbus-daemon did not start at {path}: {out.stderr.strip()}")
    pid = int(out.stdout.split()[0])
    m._daemons.append(pid)
    return pid


def _logind_at(m, address):
    env = dict(m._tool_env(), DBUS_SYSTEM_BUS_ADDRESS=address)
    with open(os.path.join(m.root, "logs", "own-logind.log"), "ab") as err:
        mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system", "--template",
                                 "logind"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err, env=env)
    m._children.append(mock)
    expect(until(lambda: "true" in m.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus.NameHasOwner",
                                              "org.freedesktop.login1", address=address), 15,
                 step=0.02), "the story's logind comes up", "owned", "not owned")
    return mock


def _locks_at(m, address):
    return m.bus_call("org.freedesktop.login1", "/org/freedesktop/login1",
                      "org.freedesktop.login1.Manager.ListInhibitors", address=address)


def story_system_bus_restart(m, ctx):
    """The system bus restarted with logind while Kanalwerk runs: it says it once, reaches the
    bus again, takes its lock anew, and the next standby hands over to Ruhewacht as ever."""
    path = os.path.join(m.root, "system_bus_socket")
    address = f"unix:path={path}"
    daemon = _bus_at(m, path)
    mock = _logind_at(m, address)
    folder = m.folder("busrestart")
    kw = m.start(folder, args=["NOHIDE"], env=m.env(DBUS_SYSTEM_BUS_ADDRESS=address))
    expect(until(lambda: "'Kanalwerk'" in _locks_at(m, address), WAIT),
           "kanalwerk holds its delay lock on the story's bus", "a lock of Kanalwerk",
           _locks_at(m, address))
    mark = kw.log.mark()
    mock.terminate()
    mock.wait(5)
    os.kill(daemon, signal.SIGTERM)
    expect(kw.log.wait(lambda log: "power: the system bus went away: connecting again" in
                       log.lines(mark), WAIT), "kanalwerk notices the bus has gone",
           "power: the system bus went away ...", kw.log.lines(mark))
    _bus_at(m, path)
    _logind_at(m, address)
    expect(kw.log.wait(lambda log: "power: on the system bus again" in log.lines(mark), WAIT),
           "kanalwerk reaches the restarted bus", "power: on the system bus again",
           kw.log.lines(mark))
    expect(until(lambda: "'Kanalwerk'" in _locks_at(m, address), WAIT),
           "and takes its delay lock from the new logind", "a lock of Kanalwerk",
           _locks_at(m, address))
    out = m.bus_call("org.freedesktop.login1", "/org/freedesktop/login1",
                     "org.freedesktop.DBus.Mock.EmitSignal", "org.freedesktop.login1.Manager",
                     "PrepareForSleep", "b", "[<true>]", address=address)
    expect(not out.startswith("error"), "the new logind announces a suspend", "()", out)
    companion = m.find(os.path.join(folder, "ruhewacht"), kw.log, folder)
    expect(companion is not None, "the standby is handed over to ruhewacht", "a ruhewacht",
           kw.log.lines(mark))
    expect(kw.wait_exit(WAIT) == 0, "kanalwerk ends through its shutdown for the standby", 0,
           kw.log.lines(mark))


STORIES = [
    ("standby-mark-follows-logind", story_standby_mark_follows_logind, None),
    ("no-logind-at-start", story_no_logind_at_start, None),
    ("system-bus-restart", story_system_bus_restart, None),
    ("trayer-mark-follows-logind", story_trayer_mark_follows_logind, None),
    # Last: it leaves xfwm4 in openbox's place.
    ("xfce-panel-mark", story_xfce_panel_mark, None),
]
