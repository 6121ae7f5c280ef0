"""Pulses in the real kanalwerk: a channel with a time in [Pulse] of its settings file, switched
on from a shell, goes off again by the program's own timer; the shutdown and the suspend hand
such a channel over off, and the file keeps [Pulse] as the user wrote it."""

import os
import signal
import subprocess

import kw_e2e as e2e
from kw_e2e import card_line, expect, until

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
NAME = "de.kanalwerk.Kanalwerk"

PULSE = b"[Pulse]\r\n; Tueroeffner, Pumpe\r\nChn_2=400\r\nchn_3=60000\r\n"


def _folder(m, name, settings):
    folder = m.folder(name)
    with open(os.path.join(folder, "kanalwerk.dat"), "wb") as f:
        f.write(settings)
    return folder


def _running(m, folder):
    kw = m.start(folder)
    got = kw.log.wait_cards(1, timeout=WAIT)
    expect(got == [0], "the start-up's port write", [card_line(0)], got or kw.log.tail())
    # The switches of a second start go over the session bus: the name must be taken.
    owned = until(lambda: "true" in m.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus.NameHasOwner", NAME,
                                               address=m.session_bus), WAIT)
    expect(owned, f"kanalwerk takes {NAME} on the session bus", "owned", kw.log.tail())
    return kw


def _shell(m, folder, *args):
    out = subprocess.run([os.path.join(folder, "kanalwerk"), *args], stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=60, env=m.env(), cwd=m.root)
    expect((out.returncode, out.stdout, out.stderr) == (0, "", ""),
           f"kanalwerk {' '.join(args)} hands over and ends with 0", (0, "", ""),
           (out.returncode, out.stdout, out.stderr))


def story_stored_time(m, ctx):
    """-on:3 with 400 ms for channel 3: on, and off once the time is over, one write each; then
    -on:4 with a minute and SIGTERM: channel 4 goes off before the end, and [Pulse] stays."""
    folder = _folder(m, "stored", PULSE)
    kw = _running(m, folder)
    mark = kw.log.mark()
    _shell(m, folder, "-on:3")
    kw.log.wait_cards(2, since=mark, timeout=WAIT)
    e2e.round_trip(m, kw)
    cards = kw.log.cards(mark)
    expect([v for _, v in cards] == [4, 0], "on, then off by the program",
           [card_line(4), card_line(0)], kw.log.lines(mark))
    # The moments are the reader's, each a little after its write: a slack for that, still far
    # from a time misread as a few milliseconds. The exact time is the virtual clock tests'.
    took = cards[1][0] - cards[0][0]
    expect(took >= 0.3, "off about the stored 400 ms later", ">= 0.3 s", f"{took:.3f} s")

    mark = kw.log.mark()
    _shell(m, folder, "-on:4", "-on:1")
    got = kw.log.wait_cards(2, since=mark, timeout=WAIT)
    expect(got == [8, 9], "channel 4 on for its minute, channel 1 for good",
           [card_line(8), card_line(9)], kw.log.lines(mark))
    os.kill(kw.pid, signal.SIGTERM)
    code = kw.wait_exit(WAIT)
    expect(code == 0, "SIGTERM ends kanalwerk through its shutdown", "exit code 0",
           "still running" if code is None else f"exit code {code}")
    got = [v for _, v in kw.log.cards(mark)]
    expect(got == [8, 9, 1], "the shutdown switches channel 4 off with one write",
           [card_line(v) for v in (8, 9, 1)], kw.log.lines(mark))
    with open(os.path.join(folder, "kanalwerk.dat"), "rb") as f:
        saved = f.read()
    expect(saved.startswith(PULSE + b"[") and saved.count(b"[Pulse]") == 1,
           "the shutdown leaves [Pulse] as the user wrote it", PULSE, saved[:len(PULSE) + 20])


def story_suspend(m, ctx):
    """A pending channel at the suspend: off with one write before kanalwerk ends, and the
    restart after the resume brings back only the channel that was on for good."""
    folder = _folder(m, "standby", b"[Pulse]\r\nChn_0=60000\r\n")
    kw = _running(m, folder)
    mark = kw.log.mark()
    _shell(m, folder, "-on:1,2")
    got = kw.log.wait_cards(2, since=mark, timeout=WAIT)
    expect(got == [1, 3], "channels 1 and 2 on", [card_line(1), card_line(3)], kw.log.lines(mark))
    expect(until(m.sleep_delay_locks, WAIT), "kanalwerk holds its sleep delay lock",
           "a delay lock", m.inhibitors())

    mark = kw.log.mark()
    m.prepare_for_sleep(True)
    companion = m.find(os.path.join(folder, "ruhewacht"), kw.log, folder)
    expect(companion is not None, "ruhewacht starts at PrepareForSleep(true)", "a ruhewacht",
           kw.log.lines(mark))
    argv = until(companion.cmdline, WAIT)
    handed = [os.path.join(folder, "kanalwerk"), "-state:2"]
    expect(argv is not None and argv[1:] == handed, "the handoff carries channel 2 alone",
           ["ruhewacht", *handed], argv)
    expect(kw.wait_exit(WAIT) is not None or not kw.alive(), "kanalwerk ends", "ended",
           "still running")
    got = [v for _, v in kw.log.cards(mark)]
    expect(got == [2], "channel 1 off with one write before the end", [card_line(2)],
           kw.log.lines(mark))
    expect(until(lambda: not m.sleep_delay_locks(), WAIT), "the delay lock goes",
           "no delay lock", m.inhibitors())

    mark = kw.log.mark()
    m.prepare_for_sleep(False)
    back = m.find(os.path.join(folder, "kanalwerk"), kw.log, folder, exclude=[kw.pid])
    expect(back is not None, "kanalwerk is back after the resume", "a new kanalwerk",
           kw.log.lines(mark))
    want = e2e.startup_writes(2)
    got = kw.log.wait_cards(len(want), since=mark, timeout=WAIT)
    expect(got == want, "the restart switches channel 2 alone", [card_line(v) for v in want],
           kw.log.lines(mark))
    e2e.round_trip(m, kw)
    expect(kw.log.cards(mark)[len(want):] == [], "and nothing after", [], kw.log.lines(mark))
    os.kill(back.pid, signal.SIGTERM)
    back.wait_exit(WAIT)


def story_asked_for(m, ctx):
    """A pulse asked for from a shell and over the session bus: on, then off by the program after
    the time asked, one write each; a time out of range switches nothing."""
    folder = _folder(m, "asked", b"")
    kw = _running(m, folder)
    for way, ask, byte in (
            ("-pulse:2:300 from a shell", lambda: _shell(m, folder, "-pulse:2:300"), 2),
            ("Pulse(5, 300) on the session bus",
             lambda: m.bus_call(NAME, "/de/kanalwerk/Kanalwerk", NAME + ".Pulse", "uint32 5",
                                "uint32 300", address=m.session_bus), 16)):
        mark = kw.log.mark()
        said = ask()
        expect(not (said or "").startswith("error"), f"{way} is taken", "taken", said)
        kw.log.wait_cards(2, since=mark, timeout=WAIT)
        cards = kw.log.cards(mark)
        expect([v for _, v in cards] == [byte, 0], f"{way}: on, then off by the program",
               [card_line(byte), card_line(0)], kw.log.lines(mark))
        took = cards[1][0] - cards[0][0]
        expect(took >= 0.2, f"{way}: off about 300 ms later", ">= 0.2 s", f"{took:.3f} s")
    mark = kw.log.mark()
    refused = m.bus_call(NAME, "/de/kanalwerk/Kanalwerk", NAME + ".Pulse", "uint32 5",
                         "uint32 0", address=m.session_bus)
    expect("InvalidArgs" in refused, "Pulse(5, 0) is refused", "InvalidArgs", refused)
    out = subprocess.run([os.path.join(folder, "kanalwerk"), "-pulse:2:86400001"],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60,
                         env=m.env(), cwd=m.root)
    expect(out.returncode == 2 and "-pulse:2:86400001" in out.stderr,
           "a time beyond a day ends the second start with 2", "2 and one line",
           (out.returncode, out.stderr))
    # The answer of the bus came after the refusal: nothing was written meanwhile.
    expect(kw.log.cards(mark) == [], "nothing switched by either", [], kw.log.lines(mark))


STORIES = [
    ("stored-time", story_stored_time, None),
    ("asked-for", story_asked_for, None),
    ("suspend", story_suspend, None),
]
