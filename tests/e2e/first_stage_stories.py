"""The relays before the toolkit: the real kanalwerk's start-up writes reach the card line before
the dynamic loader maps any Qt library (its own record of the files it loads, LD_DEBUG=files, on
the same standard error), after a resume too; and the MQTT client's libraries are mapped only when
[MQTT] names a broker."""

import os
import signal

import kw_e2e as e2e
from kw_e2e import expect, startup_writes, until

WAIT = e2e.WAIT  # a deadline only, see kw_e2e


def _loaded(line, name):
    return "file=" in line and name in line


def _before_qt(kw, state, since=0):
    """The start-up's card lines of `state`, all of them before the first Qt library loaded."""
    want = startup_writes(state)
    expect(kw.log.wait(lambda log: [v for _, v in log.cards(since)] == want and
                       any(_loaded(ln, "libQt6Core") for ln in log.lines(since)), WAIT),
           "the start-up's writes and the front end's load", want, kw.log.tail())
    lines = kw.log.lines(since)
    first_qt = next(i for i, ln in enumerate(lines) if _loaded(ln, "libQt6"))
    cards = [i for i, ln in enumerate(lines) if e2e.card_value(ln) is not None]
    expect(len(cards) == len(want) and cards[-1] < first_qt,
           "every write of the start-up comes before the first Qt library is loaded",
           f"{len(want)} card lines before line {first_qt}",
           [ln for ln in lines if e2e.card_value(ln) is not None or _loaded(ln, "libQt6")][:6])


def _mapped(pid, name):
    with open(f"/proc/{pid}/maps") as f:
        return any(name in line for line in f)


def _end(kw):
    os.kill(kw.pid, signal.SIGTERM)
    expect(kw.wait_exit(WAIT) == 0, "kanalwerk ends through its shutdown", 0, kw.log.tail())


def story_writes_before_the_toolkit(m, ctx):
    folder = m.folder("first-stage")
    kw = m.start(folder, args=["-state:5"], env=m.env(LD_DEBUG="files"))
    _before_qt(kw, 5)
    expect(len(until(m.sleep_delay_locks, WAIT)) == 1, "the front end holds the delay lock",
           "one lock", m.inhibitors())
    # The restart after a resume is a start: the same before the toolkit.
    mark = kw.log.mark()
    m.prepare_for_sleep(True)
    companion = m.find(os.path.join(folder, "ruhewacht"), kw.log, folder)
    expect(companion is not None and m.subscribed(companion.pid, WAIT), "ruhewacht listens",
           "a match rule", kw.log.lines(mark))
    mark = kw.log.mark()
    m.prepare_for_sleep(False)
    back = m.find(os.path.join(folder, "kanalwerk"), kw.log, folder, exclude=[kw.pid])
    expect(back is not None, "kanalwerk is back after the resume", "a new kanalwerk",
           kw.log.lines(mark))
    _before_qt(kw, 5, since=mark)
    m.end_programs()


def story_mqtt_library_on_demand(m, ctx):
    plain = m.start(m.folder("no-mqtt"))
    # Its window is made after the MQTT client would have been.
    expect(m.window_of(plain.pid) is not None, "kanalwerk runs", "its window", plain.log.tail())
    expect(until(lambda: _mapped(plain.pid, "libQt6Core"), WAIT) and
           not _mapped(plain.pid, "libmosquitto") and not _mapped(plain.pid, "libssl"),
           "without [MQTT] neither libmosquitto nor libssl is mapped", "Qt, no MQTT client",
           plain.log.tail())
    _end(plain)
    folder = m.folder("mqtt")
    with open(os.path.join(folder, "kanalwerk.dat"), "w") as f:
        # No broker listens there: the client is made all the same and keeps trying.
        f.write("[MQTT]\r\nHost=127.0.0.1\r\nPort=9\r\n")
    kw = m.start(folder)
    expect(until(lambda: _mapped(kw.pid, "libmosquitto"), WAIT), "with a broker named the "
           "client's library is loaded", "libmosquitto mapped", kw.log.tail())
    _end(kw)


STORIES = [
    ("writes-before-the-toolkit", story_writes_before_the_toolkit, None),
    ("mqtt-library-on-demand", story_mqtt_library_on_demand, None),
]
