"""How the window feels to a desktop user: the title bar's minimise button under Xfce's manager
(xfwm4 with xfce4-panel's tray) as under openbox, the Enter keys on a focused button, the window
active again after the symbol dialog, and a channel with a symbol that looks pressed when it is
on. Clicks and keys go through the X server (xdotool) where a user would make them; what counts
is what the server, the manager and the screen say."""

import os
import re
import subprocess

import desktop_stories as desk
import kw_e2e as e2e
from kw_e2e import Unavailable, card_line, expect, until

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
QUIET = 0.3
TWIPS = e2e.TWIPS_PER_PIXEL

# One panel along the top with nothing but the notification area, so the first start of
# xfce4-panel asks nothing and the icon sits at the panel's left end.
PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


def _place(m, window, left, top, width, height):
    """The centre of a control given in twips, on the screen."""
    x, y, _, _ = m.geometry(window)
    return x + (left + width // 2) // TWIPS, y + (top + height // 2) // TWIPS


def _rect(left, top, width, height):
    """A control's pixels in a picture of the window: (x, y, w, h)."""
    return left // TWIPS, top // TWIPS, width // TWIPS, height // TWIPS


def _active(m):
    found = re.search(r"window id # (0x[0-9a-f]+)", m.xprop("-root", "_NET_ACTIVE_WINDOW"))
    return hex(int(found.group(1), 16)) if found else None


def _becomes_active(m, window, what):
    expect(until(lambda: _active(m) == window, WAIT), what, f"_NET_ACTIVE_WINDOW {window}",
           _active(m))


def _key(m, *keys):
    expect(m.xdotool("key", "--delay", "40", *keys) is not None, f"xdotool types {keys}",
           "the keys", "xdotool failed")


def _one_write(kw, mark, value, what):
    kw.log.wait_cards(1, since=mark, timeout=WAIT)
    kw.log.quiet(QUIET)
    got = [v for _, v in kw.log.cards(mark)]
    expect(got == [value], what, [card_line(value)], [card_line(v) for v in got])


def _all_on(kw, mark, what):
    """"Alle einschalten" from all off: one write per channel, the last with every relay on."""
    want = [(1 << n) - 1 for n in range(1, 9)]
    kw.log.wait_cards(len(want), since=mark, timeout=WAIT)
    kw.log.quiet(QUIET)
    got = [v for _, v in kw.log.cards(mark)]
    expect(got == want, what, [card_line(v) for v in want], [card_line(v) for v in got])


def _no_tray_start(m, name, settings=None):
    m.stop_tray_host()
    folder = m.folder(name)
    if settings:
        with open(os.path.join(folder, "kanalwerk.dat"), "wb") as f:
            f.write(settings.encode("cp1252"))
    kw = m.start(folder)
    window = m.window_of(kw.pid)
    expect(window is not None, "without a notification area the window is shown",
           "a visible window", kw.log.tail())
    kw.window = window
    _becomes_active(m, window, "the shown window is active")
    return kw, window


# --- Xfce: xfwm4 and xfce4-panel in openbox's place -------------------------------------------


def _own_child(m, program):
    return next((p for p in m._children if p.args[0] == program and p.poll() is None), None)


def _end(popen):
    if popen and popen.poll() is None:
        popen.terminate()
        try:
            popen.wait(5)
        except subprocess.TimeoutExpired:
            popen.kill()
            popen.wait(5)


def _xfce_desktop(m):
    """Ends openbox, starts xfwm4 and a panel with its notification area; gives both."""
    _end(_own_child(m, "openbox"))
    until(lambda: "window id" not in m.xprop("-root", "_NET_SUPPORTING_WM_CHECK"), WAIT)
    config = os.path.join(m.root, "home", ".config", "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "xfce4-panel.xml"), "w") as f:
        f.write(PANEL_CONFIG)
    env = dict(m._tool_env(), DBUS_SESSION_BUS_ADDRESS=m.session_bus)
    started = []
    with open(os.path.join(m.root, "logs", "xfce.log"), "ab") as err:
        for cmd in (["xfwm4", "--compositor=off", "--sm-client-disable"],
                    ["xfce4-panel", "--sm-client-disable"]):
            try:
                popen = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=err, stderr=err,
                                         env=env)
            except FileNotFoundError:
                raise Unavailable(f"{cmd[0]} is not installed")
            m._children.append(popen)
            started.append(popen)
            if cmd[0] == "xfwm4":
                def managing():
                    check = re.search(r"window id # (0x[0-9a-f]+)",
                                      m.xprop("-root", "_NET_SUPPORTING_WM_CHECK"))
                    return check and "Xfwm4" in m.xprop("-id", check.group(1), "_NET_WM_NAME")
                if not until(managing, 10, step=0.05):
                    raise Unavailable("xfwm4 did not take the display")
    if not until(lambda: _xfce_tray(m), 15, step=0.05):
        raise Unavailable("xfce4-panel did not show its notification area")
    return started


def _xfce_tray(m):
    """The notification area's plug inside the panel, once the watcher is on the bus."""
    names = m.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.ListNames", address=m.session_bus)
    if "org.kde.StatusNotifierWatcher" not in names:
        return None
    tree = m.x_tree()
    panels = {w["id"] for w in tree if "xfce4-panel" in w["cls"]}
    by_id = {w["id"]: w for w in tree}
    for w in tree:
        up = w["parent"]
        while up and up not in panels:
            up = by_id[up]["parent"]
        if up and w["name"] == "wrapper-2.0" and m.map_state(w["id"]) == "IsViewable":
            return w
    return None


def _registered_items(m):
    return m.bus_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                      "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                      "RegisteredStatusNotifierItems", address=m.session_bus)


def _title_buttons(m, window):
    """The mapped buttons of the title bar right of the caption, left to right. xfwm4 gives
    each button a window of its own in the frame."""
    frame, inside = m.frame_of(window)
    origin = m.client_origin(window)
    if not frame or not origin:
        return []
    centre = frame["x"] + frame["w"] // 2
    # Square within a few pixels; the frame's corner pieces are narrower.
    return sorted((v for v in inside if v["y"] + v["h"] <= origin[1] and 14 <= v["w"] <= 32 and
                   abs(v["w"] - v["h"]) <= 10 and v["x"] > centre and
                   m.map_state(v["id"]) == "IsViewable"), key=lambda v: v["x"])


def _open_from_xfce_tray(m, kw, what):
    """A double click on the icon in the panel, tried again while the panel is still laying
    out its new item."""
    def shown():
        plug = _xfce_tray(m)
        if plug:
            desk._click(m, plug["x"] + plug["w"] // 2, plug["y"] + plug["h"] // 2, double=True)
        return m.window_of(kw.pid, timeout=1.0)
    window = until(shown, WAIT, step=0.1)
    expect(window is not None, what, "the window on screen", "none")
    return window


def story_xfwm_minimise(m, ctx):
    started = _xfce_desktop(m)
    try:
        kw = m.start(m.folder("xfwm"))
        expect(kw.log.wait(lambda log: log.cards(), WAIT), "kanalwerk starts", "a card line",
               kw.log.tail())
        expect(until(lambda: "/StatusNotifierItem" in _registered_items(m) or
                     "org.kde.StatusNotifierItem" in _registered_items(m), WAIT),
               "kanalwerk's icon is in xfce4-panel's notification area",
               "an item registered with the panel's watcher", _registered_items(m))
        kw.log.quiet(QUIET)
        expect(not m.window_of(kw.pid, timeout=0.1), "with a tray the window starts hidden",
               "no visible window", "shown")
        mark = kw.log.mark()
        window = _open_from_xfce_tray(m, kw, "a double click on the icon opens the window")
        desk._shown_normal(m, window, out_of_task_bar=False)
        allowed = m.xprop("-id", window, "_NET_WM_ALLOWED_ACTIONS")
        expect("_NET_WM_ACTION_MINIMIZE" in allowed, "xfwm4 lets the shown window be minimised",
               "_NET_WM_ACTION_MINIMIZE in _NET_WM_ALLOWED_ACTIONS", allowed.strip())
        # xfwm4's default layout "O|SHMC" on a window that cannot be maximised: shade,
        # minimise (hide), close.
        buttons = until(lambda: len(_title_buttons(m, window)) == 3 and _title_buttons(m, window),
                        WAIT)
        expect(buttons, "the title bar shows shade, minimise and close",
               "three buttons right of the caption", _title_buttons(m, window))
        hide = buttons[1]
        place = m.client_origin(window)
        desk._click(m, hide["x"] + hide["w"] // 2, hide["y"] + hide["h"] // 2)
        desk._gone(m, window, "xfwm4's minimise button takes the window into the tray")
        expect(kw.alive(), "kanalwerk runs on in the tray", "running", kw.log.tail())
        again = _open_from_xfce_tray(m, kw, "the icon brings the minimised window back")
        expect(again == window, "the same window comes back", window, again)
        desk._shown_normal(m, window, out_of_task_bar=False, after="the icon's double click")
        expect(m.client_origin(window) == place, "the window comes back at its place", place,
               m.client_origin(window))
        expect("_NET_WM_ACTION_MINIMIZE" in m.xprop("-id", window, "_NET_WM_ALLOWED_ACTIONS"),
               "and can be minimised again", "_NET_WM_ACTION_MINIMIZE",
               m.xprop("-id", window, "_NET_WM_ALLOWED_ACTIONS").strip())
        desk._no_card_line(kw, mark, "minimising and restoring switch nothing")
    finally:
        m.end_programs()
        for popen in reversed(started):
            _end(popen)
        m._window_manager()


# --- Keys ---------------------------------------------------------------------------------------


def story_enter_presses(m, ctx):
    kw, window = _no_tray_start(m, "enterkeys")
    # The first activation gave the focus to button 1; Tab moves it on without switching.
    mark = kw.log.mark()
    _key(m, "Tab")
    desk._no_card_line(kw, mark, "Tab onto channel button 2 switches nothing")
    for key, value in (("Return", 0b10), ("KP_Enter", 0), ("space", 0b10), ("space", 0)):
        mark = kw.log.mark()
        _key(m, key)
        _one_write(kw, mark, value, f"{key} on the focused channel button 2 switches it once")
    # From button 2 over buttons 3 to 8, the eight names and "Als Standard festlegen" to
    # "Alle einschalten": a push button takes Enter the same way.
    _key(m, *["Tab"] * 16)
    kw.log.quiet(QUIET)
    mark = kw.log.mark()
    _key(m, "KP_Enter")
    _all_on(kw, mark, "keypad Enter on \"Alle einschalten\" switches every channel on")


def story_dialog_gives_back_focus(m, ctx):
    m.start_tray_host()
    kw = m.start(m.folder("dialogfocus"))
    icon = desk._icon_centre(m)
    desk._click(m, *icon, double=True)
    window = m.window_of(kw.pid)
    expect(window is not None, "a double click on the icon opens the window", "a window",
           kw.log.tail())
    _becomes_active(m, window, "the window opened from the tray is active")
    m.click(*_place(m, window, 120, 5760, 1695, 255))  # "Symbol ändern"
    dialog = until(lambda: m.xdotool("search", "--onlyvisible", "--pid", str(kw.pid), "--name",
                                     "^Icon laden$"), WAIT)
    expect(dialog, "\"Symbol ändern\" opens the file dialog", "a window \"Icon laden\"", "none")

    def dialog_active():
        active = _active(m)
        return active and '"Icon laden"' in m.xprop("-id", active, "WM_NAME")
    expect(until(dialog_active, WAIT), "the dialog has the keyboard",
           "the active window is \"Icon laden\"", _active(m))
    _key(m, "Escape")
    expect(until(lambda: not m.xdotool("search", "--onlyvisible", "--name", "^Icon laden$"),
                 WAIT), "Escape closes the dialog", "no dialog on screen", "still there")
    _becomes_active(m, window, "after the dialog the main window is active again")
    # The focus is back on "Symbol ändern"; two steps back is "Alle einschalten".
    mark = kw.log.mark()
    _key(m, "shift+Tab", "shift+Tab", "space")
    _all_on(kw, mark, "keys reach the window after the dialog")
    m.stop_tray_host()


# --- The pressed look with a symbol -------------------------------------------------------------


def _crop(pixels, rect):
    x, y, w, h = rect
    return [row[x:x + w] for row in pixels[y:y + h]]


def _brightness(pixels):
    return sum(sum(p) for row in pixels for p in row) / (3 * max(1, sum(map(len, pixels))))


def _pressed_look(m, kw, window, index, name):
    """Pictures of channel button `index` off and on (clicked on, then back off), with the
    pointer away from it."""
    rect = _rect(120, 120 + 600 * index, 615, 615)
    centre = _place(m, window, 120, 120 + 600 * index, 615, 615)
    shots = {}
    for state, value in (("on", 1 << index), ("off", 0)):
        mark = kw.log.mark()
        m.click(*centre)
        _one_write(kw, mark, value, f"a click switches channel {index + 1} {state}")
        m.xdotool("mousemove", str(e2e.SCREEN[0] - 4), str(e2e.SCREEN[1] - 4))
        path = os.path.join(m.root, "logs", f"{name}-{state}.png")
        # The button repaints after the write and after the pointer has left: the picture
        # counts once two in a row agree.
        last = [None]

        def settled():
            shot = m.screenshot(window, path)
            face = _crop(shot, rect) if shot else None
            same = face is not None and face == last[0]
            last[0] = face
            return face if same else None
        face = until(settled, WAIT, step=0.05)
        expect(face is not None, f"a settled picture of channel {index + 1} {state}", path,
               "none")
        shots[state] = face
    return shots["off"], shots["on"]


def story_symbol_pressed(m, ctx):
    picture = os.path.join(m.root, "symbol.png")
    # Opaque to its edges, as most icon files of lamps and pumps are: no face shows through.
    made = subprocess.run(["convert", "-size", "32x32", "xc:#e8e8e0", "-fill", "#2f6fd0", "-draw",
                           "circle 16,16 16,2", "-fill", "#ffd000", "-draw",
                           "rectangle 11,8 21,24", picture], capture_output=True, timeout=10)
    expect(made.returncode == 0, "a symbol picture", picture, made.stderr)
    kw, window = _no_tray_start(m, "symbolpressed",
                                f"[Icons]\r\nChn_0={picture}\r\n")
    off, on = _pressed_look(m, kw, window, 0, "symbol")
    plain_off, plain_on = _pressed_look(m, kw, window, 1, "number")
    changed = desk._difference(on, off)
    plain = desk._difference(plain_on, plain_off)
    darker = _brightness(off) - _brightness(on)
    # The picture itself: the middle half of the face, which a ring around it leaves alone.
    size = len(off)
    middle = (size // 4, size // 4, size // 2, size // 2)
    inner = desk._difference(_crop(on, middle), _crop(off, middle))
    # The picture covers most of the face: a ring around it alone changes about a third.
    expect(changed > 0.5, "a channel with a symbol looks pressed when on",
           "over half of the button's pixels change", f"{changed:.1%} change "
           f"(without a symbol {plain:.1%})")
    expect(inner > 0.5, "the symbol itself looks pressed when on",
           "over half of the pixels in the button's middle change", f"{inner:.1%}")
    expect(darker > 40, "the pressed button with a symbol is clearly darker",
           "mean brightness over 40 lower", f"{darker:.0f} lower")
    return (f"symbol {changed:.0%} of the pixels, middle {inner:.0%}, {darker:.0f} darker; "
            f"number {plain:.0%}")


STORIES = [
    ("enter-presses", story_enter_presses, None),
    ("dialog-gives-back-focus", story_dialog_gives_back_focus, None),
    ("symbol-pressed", story_symbol_pressed, None),
    ("xfwm-minimise", story_xfwm_minimise, None),
]
