"""The relays switched from a shell and over the session bus while the real kanalwerk runs: the
control switches of a second start, -query, gdbus against the service and the announcements it
makes, a bad switch, no program to reach, and another account that the service does not serve."""

import os
import re
import subprocess
import tempfile

import kw_e2e as e2e
from kw_e2e import card_line, expect, until

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
NAME = "de.kanalwerk.Kanalwerk"
PATH = "/de/kanalwerk/Kanalwerk"


def _shell(m, folder, *args, env=None, prefix=()):
    """kanalwerk run from a shell as a script runs it: its exit code, standard output and
    standard error."""
    out = subprocess.run([*prefix, os.path.join(folder, "kanalwerk"), *args],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         timeout=60, env=env or m.env(), cwd=m.root)
    return out.returncode, out.stdout, out.stderr


def _running(m, name, args=(), writes=(0,), env=None):
    folder = m.folder(name)
    kw = m.start(folder, args=args, env=env)
    got = kw.log.wait_cards(len(writes), timeout=WAIT)
    expect(got == list(writes), "the start-up's port writes", list(writes), got or kw.log.tail())
    expect(until(lambda: "true" in _gdbus(m, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.NameHasOwner", NAME), WAIT),
           f"kanalwerk takes {NAME} on the session bus", "owned", kw.log.tail())
    return folder, kw


def _gdbus(m, dest, path, method, *args, address=None, prefix=()):
    out = subprocess.run([*prefix, "gdbus", "call", "--address", address or m.session_bus,
                          "--dest", dest, "--object-path", path, "--method", method, *args],
                         capture_output=True, text=True, timeout=30, env=m._tool_env())
    return out.stdout.strip() if out.returncode == 0 else "error: " + out.stderr.strip()


def _call(m, method, *args, **kw):
    return _gdbus(m, NAME, PATH, f"de.kanalwerk.Kanalwerk.{method}", *args, **kw)


def _writes(m, kw, mark, count, address=None):
    """The card's values since the mark: `count` of them come, and after a round trip through
    kanalwerk's loop no more."""
    if count:
        kw.log.wait_cards(count, since=mark, timeout=WAIT)
    e2e.round_trip(m, kw, address)
    return [v for _, v in kw.log.cards(mark)]


def _query_lines(output, on, names):
    return [str(output)] + [f"{i + 1} {'on' if on[i] else 'off'}" +
                            (f" {names[i]}" if names[i] else "") for i in range(8)]


def story_switches_from_a_shell(m, ctx):
    """Each switch a click of its own, in the order given, one port write per change; the shell
    sees nothing and exit 0; -query prints the card's byte and each channel."""
    folder, kw = _running(m, "shell")
    mark = kw.log.mark()
    rc, out, err = _shell(m, folder, "-on:1,3", "-toggle:2", "-off:1", "-allon", "-alloff",
                          "-output:&H81")
    expect((rc, out, err) == (0, "", ""), "the hand-over ends with 0 and prints nothing",
           (0, "", ""), (rc, out, err))
    want = [1, 5, 7, 6, 7, 15, 31, 63, 127, 255, 254, 252, 248, 240, 224, 192, 128, 0, 129]
    got = _writes(m, kw, mark, len(want))
    expect(got == want, "the running kanalwerk's card, switch by switch",
           [card_line(v) for v in want], [card_line(v) for v in got])

    mark = kw.log.mark()
    rc, out, err = _shell(m, folder, "-toggle:8", "-query")
    # 129 typed leaves the buttons off; the toggle flips the card's bit 8, which is on: 129 - 128,
    # and -query tells the card's bits, not the buttons.
    want_query = _query_lines(1, [True] + [False] * 7, [e2e.PLACEHOLDER] * 8)
    expect((rc, out.splitlines(), err) == (0, want_query, ""),
           "-query after the switches before it", (0, want_query, ""), (rc, out, err))
    got = _writes(m, kw, mark, 1)
    expect(got == [1], "the toggle is one write", [card_line(1)], [card_line(v) for v in got])

    mark = kw.log.mark()
    rc, out, err = _shell(m, folder, "-query", "-toggle:2", "-query")
    want_query = (_query_lines(1, [True] + [False] * 7, [e2e.PLACEHOLDER] * 8) +
                  _query_lines(3, [True, True] + [False] * 6, [e2e.PLACEHOLDER] * 8))
    expect((rc, out.splitlines(), err) == (0, want_query, ""),
           "each -query at its place: before the toggle and after it", (0, want_query, ""),
           (rc, out, err))
    got = _writes(m, kw, mark, 1)
    expect(got == [3], "the toggle between them is one write", [card_line(3)],
           [card_line(v) for v in got])
    expect(m.processes(os.path.join(folder, "kanalwerk")) == [kw.pid],
           "no second kanalwerk stays", [kw.pid], m.processes(os.path.join(folder, "kanalwerk")))


def story_bad_switch(m, ctx):
    """A channel 9 after a good one: one line on stderr, exit 2, nothing handed over; with no
    program running the same, and nothing starts."""
    folder, kw = _running(m, "bad")
    mark = kw.log.mark()
    for args in (["-on:1", "-on:9"], ["-toggle:a"], ["-off:"], ["-output:300"]):
        rc, out, err = _shell(m, folder, *args)
        expect(rc == 2 and out == "" and len(err.splitlines()) == 1 and "nichts" in err,
               f"{args}: one line, exit 2", "exit 2, one line", (rc, out, err))
    expect(_writes(m, kw, mark, 0) == [], "the running card is not touched", [],
           [card_line(v) for v in kw.log.cards(mark)])
    os.kill(kw.pid, 15)
    expect(kw.wait_exit(WAIT) is not None, "kanalwerk ends", "ended", "still running")
    rc, out, err = _shell(m, folder, "-on:9")
    expect(rc == 2 and len(err.splitlines()) == 1 and "„-on:9“" in err,
           "no program running: the same line and exit 2", "exit 2", (rc, out, err))
    expect(m.processes(os.path.join(folder, "kanalwerk")) == [], "nothing starts", [],
           m.processes(os.path.join(folder, "kanalwerk")))


def story_no_program_running(m, ctx):
    """-query with nothing to ask: one line, exit 3. Switches with nothing running: the program
    starts as ever (the stored default) and then acts on them."""
    folder = m.folder("none")
    rc, out, err = _shell(m, folder, "-query")
    expect(rc == 3 and out == "" and len(err.splitlines()) == 1, "-query alone: exit 3, one line",
           "exit 3", (rc, out, err))
    with open(os.path.join(folder, "kanalwerk.dat"), "wb") as f:
        f.write(b"[General]\r\nDefault=6\r\n")
    kw = m.start(folder, args=["-on:1", "-toggle:3"])
    got = kw.log.wait_cards(5, timeout=WAIT)
    expect(got == [2, 6, 6, 7, 3], "the default's writes, then the switches'",
           [card_line(v) for v in (2, 6, 6, 7, 3)], got or kw.log.tail())
    rc, out, err = _shell(m, folder, "-query")
    expect(rc == 0 and out.splitlines()[:4] == ["3", f"1 on {e2e.PLACEHOLDER}",
                                                f"2 on {e2e.PLACEHOLDER}",
                                                f"3 off {e2e.PLACEHOLDER}"],
           "the started program answers -query", "3, 1 on, 2 on, 3 off", (rc, out, err))


def story_during_the_pause(m, ctx):
    """A hand-over while the running program sits in the pause of -wait: the call waits for the
    end of its start-up, and the switch comes after the start-up's write."""
    folder = m.folder("pause")
    kw = m.start(folder, args=["-wait"])
    expect(until(lambda: "true" in _gdbus(m, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.NameHasOwner", NAME), WAIT),
           "the name is taken before the pause", "owned", kw.log.tail())
    expect(kw.log.cards() == [], "still in the pause", [], kw.log.tail())
    rc, out, err = _shell(m, folder, "-on:2")
    expect((rc, out, err) == (0, "", ""), "the hand-over waits and is taken", (0, "", ""),
           (rc, out, err))
    got = _writes(m, kw, 0, 2)
    expect(got == [0, 2], "the start-up's write, then the switch", [0, 2], got)


def story_gdbus(m, ctx):
    """The service's methods and properties as gdbus sees them; PropertiesChanged once for each
    event, a click and a command alike; a wrong channel is refused and switches nothing."""
    folder, kw = _running(m, "gdbus", args=["NOHIDE"])
    window = m.window_of(kw.pid)
    expect(window is not None, "the window is open", "a window", kw.log.tail())
    intro = _gdbus(m, NAME, PATH, "org.freedesktop.DBus.Introspectable.Introspect")
    for member in ("SetChannel", "Toggle", "AllOn", "AllOff", "SetOutput", "Output", "Channels",
                   "Names", "Card"):
        expect(f'name="{member}"' in intro, f"the object lists {member}", member, intro[:300])

    monitor_log = os.path.join(m.root, "logs", "monitor.log")
    with open(monitor_log, "w") as f:
        monitor = subprocess.Popen(["gdbus", "monitor", "--address", m.session_bus, "--dest",
                                    NAME, "--object-path", PATH], stdout=f,
                                   stderr=subprocess.STDOUT, env=m._tool_env())
    try:
        def signals():
            with open(monitor_log) as f:
                return [ln for ln in f.read().splitlines() if "PropertiesChanged" in ln]
        until(lambda: os.path.getsize(monitor_log) > 0, WAIT)  # monitoring
        mark = kw.log.mark()
        for args, want in ((("SetChannel", "3", "true"), [4]), (("Toggle", "1"), [5]),
                           (("AllOn",), [7, 15, 31, 63, 127, 255]),
                           (("AllOff",), [254, 252, 248, 240, 224, 192, 128, 0]),
                           (("SetOutput", "9"), [9])):
            before = len(signals())
            out = _call(m, *args)
            expect(out == "()", f"{args[0]} answers", "()", out)
            got = _writes(m, kw, mark, len(want))
            expect(got == want, f"{args} on the card", want, got)
            expect(until(lambda: len(signals()) == before + 1, WAIT) and
                   (e2e.round_trip(m, kw) or len(signals()) == before + 1),
                   f"one PropertiesChanged for {args[0]}", before + 1, signals()[before:])
            mark = kw.log.mark()
        last = signals()[-1]
        expect("'Output': <byte 0x09>" in last, "the announcement carries the byte",
               "'Output': <byte 0x09>", last)

        # A click on button "2", as the user does it.
        before = len(signals())
        x, y, _, _ = m.geometry(window)
        t = e2e.TWIPS_PER_PIXEL
        m.click(x + (120 + 615 // 2) // t, y + (120 + 600 + 615 // 2) // t)
        got = _writes(m, kw, mark, 1)
        expect(got == [11], "the click writes 9 | 2", [11], got)
        expect(until(lambda: len(signals()) == before + 1, WAIT), "a click is announced too",
               before + 1, signals()[before:])
        # The card's bits: 9 typed left buttons "1" and "4" off, but their relays are on.
        expect("'Channels': <[true, true, false, true, false" in signals()[-1],
               "with the card's channels", "[true, true, false, true, ...]", signals()[-1])

        prop = _gdbus(m, NAME, PATH, "org.freedesktop.DBus.Properties.Get", NAME, "Channels")
        expect(prop.startswith("(<[true, true, false, true, false"), "Channels reads back",
               "the bits of 11", prop)
        mark = kw.log.mark()
        for args in (("Toggle", "9"), ("Toggle", "0"), ("SetChannel", "12", "true")):
            out = _call(m, *args)
            expect("InvalidArgs" in out, f"{args} is refused", "InvalidArgs", out)
        out = _gdbus(m, NAME, PATH, "org.freedesktop.DBus.Properties.Set", NAME, "Output",
                     "<byte 3>")
        expect("PropertyReadOnly" in out, "properties are only read", "PropertyReadOnly", out)
        expect(_writes(m, kw, mark, 0) == [], "nothing refused reaches the card", [],
               kw.log.cards(mark))
    finally:
        monitor.terminate()
        monitor.wait(5)


def story_blink_announced(m, ctx):
    """A blink tick is a change too: announced, one signal per tick."""
    folder = m.folder("blink")
    with open(os.path.join(folder, "kanalwerk.dat"), "wb") as f:
        f.write(b"[Blinker_1]\r\nChn_0=1\r\nChn_1=1\r\nSpeed=200\r\n")
    kw = m.start(folder)
    expect(kw.log.wait_cards(1, timeout=WAIT) == [0], "the start writes 0", [0], kw.log.tail())
    expect(until(lambda: "true" in _gdbus(m, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.NameHasOwner", NAME), WAIT),
           "the service is there", "owned", kw.log.tail())
    monitor_log = os.path.join(m.root, "logs", "blink-monitor.log")
    with open(monitor_log, "w") as f:
        monitor = subprocess.Popen(["gdbus", "monitor", "--address", m.session_bus, "--dest",
                                    NAME, "--object-path", PATH], stdout=f,
                                   stderr=subprocess.STDOUT, env=m._tool_env())
    try:
        until(lambda: os.path.getsize(monitor_log) > 0, WAIT)
        mark = kw.log.mark()
        _writes(m, kw, mark, 4)

        def announced():
            with open(monitor_log) as f:
                return f.read().count("PropertiesChanged") >= 2

        # The monitor prints a tick's announcement after its card line may already be read.
        until(announced, WAIT)
        monitor.terminate()
        monitor.wait(5)
        with open(monitor_log) as f:
            sig = [ln for ln in f.read().splitlines() if "PropertiesChanged" in ln]
        ticks = [v for _, v in kw.log.cards(mark)]
        # Each tick toggles both channels: two writes, one announcement.
        expect(len(sig) >= 2 and len(sig) <= len(ticks) // 2 + 1,
               "one announcement per tick, not per channel", f"about {len(ticks) // 2}",
               f"{len(sig)} for {len(ticks)} writes")
        # A tick changes the byte and the channels; the names and the card's way stay.
        expect(all("'Output'" in ln and "'Channels'" in ln and "'Names'" not in ln and
                   "'Card'" not in ln for ln in sig),
               "each announcement carries only what the tick changed", "Output and Channels",
               sig[:3])
    finally:
        if monitor.poll() is None:
            monitor.terminate()
            monitor.wait(5)


BURST_CLIENT = r"""
import sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
kw = bus.get_object("de.kanalwerk.Kanalwerk", "/de/kanalwerk/Kanalwerk")
for n in range(int(sys.argv[2])):
    channel = dbus.UInt32(n * 5 % 8 + 1)
    if n % 3:
        kw.Toggle(channel, dbus_interface="de.kanalwerk.Kanalwerk")
    else:
        kw.SetChannel(channel, dbus.Boolean(n % 2), dbus_interface="de.kanalwerk.Kanalwerk")
print(int(kw.Get("de.kanalwerk.Kanalwerk", "Output",
                 dbus_interface="org.freedesktop.DBus.Properties")))
"""


def story_burst_read_back(m, ctx):
    """A burst of commands on one connection, then the properties read on the same one and by
    a fresh caller: both say the byte the card got last, and so does the last announcement."""
    folder, kw = _running(m, "burst")
    monitor_log = os.path.join(m.root, "logs", "burst-monitor.log")
    with open(monitor_log, "w") as f:
        monitor = subprocess.Popen(["gdbus", "monitor", "--address", m.session_bus, "--dest",
                                    NAME, "--object-path", PATH], stdout=f,
                                   stderr=subprocess.STDOUT, env=m._tool_env())
    # Who asks the bus daemon which account a caller runs as: kanalwerk, once per caller.
    lookups_log = os.path.join(m.root, "logs", "burst-lookups.log")
    with open(lookups_log, "w") as f:
        lookups = subprocess.Popen(
            ["dbus-monitor", "--address", m.session_bus,
             "type='method_call',interface='org.freedesktop.DBus',"
             "member='GetConnectionUnixUser'"], stdout=f, stderr=subprocess.STDOUT,
            env=m._tool_env())

    def asked():
        with open(lookups_log) as f:
            return f.read().count("member=GetConnectionUnixUser")
    try:
        until(lambda: os.path.getsize(monitor_log) > 0 and os.path.getsize(lookups_log) > 0,
              WAIT)
        mark = kw.log.mark()
        out = subprocess.run(["/usr/bin/python3", "-c", BURST_CLIENT, m.session_bus, "300"],
                             capture_output=True, text=True, timeout=120, env=m._tool_env())
        expect(out.returncode == 0, "the burst is answered", "exit 0", out.stderr[-500:])
        read = int(out.stdout.strip())
        # Asked after the commands, answered once they reached the card; the barrier takes in
        # every line written before its answer. Its call is a caller of its own, asked for after
        # everything of the burst: once the monitor shows its lookup, it has shown all the
        # burst's.
        e2e.round_trip(m, kw)
        cards = [v for _, v in kw.log.cards(mark)]
        expect(cards and cards[-1] == read, "the caller reads the card's byte, and nothing is "
               "written after it", read, cards[-5:])
        expect(until(lambda: asked() >= 2, WAIT) and asked() == 2,
               "the account of the burst's caller is asked once, not per command (and the "
               "barrier's once)", 2, asked())
        fresh = _gdbus(m, NAME, PATH, "org.freedesktop.DBus.Properties.Get", NAME, "Output")
        expect(fresh == f"(<byte 0x{read:02x}>,)", "a new caller reads it too",
               f"(<byte 0x{read:02x}>,)", fresh)

        def last_announced():
            with open(monitor_log) as f:
                sig = [ln for ln in f.read().splitlines() if "PropertiesChanged" in ln]
            return sig[-1] if sig else ""
        expect(until(lambda: f"'Output': <byte 0x{read:02x}>" in last_announced(), WAIT),
               "the last announcement says it", f"'Output': <byte 0x{read:02x}>",
               last_announced())
        expect("'Names'" not in last_announced() and "'Card'" not in last_announced(),
               "with only what the commands changed", "no Names, no Card", last_announced())
        expect(until(lambda: asked() == 3, WAIT), "a new caller is asked for anew", 3, asked())
    finally:
        for watcher in (monitor, lookups):
            watcher.terminate()
            watcher.wait(5)


def story_other_session(m, ctx):
    """The program runs, but on another session's bus (the same user logged in twice): the switch
    says so in one line and ends with 3; nothing is switched, and no second program starts."""
    folder, kw = _running(m, "session")
    other = m._bus()
    mark = kw.log.mark()
    rc, out, err = _shell(m, folder, "-on:1", env=m.env(DBUS_SESSION_BUS_ADDRESS=other))
    expect(rc == 3 and out == "" and len(err.splitlines()) == 1 and NAME in err,
           "exit 3 and one line naming the service", "exit 3", (rc, out, err))
    expect(_writes(m, kw, mark, 0) == [], "the card is not touched", [], kw.log.cards(mark))
    expect(m.processes(os.path.join(folder, "kanalwerk")) == [kw.pid], "no second kanalwerk",
           [kw.pid], m.processes(os.path.join(folder, "kanalwerk")))


def _open_bus(m):
    """A session bus that lets every account connect (its policy the session's, with every
    user allowed), on an abstract socket of the run's own network namespace."""
    folder = tempfile.mkdtemp(prefix="openbus-", dir=m.root)
    config = os.path.join(folder, "session.conf")
    with open("/usr/share/dbus-1/session.conf") as f:
        text = f.read()
    text = re.sub(r"<listen>.*?</listen>",
                  f"<listen>unix:abstract=kw-open-bus-{os.getpid()}</listen>", text)
    text = text.replace("<policy context=\"default\">",
                        "<allow_anonymous/><policy context=\"default\"><allow user=\"*\"/>")
    text = text.replace("<auth>EXTERNAL</auth>", "<auth>EXTERNAL</auth><auth>ANONYMOUS</auth>")
    text = re.sub(r"<(standard_session_servicedirs|syslog)/>", "", text)
    with open(config, "w") as f:
        f.write(text)
    out = subprocess.run(["dbus-daemon", f"--config-file={config}", "--fork", "--print-pid=1",
                          "--print-address=1"], capture_output=True, text=True, timeout=10)
    lines = out.stdout.split()
    if out.returncode != 0 or len(lines) < 2:
        raise e2e.Unavailable(f"an open session bus did not start: {out.stderr}")
    m._daemons.append(int(lines[1]))
    return lines[0]


def story_another_account(m, ctx):
    """On a bus that lets nobody connect, nobody's calls are refused and switch nothing; nobody's
    own switches find no program of theirs and do not reach this one."""
    address = _open_bus(m)
    folder, kw = None, None
    folder = m.folder("owner")
    kw = m.start(folder, env=m.env(DBUS_SESSION_BUS_ADDRESS=address))
    expect(kw.log.wait_cards(1, timeout=WAIT) == [0], "the start writes 0", [0], kw.log.tail())
    expect(until(lambda: "true" in _gdbus(m, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.NameHasOwner", NAME,
                                          address=address), WAIT),
           "the service is on the open bus", "owned", kw.log.tail())
    nobody = ("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--")
    reached = _gdbus(m, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.GetId", address=address, prefix=nobody)
    expect(not reached.startswith("error"), "nobody can connect to this bus", "an id", reached)
    mark = kw.log.mark()
    for args in (("SetChannel", "1", "true"), ("AllOn",), ("SetOutput", "255")):
        out = _call(m, *args, address=address, prefix=nobody)
        expect("AccessDenied" in out, f"nobody's {args[0]} is refused", "AccessDenied", out)
    out = _gdbus(m, NAME, PATH, "org.freedesktop.DBus.Properties.GetAll", NAME, address=address,
                 prefix=nobody)
    expect("AccessDenied" in out, "nobody reads nothing either", "AccessDenied", out)
    out = _gdbus(m, NAME, PATH, "org.freedesktop.DBus.Properties.Get", NAME, "Card",
                 address=address, prefix=nobody)
    expect("AccessDenied" in out, "nor which way the card is driven", "AccessDenied", out)

    e2e.login_folder(65534, 65534)
    shared = tempfile.mkdtemp(prefix="nobody-", dir="/tmp")
    os.chmod(shared, 0o755)
    program = os.path.join(shared, "kanalwerk")
    subprocess.run(["cp", os.path.join(folder, "kanalwerk"), program], check=True)
    env = m.env(DBUS_SESSION_BUS_ADDRESS=address, HOME=shared,
                XDG_RUNTIME_DIR="/run/user/65534")
    try:
        rc, out, err = _shell(m, shared, "-query", env=env, prefix=nobody)
        expect(rc == 3 and out == "" and "läuft nicht" in err,
               "nobody's -query finds no program of theirs",
               "exit 3", (rc, out, err))
    finally:
        subprocess.run(["rm", "-rf", shared])
    expect(_writes(m, kw, mark, 0, address) == [], "the owner's card is not touched", [],
           kw.log.cards(mark))
    out = _call(m, "SetChannel", "2", "true", address=address)
    expect(out == "()" and _writes(m, kw, mark, 1, address) == [2],
           "the owner is served on the same bus",
           "() and a write of 2", out)


STORIES = [
    ("switches-from-a-shell", story_switches_from_a_shell, None),
    ("bad-switch", story_bad_switch, None),
    ("no-program-running", story_no_program_running, None),
    ("during-the-pause", story_during_the_pause, None),
    ("gdbus", story_gdbus, None),
    ("blink-announced", story_blink_announced, None),
    ("burst-read-back", story_burst_read_back, None),
    ("other-session", story_other_session, None),
    ("another-account", story_another_account, None),
]
