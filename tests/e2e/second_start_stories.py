"""A second start while Kanalwerk sits in the tray under openbox and trayer: one without control
switches (from a menu, the restart after standby, the start at log-in) ends with its line and
leaves the window where it is, `-show` opens it as "Öffnen" does, and without a session bus the
line says so in German. What counts is what the X server and the manager say of the window."""

import desktop_stories as desk
from desktop_stories import WAIT, STAYS, _shown_normal, _tray_start
from kw_e2e import expect, until

_starts = [0]


def _ended(m, args, env=None, what="the second start"):
    """A second start: its exit code and its lines, once it has ended."""
    _starts[0] += 1
    other = m.start(m.folder(f"again{_starts[0]}"), args=args, env=env)
    code = other.wait_exit(WAIT)
    expect(code is not None, f"{what} ends by itself", "ended", "still running")
    other.log.wait(lambda log: log.ended, WAIT)
    return code, other.log.lines()


def story_show_switch(m, ctx):
    """-show from a script: nothing printed, exit 0, the window in sight; and a first start with
    -show comes up with its window open although a tray is there."""
    kw, window, _, mark = _tray_start(m, "show")
    code, said = _ended(m, ["-show"])
    expect(code == 0 and said == [], "-show hands over silently", (0, []), (code, said))
    _shown_normal(m, window, after="-show")
    desk._no_card_line(kw, mark, "-show switches nothing")
    m.end_programs()
    first = m.start(m.folder("showfirst"), args=["-show"])
    expect(first.log.wait(lambda log: log.cards(), WAIT), "kanalwerk starts", "a card line",
           first.log.tail())
    desk._icon_centre(m)
    opened = m.window_of(first.pid)
    expect(opened is not None, "a first start with -show opens its window after the start-up",
           "a visible window", first.log.tail())
    _shown_normal(m, opened, after="a first start with -show")


def story_second_start_opens_nothing(m, ctx):
    """A start from the menu, the companion's restart (-state:) and the start at log-in (-wait)
    meeting a running one end as a second start does: one line, the window left in the tray."""
    kw, window, _, mark = _tray_start(m, "restart")
    for args in ([], ["NOHIDE"], ["-state:5"], ["-wait"]):
        what = f"a second start with {args[0]}" if args else "a plain second start"
        code, said = _ended(m, args, what=what)
        expect(code == 0 and len(said) == 1 and said[0].startswith("kanalwerk: läuft bereits ("),
               f"{what} says why nothing appears", "kanalwerk: läuft bereits (...)", (code, said))
        kw.log.quiet(STAYS)
        expect(m.map_state(window) == "IsUnMapped", f"{what} leaves the window in the tray",
               "IsUnMapped", m.map_state(window))
    desk._no_card_line(kw, mark, "nothing is switched")


def story_no_session_bus(m, ctx):
    """The running one has its bus; the second start has none: one German line, nothing of the
    D-Bus library's own words, and a plain start ends as before."""
    kw, window, _, mark = _tray_start(m, "nobus")
    env = m.env(DBUS_SESSION_BUS_ADDRESS=None)
    code, said = _ended(m, ["-on:3"], env=env)
    expect(code == 3 and len(said) == 1 and said[0].startswith("kanalwerk: läuft, aber") and
           "Sitzungsbus" in said[0], "without a session bus the hand-over says so in one line",
           "exit 3, 'kanalwerk: läuft, aber ... Sitzungsbus ...'", (code, said))
    expect("Could not" not in said[0] and "address" not in said[0],
           "the line holds no English of the D-Bus library", "German only", said[0])
    code, said = _ended(m, [], env=env)
    expect(code == 0 and len(said) == 1 and said[0].startswith("kanalwerk: läuft bereits (") and
           "Could not" not in said[0], "a plain start without a bus says where the window is",
           "kanalwerk: läuft bereits (...)", (code, said))
    expect(until(lambda: m.map_state(window) == "IsUnMapped", STAYS) and
           m.map_state(window) == "IsUnMapped", "the window stays in the tray", "IsUnMapped",
           m.map_state(window))
    desk._no_card_line(kw, mark, "nothing is switched")


STORIES = [
    ("show-switch", story_show_switch, None),
    ("second-start-opens-nothing", story_second_start_opens_nothing, None),
    ("no-session-bus", story_no_session_bus, None),
]
