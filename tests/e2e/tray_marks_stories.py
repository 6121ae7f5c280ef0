"""The tray menu's check marks against the buttons, in both kinds of tray: channels switched from
a shell, by a click on a button, by "Alle ausschalten" and from the menu itself, and a typed byte
that leaves the buttons as they were. A StatusNotifier host keeps the menu as a panel does,
applying each update to what it holds; in trayer's XEmbed area the menu is Kanalwerk's own,
read from its picture."""

import json
import os
import re
from collections import Counter

import kw_e2e as e2e
from control_stories import _shell
from desktop_stories import STAYS, WAIT, _click, _icon_centre, _menu_open, _menu_rows, _shot_path
from kw_e2e import card_line, expect, until

NAME = "de.kanalwerk.Kanalwerk"
QUIET = 0.3


def _started(m, kw):
    expect(until(lambda: "true" in m.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus.NameHasOwner", NAME,
                                              address=m.session_bus), WAIT),
           "kanalwerk takes its name on the session bus", "owned", kw.log.tail())


def _button(m, window, index):
    """The centre of channel button index (0..7) on the screen."""
    x, y, _, _ = m.geometry(window)
    t = e2e.TWIPS_PER_PIXEL
    return x + (120 + 615 // 2) // t, y + (120 + 600 * index + 615 // 2) // t


def _all_off_button(m, window):
    x, y, _, _ = m.geometry(window)
    t = e2e.TWIPS_PER_PIXEL
    return x + (1800 + 1695 // 2) // t, y + (5160 + 375 // 2) // t


def _wait_card(kw, mark, value):
    """Until the card has got value since mark; gives the bytes written since."""
    kw.log.wait(lambda log: value in [v for _, v in log.cards(mark)], WAIT)
    return [v for _, v in kw.log.cards(mark)]


def _sni_menu(host):
    """The host's last picture of the menu: (sender, path, entries)."""
    for line in reversed(host.lines()):
        if line.startswith("menu "):
            _, sender, path, entries = line.split(" ", 3)
            return sender, path, json.loads(entries)
    return None


def _sni_marks(host):
    menu = _sni_menu(host)
    return [ticked for _, _, ticked in menu[2][:8]] if menu else None


def _marks_of(on):
    return [i + 1 in on for i in range(8)]


def _expect_sni_marks(host, kw, on, what):
    want = _marks_of(on)
    until(lambda: _sni_marks(host) == want, WAIT, step=0.05)
    # Held, not passing through: a late update must not bring a stale mark back.
    kw.log.quiet(QUIET)
    expect(_sni_marks(host) == want, what, want, _sni_menu(host))


def story_sni_marks(m, ctx):
    """A StatusNotifier host that applies each menu update to the menu it holds: a channel
    switched off leaves no tick there, and choosing its item switches it on."""
    m.stop_tray_host()
    host = m.start_sni_host(menu=True)
    try:
        folder = m.folder("snimarks")
        kw = m.start(folder, args=["NOHIDE"])
        expect(host.wait(lambda lg: _sni_menu(host) is not None, WAIT),
               "the host holds the item's menu", "a 'menu ...' line", host.lines())
        _started(m, kw)
        window = m.window_of(kw.pid)
        expect(window is not None, "the window is open", "a window", kw.log.tail())
        sender, path, entries = _sni_menu(host)
        labels = [label for _, label, _ in entries[:8]]
        expect(all(label.startswith(f"Kanal {i}") for i, label in enumerate(labels, 1)),
               "the channel items come first", "Kanal 1 ... Kanal 8", labels)
        _expect_sni_marks(host, kw, set(), "no tick after the start")

        def choose(channel):
            ident = _sni_menu(host)[2][channel - 1][0]
            # As a panel opens the menu and the user picks the item.
            m.bus_call(sender, path, "com.canonical.dbusmenu.AboutToShow", "0",
                       address=m.session_bus)
            out = m.bus_call(sender, path, "com.canonical.dbusmenu.Event", str(ident),
                             "clicked", "<0>", "0", address=m.session_bus)
            expect(not out.startswith("error"), f"the host chooses item {channel}", "()", out)

        mark = kw.log.mark()
        rc, out, err = _shell(m, folder, "-on:3")
        expect(rc == 0, "-on:3 from a shell", 0, (rc, out, err))
        expect(_wait_card(kw, mark, 4) == [4], "the card gets 4", [card_line(4)],
               kw.log.tail())
        _expect_sni_marks(host, kw, {3}, "-on:3: a tick on channel 3")

        mark = kw.log.mark()
        rc, out, err = _shell(m, folder, "-off:3")
        expect(_wait_card(kw, mark, 0) == [0], "-off:3: the card gets 0", [card_line(0)],
               kw.log.tail())
        _expect_sni_marks(host, kw, set(), "-off:3 from a shell: the tick is gone")

        mark = kw.log.mark()
        choose(3)
        expect(_wait_card(kw, mark, 4) == [4], "choosing the item switches channel 3 on",
               [card_line(4)], [card_line(v) for _, v in kw.log.cards(mark)])
        _expect_sni_marks(host, kw, {3}, "chosen: a tick on channel 3")
        mark = kw.log.mark()
        choose(3)
        expect(_wait_card(kw, mark, 0) == [0], "choosing it again switches it off",
               [card_line(0)], [card_line(v) for _, v in kw.log.cards(mark)])
        _expect_sni_marks(host, kw, set(), "chosen again: the tick is gone")

        mark = kw.log.mark()
        m.click(*_button(m, window, 0))
        expect(_wait_card(kw, mark, 1) == [1], "a click on button 1", [card_line(1)],
               kw.log.tail())
        _expect_sni_marks(host, kw, {1}, "the click: a tick on channel 1")
        m.click(*_button(m, window, 0))
        expect(_wait_card(kw, mark, 0) == [1, 0], "a second click", [card_line(0)],
               kw.log.tail())
        _expect_sni_marks(host, kw, set(), "the second click: the tick is gone")

        mark = kw.log.mark()
        rc, out, err = _shell(m, folder, "-on:2,5")
        expect(_wait_card(kw, mark, 18) == [2, 18], "-on:2,5", [card_line(18)], kw.log.tail())
        _expect_sni_marks(host, kw, {2, 5}, "-on:2,5: ticks on 2 and 5")
        mark = kw.log.mark()
        m.click(*_all_off_button(m, window))
        expect(_wait_card(kw, mark, 0) == [16, 0], "\"Alle ausschalten\"", [card_line(0)],
               kw.log.tail())
        _expect_sni_marks(host, kw, set(), "\"Alle ausschalten\": no tick is left")
        mark = kw.log.mark()
        choose(5)
        expect(_wait_card(kw, mark, 16) == [16], "the unticked item 5 switches channel 5 on",
               [card_line(16)], [card_line(v) for _, v in kw.log.cards(mark)])
        _expect_sni_marks(host, kw, {5}, "a tick on 5")

        # A typed byte leaves the buttons, and so the ticks, as they were.
        mark = kw.log.mark()
        rc, out, err = _shell(m, folder, "-output:255")
        expect(_wait_card(kw, mark, 255) == [255], "-output:255", [card_line(255)],
               kw.log.tail())
        _expect_sni_marks(host, kw, {5}, "the typed byte changes no tick")
    finally:
        m.kill_sni_host()


def _as_drawn(label):
    """A menu label as a panel draws it: "__" is an underscore, any other "_" only marks the
    access key after it."""
    return re.sub(r"__?", lambda found: "_" if found.group(0) == "__" else "", label)


def story_sni_names(m, ctx):
    """Names with underscores in the host's menu, as the user typed them, and the icon's title
    in the host's list of icons."""
    m.stop_tray_host()
    host = m.start_sni_host(menu=True)
    try:
        folder = m.folder("sninames")
        names = {0: "Pumpe_1", 2: "Zu__Ab_", 5: "_Licht"}
        with open(os.path.join(folder, "kanalwerk.dat"), "wb") as f:
            f.write(("[Captions]\r\n" + "".join(f"Chn_{i}={n}\r\n" for i, n in names.items()))
                    .encode())
        kw = m.start(folder)
        expect(host.wait(lambda lg: _sni_menu(host) is not None, WAIT),
               "the host holds the item's menu", "a 'menu ...' line", host.lines())
        _started(m, kw)
        # An item keeps its first caption until its name field changes.
        want = [f"{names[i]} an/aus" if i in names else f"Kanal {i + 1}" for i in range(8)]

        def drawn():
            menu = _sni_menu(host)
            return [_as_drawn(label) for _, label, _ in menu[2][:8]] if menu else None
        until(lambda: drawn() == want, WAIT, step=0.05)
        expect(drawn() == want, "the menu shows the names as typed, underscores and all", want,
               _sni_menu(host))

        item = next(ln for ln in host.lines() if ln.startswith("item ")).split()
        service = item[1] + item[2] if item[2].startswith("/") else item[2]
        title = m.sni_item(service, "Title")
        expect(title == "(<'Kanalwerk'>,)", "the icon's title is the program's name",
               "Kanalwerk", title)
    finally:
        m.kill_sni_host()


def _xembed_marks(m, kw, on, what):
    """Opens the menu on the icon, reads the ticks from its picture and closes it again."""
    x, y = _icon_centre(m)
    m.xdotool("mousemove", str(x), str(y), "mousedown", "3")
    menu = _menu_open(m, "the menu opens on the right press")
    m.xdotool("mouseup", "3")
    picture = m.screenshot(menu["id"], _shot_path(m, "marks"))
    # Closed as a user closes it: a right click on the icon, too late for a double click.
    kw.log.quiet(STAYS)
    _click(m, x, y, button=3)
    expect(until(lambda: not m.popups(), WAIT), "the menu closes", "no menu", m.popups())
    kw.log.quiet(STAYS)
    expect(picture is not None, "a picture of the menu", "pixels", None)
    lines = _menu_rows(picture)
    expect(len(lines) == 2, "the menu shows its two separators", "two lines", lines)
    # The eight channel items share the height above the first separator.
    top, bottom = 0, lines[0]
    step = (bottom - top) / 8
    background = Counter(p for row in picture for p in row).most_common(1)[0][0]
    strips = []
    for i in range(8):
        rows = picture[int(top + i * step) + 2:int(top + (i + 1) * step) - 2]
        # The mark's column: left of the label, which is the same in every row there.
        strips.append(tuple(tuple(p != background for p in row[2:step and int(step)])
                            for row in rows))
    ticked = [i + 1 for i in range(8) if i + 1 in on]
    plain = [i + 1 for i in range(8) if i + 1 not in on]
    same = (len({strips[i - 1] for i in ticked}) <= 1 and
            len({strips[i - 1] for i in plain}) <= 1 and
            (not ticked or not plain or strips[ticked[0] - 1] != strips[plain[0] - 1]))
    # A tick is drawn: its strip holds more of the foreground than an unticked one's.
    weight = [sum(sum(r) for r in s) for s in strips]
    heavier = all(weight[t - 1] > weight[p - 1] for t in ticked for p in plain)
    expect(same and heavier, what, _marks_of(on), weight)


def story_xembed_marks(m, ctx):
    """trayer's XEmbed area: the menu Kanalwerk opens itself shows the ticks of the buttons."""
    m.start_tray_host()
    try:
        folder = m.folder("xembedmarks")
        kw = m.start(folder)
        expect(kw.log.wait(lambda log: log.cards(), WAIT), "kanalwerk starts", "a card line",
               kw.log.tail())
        _started(m, kw)
        _xembed_marks(m, kw, set(), "no tick after the start")
        mark = kw.log.mark()
        _shell(m, folder, "-on:3,6")
        expect(_wait_card(kw, mark, 36) == [4, 36], "-on:3,6", [card_line(36)], kw.log.tail())
        _xembed_marks(m, kw, {3, 6}, "ticks on 3 and 6")
        mark = kw.log.mark()
        _shell(m, folder, "-off:3")
        expect(_wait_card(kw, mark, 32) == [32], "-off:3", [card_line(32)], kw.log.tail())
        _xembed_marks(m, kw, {6}, "-off:3: the tick on 3 is gone")
        mark = kw.log.mark()
        _shell(m, folder, "-output:255")
        expect(_wait_card(kw, mark, 255) == [255], "-output:255", [card_line(255)],
               kw.log.tail())
        _xembed_marks(m, kw, {6}, "the typed byte changes no tick")
        mark = kw.log.mark()
        _shell(m, folder, "-alloff")
        expect(_wait_card(kw, mark, 0) == [223, 0], "-alloff: button 6 off, then the card 0",
               [card_line(223), card_line(0)],
               kw.log.tail())
        _xembed_marks(m, kw, set(), "-alloff: no tick is left")
    finally:
        m.stop_tray_host()


STORIES = [
    ("sni-marks", story_sni_marks, None),
    ("sni-names", story_sni_names, None),
    ("xembed-marks", story_xembed_marks, None),
]
