"""The stories of a desktop user: a window manager (openbox) frames the window, a notification
area (trayer) holds the icon, and every click lands where a user would click, on the title bar's
buttons and on the icon itself. What counts is what the X server and the manager say: map state,
WM_STATE, _NET_WM_STATE, _NET_CLIENT_LIST, and the pixels on the screen."""

import os
from collections import Counter

import kw_e2e as e2e
from kw_e2e import card_line, expect, until

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
STAYS = 0.6    # longer than Qt's double-click time: what should not happen has had its chance
DOUBLE = "80"  # ms between the clicks of a double click, well inside the system's time (400)


def _click(m, x, y, button=1, double=False, delay=DOUBLE):
    args = ["mousemove", str(x), str(y), "click"]
    if double:
        args += ["--repeat", "2", "--delay", delay]
    expect(m.xdotool(*args, str(button)) is not None, f"xdotool clicks at {x},{y}", "a click",
           "xdotool failed")


def _icon_centre(m):
    # Docked once trayer has embedded it and laid out its panel: mapped, and where it stays.
    seen = [None]

    def settled():
        icon = m.tray_icon()
        if not icon or m.map_state(icon["id"]) != "IsViewable":
            return None
        same = icon == seen[0]
        seen[0] = icon
        return icon if same else None
    icon = until(settled, WAIT, step=0.1)
    expect(icon is not None, "kanalwerk's icon sits in the notification area",
           "a window of class kanalwerk below trayer's panel", "none")
    return icon["x"] + icon["w"] // 2, icon["y"] + icon["h"] // 2


def _no_card_line(kw, mark, what):
    kw.log.quiet(0.05)
    expect(kw.log.cards(mark) == [], what, "no port write",
           [card_line(v) for _, v in kw.log.cards(mark)])


def _shown_normal(m, window, out_of_task_bar=True, after="it is shown"):
    """Mapped, managed in normal state, not hidden, and with its task-bar entry: with a tray
    too, since a manager may offer no minimise button to a window that skips the task bar. The
    window leaves the task bar by being withdrawn. (`out_of_task_bar` is kept for the callers
    that still name it; it changes nothing.)"""
    def probe():
        return (m.map_state(window) == "IsViewable" and m.wm_state(window) == "Normal"
                and "_NET_WM_STATE_HIDDEN" not in m.net_wm_state(window))
    seen = until(probe, WAIT)
    expect(seen, f"the window is on screen in normal state after {after}", "IsViewable, WM_STATE Normal, "
           "not _NET_WM_STATE_HIDDEN", (m.map_state(window), m.wm_state(window),
                                         m.net_wm_state(window)))
    expect("_NET_WM_STATE_SKIP_TASKBAR" not in m.net_wm_state(window),
           "the shown window keeps its task-bar entry", "no _NET_WM_STATE_SKIP_TASKBAR",
           m.net_wm_state(window))


def _gone(m, window, what):
    """Unmapped and unlisted at once, and still so a moment later (no frame comes back)."""
    def away():
        return m.map_state(window) == "IsUnMapped" and window not in m.client_list()
    expect(until(away, WAIT), what, "IsUnMapped and not in _NET_CLIENT_LIST",
           (m.map_state(window), m.client_list()))
    seen = until(lambda: not away(), STAYS)
    expect(not seen, what + ", and it stays away", "still IsUnMapped and unlisted",
           (m.map_state(window), m.wm_state(window), m.net_wm_state(window), m.client_list()))


def _black(pixels):
    return sum(1 for row in pixels for p in row if max(p) < 24) / max(1, sum(map(len, pixels)))


def _difference(a, b):
    if len(a) != len(b) or len(a[0]) != len(b[0]):
        return 1.0
    n = sum(1 for ra, rb in zip(a, b) for pa, pb in zip(ra, rb)
            if max(abs(x - y) for x, y in zip(pa, pb)) > 48)
    return n / max(1, sum(map(len, a)))


def _painted_like(m, window, before, path):
    """Waits for the window to show what it showed before (a restored window paints at once);
    gives the last difference seen."""
    last = [1.0]

    def probe():
        shot = m.screenshot(window, path)
        last[0] = _difference(shot, before) if shot else 1.0
        return last[0] < 0.01
    until(probe, WAIT, step=0.05)
    return last[0]


def _minimise(m, window):
    button = m.iconify_button(window)
    expect(button is not None, "the frame has a minimise button", "a button in the title bar",
           m.frame_of(window)[0])
    _click(m, *button)


def _menu_rows(pixels):
    """The separator lines of a menu picture: rows one colour across, not the background."""
    background = Counter(p for row in pixels for p in row).most_common(1)[0][0]
    lines = []
    for y, row in enumerate(pixels[2:-2], start=2):
        colour, count = Counter(row).most_common(1)[0]
        if colour != background and count > 0.8 * len(row):
            lines.append(y)
    return lines


def _menu_open(m, what):
    # Qt may still move the menu once it knows its final size: the place that stays counts.
    seen = [None]

    def settled():
        popups = m.popups()
        same = popups and popups == seen[0]
        seen[0] = popups
        return popups if same else None
    popups = until(settled, WAIT, step=0.05)
    expect(popups is not None and len(popups) == 1, what, "one pop-up menu of kanalwerk on screen",
           seen[0])
    return popups[0]


def _tray_start(m, name):
    """A fresh kanalwerk with the notification area there: icon docked, window hidden."""
    m.start_tray_host()
    kw = m.start(m.folder(name))
    expect(kw.log.wait(lambda log: log.cards(), WAIT), "kanalwerk starts", "a card line",
           kw.log.tail())
    icon = _icon_centre(m)
    window = until(lambda: m.main_window(kw.pid), WAIT)
    expect(window is not None, "kanalwerk has its main window", "a window named Kanalwerk",
           "none")
    expect(m.map_state(window) == "IsUnMapped", "with a tray the window starts hidden",
           "IsUnMapped", m.map_state(window))
    return kw, window, icon, kw.log.mark()


def _shot_path(m, name):
    return os.path.join(m.root, "logs", name + ".png")


def _opened_by_double_click(m, window, icon):
    _click(m, *icon, double=True)
    _shown_normal(m, window, after="a double click on the icon")
    before = until(lambda: m.screenshot(window, _shot_path(m, "before")), WAIT)
    expect(before is not None and _black(before) < 0.2, "the shown window is painted",
           "mostly not black", f"{_black(before):.1%} black" if before else "no picture")
    return before


def _minimised_away(m, window, what):
    frame, _ = m.frame_of(window)
    _minimise(m, window)
    _gone(m, window, what)
    return frame


def _comes_back_whole(m, kw, window, before, place, name):
    _shown_normal(m, window, after=name)
    warned = [ln for ln in kw.log.lines() if "setNetWmState" in ln or "internal error" in ln]
    expect(not warned, "Qt never changes the state of a mapped window behind the manager",
           "no warning from Qt's xcb layer", warned)
    expect(m.client_origin(window) == place, "the window comes back at its place", place,
           m.client_origin(window))
    diff = _painted_like(m, window, before, _shot_path(m, name))
    expect(diff < 0.01, "the window comes back whole (no black client area)",
           "under 1% of the pixels differ from before the minimise",
           f"{diff:.1%} differ, {_black(m.pixels(_shot_path(m, name)) or [[]]):.1%} black")


def story_tray_clicks(m, ctx):
    kw, window, (x, y), mark = _tray_start(m, "trayclicks")
    _click(m, x, y)
    kw.log.quiet(STAYS)
    expect(m.map_state(window) == "IsUnMapped" and not m.popups(),
           "a single left click on the icon does nothing", "no window, no menu",
           (m.map_state(window), m.popups()))
    # The menu opens on the press, before the button is let go.
    m.xdotool("mousemove", str(x), str(y), "mousedown", "3")
    _menu_open(m, "a right press on the icon opens the menu")
    m.xdotool("mouseup", "3")
    kw.log.quiet(STAYS)
    # A second right click on the icon, too late for a double click, closes the menu; the menu
    # may lie over the icon, but the press is the icon's.
    _click(m, x, y, button=3)
    kw.log.quiet(STAYS)
    _no_card_line(kw, mark, "a right click on the icon with its menu open chooses no item")
    expect(not m.popups() and m.map_state(window) == "IsUnMapped",
           "a right click on the icon with its menu open closes the menu", "no menu, no window",
           (m.popups(), m.map_state(window)))

    # Quick and slow, as people double-click: the slow one meets the menu already drawn.
    for delay in ("250", DOUBLE):
        _click(m, x, y, button=3, double=True, delay=delay)
        kw.log.quiet(STAYS)
        _no_card_line(kw, mark, f"a right double click ({delay} ms) on the icon switches no relay")
        _shown_normal(m, window)
        expect(not m.popups(), "after a right double click no menu is left open", "no menu",
               m.popups())
        _minimised_away(m, window, "minimised again")


def story_tray_minimise(m, ctx):
    kw, window, icon, mark = _tray_start(m, "trayminimise")
    desktop = m.screenshot("root", _shot_path(m, "desktop"))
    before = _opened_by_double_click(m, window, icon)
    place = m.client_origin(window)
    frame = _minimised_away(m, window, "the minimise button takes the window off the screen and "
                            "out of the task list")
    now = m.screenshot("root", _shot_path(m, "minimised"))
    if desktop and now and frame:
        def area(px):
            return [row[frame["x"]:frame["x"] + frame["w"]]
                    for row in px[frame["y"]:frame["y"] + frame["h"]]]
        left = _difference(area(now), area(desktop))
        expect(left < 0.01, "nothing of the window is left on the screen",
               "the desktop where the frame was", f"{left:.1%} of the frame's pixels differ")
    _click(m, *icon, double=True)
    _comes_back_whole(m, kw, window, before, place, "restored")
    ctx.restored_picture = _shot_path(m, "restored")
    _no_card_line(kw, mark, "minimising and restoring switch nothing")


def story_tray_minimise_moved(m, ctx):
    """The manager may let go of the minimised window anywhere (openbox's minimise animation
    leaves it where its frame was at that moment): it comes back where the user last saw it."""
    kw, window, icon, mark = _tray_start(m, "trayminimisemoved")
    _opened_by_double_click(m, window, icon)
    place = m.client_origin(window)
    _minimised_away(m, window, "the minimise button takes the window into the tray")
    m.xdotool("windowmove", str(window), str(place[0] + 54), str(place[1] + 317))
    until(lambda: m.client_origin(window) != place, WAIT)
    _click(m, *icon, double=True)
    _shown_normal(m, window, after="a double click on the icon")
    expect(until(lambda: m.client_origin(window) == place, 2.0), "the window comes back at its "
           "place", place, m.client_origin(window))
    _no_card_line(kw, mark, "minimising and restoring switch nothing")


def story_tray_open(m, ctx):
    kw, window, (x, y), mark = _tray_start(m, "trayopen")
    before = _opened_by_double_click(m, window, (x, y))
    place = m.client_origin(window)
    _minimised_away(m, window, "minimising hides the window")
    m.xdotool("mousemove", str(x), str(y), "mousedown", "3")
    menu = _menu_open(m, "the menu opens on the right press")
    m.xdotool("mouseup", "3")
    picture = m.screenshot(menu["id"], _shot_path(m, "menu"))
    lines = _menu_rows(picture) if picture else []
    expect(len(lines) == 2, "the menu shows its two separators", "two lines", lines)
    # Onto the item, then the click, as a hand does it.
    item = (menu["x"] + menu["w"] // 2, menu["y"] + (lines[0] + lines[1]) // 2)
    m.xdotool("mousemove", str(item[0]), str(item[1]))
    kw.log.quiet(0.2)
    _click(m, *item)
    _comes_back_whole(m, kw, window, before, place, "opened")
    _no_card_line(kw, mark, "\"Öffnen\" switches nothing")


def story_tray_restart(m, ctx):
    kw, window, icon, mark = _tray_start(m, "trayrestart")
    old = m.tray_panel()
    m.stop_tray_host()
    m.start_tray_host()

    def docked():
        i = m.tray_icon()
        return i if i and i["parent"] != old["id"] and m.map_state(i["id"]) == "IsViewable" \
            else None
    expect(until(docked, WAIT) is not None, "the icon comes back into the restarted tray",
           "an icon below the new panel", m.tray_icon())
    kw.log.quiet(STAYS)
    expect(m.map_state(window) == "IsUnMapped" and window not in m.client_list(),
           "the window stays hidden over the tray host's restart", "IsUnMapped, unlisted",
           (m.map_state(window), m.client_list()))
    _click(m, *_icon_centre(m), double=True)
    _shown_normal(m, window)
    _no_card_line(kw, mark, "the restart switches nothing")
    m.stop_tray_host()


def story_tray_restart_sni(m, ctx):
    """The same restart with a StatusNotifier host, the tray of KDE and of GNOME with its
    extension: the icon is an item on the session bus, registered with the watcher."""
    m.stop_tray_host()
    host = m.start_sni_host()
    kw = m.start(m.folder("snirestart"))
    first = host.wait(lambda lg: any(ln.startswith("item ") for ln in lg.lines()), WAIT)
    expect(first, "kanalwerk registers its icon with the StatusNotifier watcher",
           "an 'item ...' line", host.lines())
    item = next(ln for ln in host.lines() if ln.startswith("item ")).split()
    service = item[1] + item[2] if item[2].startswith("/") else item[2]
    expect(until(lambda: m.sni_item(service), WAIT), "the item answers on the bus",
           "its Status", m.sni_item(service))
    kw.log.quiet(STAYS)
    shown = m.xdotool("search", "--onlyvisible", "--pid", str(kw.pid), "--name", "^Kanalwerk$")
    expect(not shown, "the window starts hidden in the tray", "no visible window", shown)

    m.kill_sni_host()
    host = m.start_sni_host()
    again = host.wait(lambda lg: any(ln.startswith("item ") for ln in lg.lines()), WAIT)
    expect(again, "the icon registers again with the restarted watcher", "an 'item ...' line",
           host.lines())
    kw.log.quiet(STAYS)
    shown = m.xdotool("search", "--onlyvisible", "--pid", str(kw.pid), "--name", "^Kanalwerk$")
    expect(not shown and kw.alive(), "the window stays hidden over the host's restart",
           "no visible window, running", shown)
    writes = [v for _, v in kw.log.cards()]
    expect(writes == [0], "the restart switches nothing", "the start-up's one write", writes)
    m.kill_sni_host()


def story_tray_report(m, ctx):
    """A failure report reaches a desktop user as the icon's message, once, besides stderr."""
    m.start_tray_host()
    kw = m.start(m.folder("trayreport", companion=False))
    _icon_centre(m)
    expect(len(until(m.sleep_delay_locks, WAIT)) == 1, "kanalwerk holds its delay lock",
           "one delay lock", m.inhibitors())
    mark = kw.log.mark()
    m.prepare_for_sleep(True)
    expect(kw.log.wait(lambda log: log.lines(mark), WAIT), "the failed handoff is reported",
           "a line on stderr", "nothing")
    balloon = until(m.popups, WAIT)
    expect(len(balloon) == 1, "the report shows as the icon's message", "one message window",
           balloon)
    m.prepare_for_sleep(False)
    m.prepare_for_sleep(True)
    kw.log.quiet(STAYS)
    expect(len(kw.log.lines(mark)) == 1, "a second failed handoff reports nothing new",
           "one line in all", kw.log.lines(mark))
    m.stop_tray_host()


def story_tray_report_at_start(m, ctx):
    """A report of the start-up, made before the icon is there, reaches the icon too."""
    m.start_tray_host()
    folder = m.folder("trayreportstart", companion=False)
    os.mkdir(os.path.join(folder, "kanalwerk.dat"))
    kw = m.start(folder)
    _icon_centre(m)
    balloon = until(m.popups, WAIT)
    expect(len(balloon) == 1, "the unreadable settings show as the icon's message",
           "one message window", balloon)
    said = [ln for ln in kw.log.lines() if "Einstellungen" in ln]
    expect(len(said) == 1, "and once on stderr", "one line", kw.log.lines())
    m.stop_tray_host()


def story_no_tray_minimise(m, ctx):
    folder = m.folder("notray")
    m.stop_tray_host()
    kw = m.start(folder)
    window = m.window_of(kw.pid)
    expect(window is not None, "without a notification area the window is shown",
           "a visible window", kw.log.tail())
    _shown_normal(m, window, out_of_task_bar=False)
    expect("_NET_WM_STATE_SKIP_TASKBAR" not in m.net_wm_state(window),
           "without a notification area the window keeps its task-bar entry",
           "no _NET_WM_STATE_SKIP_TASKBAR", m.net_wm_state(window))
    _minimise(m, window)
    iconic = until(lambda: m.wm_state(window) == "Iconic", WAIT)
    kw.log.quiet(STAYS)
    expect(iconic and m.wm_state(window) == "Iconic" and window in m.client_list(),
           "minimised the ordinary way: iconic and still listed by the manager",
           "WM_STATE Iconic, in _NET_CLIENT_LIST",
           (m.wm_state(window), m.map_state(window), m.client_list()))
    # What a task bar does with a click on the entry.
    m.xdotool("windowactivate", window)
    _shown_normal(m, window, out_of_task_bar=False)
    expect(kw.alive(), "kanalwerk runs on", "running", kw.log.tail())


STORIES = [
    ("tray-clicks", story_tray_clicks, None),
    ("tray-minimise", story_tray_minimise, None),
    ("tray-minimise-moved", story_tray_minimise_moved, None),
    ("tray-open", story_tray_open, None),
    ("tray-restart", story_tray_restart, None),
    ("tray-restart-sni", story_tray_restart_sni, None),
    ("tray-report", story_tray_report, None),
    ("tray-report-at-start", story_tray_report_at_start, None),
    ("no-tray-minimise", story_no_tray_minimise, None),
]
