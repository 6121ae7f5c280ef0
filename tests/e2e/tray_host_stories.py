"""The notification area coming and going while Kanalwerk runs: trayer killed and started again
under openbox, and a StatusNotifier watcher (sni_watcher.py) that starts after the program, also
during its -wait pause. What counts is what a user meets: the window in sight or in the list of
the window manager while there is no icon, the icon back once a tray is there."""

import desktop_stories as desk
from desktop_stories import WAIT, STAYS, _click, _gone, _icon_centre, _minimise, _shown_normal
from kw_e2e import expect, until

WAIT_PAUSE = 10.0  # the -wait pause of the start-up


def _no_hosts(m):
    m.stop_tray_host()
    if getattr(m, "_sni_host", None) and m._sni_host.poll() is None:
        m.kill_sni_host()


def _kill_trayer(m):
    # As a crash does it: no chance to hand anything back.
    m._tray_host.kill()
    m._tray_host.wait(5)
    m._tray_host = None
    expect(until(lambda: not m.tray_panel(), WAIT, step=0.02), "trayer's panel is gone",
           "no panel", m.tray_panel())


def _in_task_list(m, window, what):
    expect(window in m.client_list() and "_NET_WM_STATE_SKIP_TASKBAR" not in
           m.net_wm_state(window), what, "in _NET_CLIENT_LIST, no _NET_WM_STATE_SKIP_TASKBAR",
           (m.client_list(), m.net_wm_state(window)))


def _minimised_in_list(m, kw, window, what):
    """Iconic and still listed: the way back is the manager's list, as without a tray."""
    _minimise(m, window)
    iconic = until(lambda: m.wm_state(window) == "Iconic", WAIT)
    kw.log.quiet(STAYS)
    expect(iconic and m.wm_state(window) == "Iconic" and window in m.client_list(), what,
           "WM_STATE Iconic, in _NET_CLIENT_LIST",
           (m.wm_state(window), m.map_state(window), m.client_list()))


def _second_start(m, name):
    """A second start ends at once and tells where the running one is."""
    other = m.start(m.folder(name))
    code = other.wait_exit(WAIT)
    said = other.log.lines()
    expect(code == 0 and len(said) == 1 and said[0].startswith("kanalwerk: läuft bereits"),
           "a second start ends saying that one runs", "exit code 0, 'läuft bereits'",
           (code, said))
    return said[0]


def _hidden(m, kw):
    return not m.xdotool("search", "--onlyvisible", "--pid", str(kw.pid), "--name",
                         "^Kanalwerk$")


def story_trayer_leaves_hidden(m, ctx):
    """Hidden in the tray when the tray goes: the window comes into sight, minimises the
    ordinary way while there is no tray, and goes back into the tray once it returns."""
    _no_hosts(m)
    try:
        kw, window, _, _ = desk._tray_start(m, "hostleaves")
        _kill_trayer(m)
        _shown_normal(m, window, out_of_task_bar=False, after="the tray host went away")
        _in_task_list(m, window, "without a tray the window is back in the task list")
        _minimised_in_list(m, kw, window, "the minimise button without a tray leaves the window "
                           "iconic and listed, not withdrawn")
        said = _second_start(m, "hostleaves2")
        expect("Symbol" not in said, "without a tray a second start points at no icon",
               "no mention of the icon", said)
        # What a task bar or the manager's window list does with the entry.
        m.xdotool("windowactivate", window)
        _shown_normal(m, window, out_of_task_bar=False, after="activating it from the list")

        m.start_tray_host()
        again = _icon_centre(m)
        _gone(m, window, "with the tray back the window goes into it, as after a shell restart")
        _click(m, *again, double=True)
        _shown_normal(m, window, after="a double click on the new icon")
        _minimise(m, window)
        _gone(m, window, "with the tray back minimise hides into it again")
        writes = [v for _, v in kw.log.cards()]
        expect(writes == [0], "the tray going and coming switches nothing",
               "the start-up's one write", writes)
        expect(kw.alive(), "kanalwerk runs on", "running", kw.log.tail())
    finally:
        _no_hosts(m)


def story_trayer_leaves_shown(m, ctx):
    """Open on screen when the tray goes: it stays, gets its task-list entry back, and the
    minimise button no longer withdraws it."""
    _no_hosts(m)
    try:
        kw, window, icon, _ = desk._tray_start(m, "hostleavesshown")
        _click(m, *icon, double=True)
        _shown_normal(m, window, after="a double click on the icon")
        _kill_trayer(m)
        until(lambda: "_NET_WM_STATE_SKIP_TASKBAR" not in m.net_wm_state(window), WAIT)
        _shown_normal(m, window, out_of_task_bar=False, after="the tray host went away")
        _in_task_list(m, window, "the shown window gets its task-list entry back")
        _minimised_in_list(m, kw, window, "minimised after the tray went: iconic and listed")
    finally:
        _no_hosts(m)


def _registered(host, since=0):
    return host.wait(lambda lg: sum(1 for ln in lg.lines() if ln.startswith("item ")) > since,
                     WAIT)


def story_sni_late(m, ctx):
    """A StatusNotifier-only tray (no XEmbed area at all) that starts after the program."""
    _no_hosts(m)
    try:
        kw = m.start(m.folder("snilate"))
        window = m.window_of(kw.pid)
        expect(window is not None, "without any tray the window is shown", "a visible window",
               kw.log.tail())
        host = m.start_sni_host()
        expect(_registered(host), "the icon registers with the watcher that came later",
               "an 'item ...' line", host.lines())
        expect(until(lambda: _hidden(m, kw), WAIT), "with the tray there the window goes into "
               "it, as after a shell restart", "no visible window", m.map_state(window))
        m.kill_sni_host()
        expect(until(lambda: m.window_of(kw.pid, 0.1), WAIT) is not None,
               "with the watcher gone the window comes into sight", "a visible window",
               m.map_state(window))
        host = m.start_sni_host()
        expect(_registered(host), "the icon registers again with the next watcher",
               "an 'item ...' line", host.lines())
        writes = [v for _, v in kw.log.cards()]
        expect(writes == [0] and kw.alive(), "the watchers coming and going switch nothing",
               "the start-up's one write, running", writes)
    finally:
        _no_hosts(m)


def story_sni_during_wait(m, ctx):
    """The -wait pause is there for a panel that comes up after the programs of the log-in."""
    _no_hosts(m)
    try:
        kw = m.start(m.folder("sniwait"), args=["-wait"])
        # Well inside the pause: the program is asleep and has made no window yet.
        expect(kw.alive() and not kw.log.cards(), "kanalwerk pauses", "no card line yet",
               kw.log.tail())
        host = m.start_sni_host()
        expect(not kw.log.cards(), "the watcher is there before the pause ends",
               "no card line yet", kw.log.tail())
        expect(kw.log.wait(lambda log: log.cards(), WAIT_PAUSE + WAIT), "the pause ends",
               "a card line", kw.log.tail())
        expect(_registered(host), "the icon registers with the watcher that came in the pause",
               "an 'item ...' line", host.lines())
        kw.log.quiet(STAYS)
        expect(_hidden(m, kw), "the window starts hidden in that tray", "no visible window",
               m.main_window(kw.pid))
    finally:
        _no_hosts(m)


STORIES = [
    ("trayer-leaves-hidden", story_trayer_leaves_hidden, None),
    ("trayer-leaves-shown", story_trayer_leaves_shown, None),
    ("sni-late", story_sni_late, None),
    ("sni-during-wait", story_sni_during_wait, None),
]
