#!/usr/bin/python3
"""Whole-program runs of the Linux kanalwerk and ruhewacht on a stand-in machine: a private bus
with a mocked logind in place of the system bus, an X server, real clicks, real signals, and the
simulated card's lines on kanalwerk's standard error.

    run_e2e.py --bin FOLDER [--faults | --group NAME] [--only NAME ...] [--keep]

FOLDER holds the built kanalwerk and ruhewacht. --faults runs the stories of faults and load
(fault_stories.py) instead of the others; --group NAME those of NAME_stories.py (each such file
is a ctest of its own, e2e_linux_NAME). Exit code 0: every story held; 1: one failed;
77: this machine cannot run them (a tool missing)."""

import argparse
import importlib
import os
import re
import shutil
import signal
import sys
import time
import traceback

sys.dont_write_bytecode = True  # nothing of a run lands in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_stories  # noqa: E402
import fault_stories  # noqa: E402
import kw_e2e as e2e  # noqa: E402
from kw_e2e import Failed, card_line, expect, startup_writes, until  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
QUIET = 0.25  # how long to watch for a line that must not come


class Context:
    """What the chained stories hand on: the running main program and its folder."""
    kanalwerk = None
    folder = None


def settings(folder):
    path = os.path.join(folder, "kanalwerk.dat")
    expect(os.path.exists(path), "the settings file in the program folder", path, "no such file")
    return e2e.read_profile(path)


def expect_saved(profile, names=None, speeds=(1000, 1000), port="378"):
    """Everything the shutdown writes is there, and the output byte is not."""
    names = names or {}
    seen = {s: dict(v) for s, v in profile.items()}
    want = {
        "general": {"port": port},
        "blinker_1": {"speed": str(speeds[0]), **{f"chn_{i}": "0" for i in range(8)}},
        "blinker_2": {"speed": str(speeds[1]), **{f"chn_{i}": "0" for i in range(8)}},
        "captions": {f"chn_{i}": names.get(i, e2e.PLACEHOLDER) for i in range(8)},
        "icons": {f"chn_{i}": "" for i in range(8)},
    }
    for section, keys in want.items():
        got = {k: seen.get(section, {}).get(k) for k in keys}
        expect(got == keys, f"[{section}] of the settings file after the shutdown", keys, got)
    expect("default" not in seen.get("general", {}), "the output byte is not saved at shutdown",
           "no General/Default", seen.get("general"))


def started(m, folder, args=(), env=None, writes=None):
    """Starts kanalwerk and waits until its start-up has written the port and shown the window."""
    kw = m.start(folder, args=args, env=env)
    if writes is not None:
        got = kw.log.wait_cards(len(writes), timeout=WAIT)
        expect(got == writes, "the start-up's port writes", writes, got or kw.log.tail())
    window = m.window_of(kw.pid)
    expect(window is not None, "kanalwerk's window appears (no tray host, so it stays shown)",
           "a visible window named Kanalwerk", f"none; stderr: {kw.log.tail()}")
    kw.window = window
    return kw


def button_centre(m, window, index):
    x, y, _, _ = m.geometry(window)
    size = 615 / e2e.TWIPS_PER_PIXEL
    return (x + int(120 / e2e.TWIPS_PER_PIXEL + size / 2),
            y + int((120 + 600 * index) / e2e.TWIPS_PER_PIXEL + size / 2))


def click_channel(m, kw, index, expected):
    """Clicks channel button `index` and expects exactly the one write of `expected`."""
    mark = kw.log.mark()
    m.click(*button_centre(m, kw.window, index))
    kw.log.wait_cards(1, since=mark, timeout=WAIT)
    kw.log.quiet(QUIET)
    got = [v for _, v in kw.log.cards(mark)]
    expect(got == [expected], f"one port write for a click on button {index + 1}",
           card_line(expected), [card_line(v) for v in got] or kw.log.lines(mark))


# --- Stories -------------------------------------------------------------------------------


def story_start(m, ctx):
    folder = m.folder("main")
    kw = started(m, folder, writes=[0])
    lines = kw.log.lines()
    first_card = next(i for i, ln in enumerate(lines) if e2e.card_value(ln) is not None)
    expect(lines[first_card] == card_line(0), "the first card line of a first start",
           card_line(0), lines[first_card])
    ports = [ln for ln in lines if ln.startswith("port:")]
    expect(len(ports) == 1 and lines.index(ports[0]) < first_card,
           "one line saying which way the port goes, before the first write",
           "one 'port: ...' line", ports)
    expect(ports[0].startswith("port: simulated card"), "the runs keep to the simulated card",
           "port: simulated card ...", ports[0])
    kw.log.quiet(QUIET)
    expect([v for _, v in kw.log.cards()] == [0], "a first start writes the port once",
           [card_line(0)], [ln for ln in kw.log.lines() if ln.startswith("card")])
    expect(not os.path.exists(os.path.join(folder, "kanalwerk.dat")),
           "nothing is saved at start-up", "no settings file", "kanalwerk.dat exists")
    ctx.kanalwerk, ctx.folder = kw, folder


def story_clicks(m, ctx):
    kw = ctx.kanalwerk
    expect(kw is not None and kw.alive(), "a running kanalwerk from the start story", "running",
           "none")
    x, y, w, h = m.geometry(kw.window)
    size = tuple(t // e2e.TWIPS_PER_PIXEL for t in e2e.CLIENT_TWIPS)
    expect((w, h) == size, "the window's client area at 96 dpi", size, (w, h))
    # Qt centres the window before the manager has framed it: off by at most the frame.
    frame, _ = m.frame_of(kw.window)
    slack = (frame["w"] - w + 1, frame["h"] - h + 1) if frame else (1, 1)
    centred = ((e2e.SCREEN[0] - w) // 2, (e2e.SCREEN[1] - h) // 2)
    expect(abs(x - centred[0]) <= slack[0] and abs(y - centred[1]) <= slack[1],
           "the window is centred", f"{centred} within {slack}", (x, y))
    for index, byte in ((0, 1), (2, 5), (5, 37)):
        click_channel(m, kw, index, byte)


def standby_cycle(m, ctx, byte, handed_args):
    """PrepareForSleep true, then false only once logind would let the machine sleep (no delay
    lock left): the companion must listen before the last lock goes. Hands the restarted kanalwerk
    on in ctx and gives how long the lock outlived the main program."""
    kw, folder = ctx.kanalwerk, ctx.folder
    locks = until(m.sleep_delay_locks, WAIT)
    expect(len(locks) == 1, "kanalwerk holds one sleep delay lock before the suspend",
           "one ('sleep', ..., 'delay')", m.inhibitors())
    mark = kw.log.mark()
    m.prepare_for_sleep(True)

    companion = m.find(os.path.join(folder, "ruhewacht"), kw.log, folder)
    expect(companion is not None, "ruhewacht starts at PrepareForSleep(true)",
           "a ruhewacht process", f"none; stderr: {kw.log.lines(mark)}")
    argv = until(companion.cmdline, WAIT)
    handed = [os.path.join(folder, "kanalwerk"), *handed_args]
    expect(argv is not None and os.path.basename(argv[0]) == "ruhewacht" and argv[1:] == handed,
           "ruhewacht's command line", ["ruhewacht", *handed], argv)
    code = kw.wait_exit(WAIT)
    expect(not kw.alive(), "kanalwerk ends after starting ruhewacht", "ended", "still running")
    if code is not None:  # unknown only when the run could not be the reaper of an orphan
        expect(code == 0, "kanalwerk ends through its shutdown", "exit code 0", f"exit code {code}")
    expect_saved(settings(folder))

    t0 = time.monotonic()
    free = until(lambda: not m.sleep_delay_locks(), WAIT)
    held_for = time.monotonic() - t0
    expect(free, "every sleep delay lock goes once ruhewacht listens (logind may sleep then)",
           "no delay lock", m.inhibitors())
    expect(companion.alive(), "ruhewacht waits for the resume", "running", "ended")
    expect(kw.log.cards(mark) == [], "the relays stay as they are over the handoff",
           "no port write", kw.log.lines(mark))

    mark = kw.log.mark()
    m.prepare_for_sleep(False)
    back = m.find(os.path.join(folder, "kanalwerk"), kw.log, folder, exclude=[kw.pid])
    expect(back is not None, "kanalwerk is back after PrepareForSleep(false)", "a new kanalwerk",
           f"none; stderr: {kw.log.lines(mark)}")
    want = startup_writes(byte)
    got = kw.log.wait_cards(len(want), since=mark, timeout=WAIT)
    expect(got == want, "the restarted kanalwerk's port writes", [card_line(v) for v in want],
           [card_line(v) for v in got] or kw.log.lines(mark))
    argv = until(back.cmdline, WAIT)
    expect(argv == handed, "the restarted kanalwerk's command line", handed, argv)
    code = companion.wait_exit(WAIT)
    expect(not companion.alive(), "ruhewacht is gone after the restart", "ended", "still running")
    if code is not None:
        expect(code == 0, "ruhewacht ends as after a restart", "exit code 0", f"exit code {code}")
    locks = until(m.sleep_delay_locks, WAIT)
    expect(len(locks) == 1, "the restarted kanalwerk takes its sleep delay lock again",
           "one delay lock", m.inhibitors())
    back.window = m.window_of(back.pid)
    expect(back.window is not None, "the restarted kanalwerk shows its window", "a window", "none")
    ctx.kanalwerk = back
    return held_for


def story_standby(m, ctx):
    expect(ctx.kanalwerk is not None and ctx.kanalwerk.alive(),
           "a running kanalwerk at 37 from the clicks story", "running", "none")
    ctx.lock_gone_after = standby_cycle(m, ctx, 37, ["-state:37"])


def story_second_cycle(m, ctx):
    expect(ctx.kanalwerk is not None and ctx.kanalwerk.alive(),
           "a restarted kanalwerk from the standby story", "running", "none")
    click_channel(m, ctx.kanalwerk, 5, 5)
    standby_cycle(m, ctx, 5, ["-state:5", "-state:37"])


def story_second_instance(m, ctx):
    folder = m.folder("twice")
    path = os.path.join(folder, "kanalwerk.dat")
    with open(path, "wb") as f:
        f.write(b"[General]\r\nPort=378\r\nDefault=2\r\n[Captions]\r\nChn_0=Pumpe\r\n")
    first = started(m, folder, writes=startup_writes(2))
    before = (open(path, "rb").read(), os.stat(path).st_mtime_ns)
    mark = first.log.mark()

    t0 = time.monotonic()
    second = m.start(folder, args=["-state:5", "-wait"])
    code = second.wait_exit(8.0)  # below the ten seconds of "-wait", with room for a busy machine
    took = time.monotonic() - t0
    expect(code is not None and code >= 0, "a second start ends by itself at once, even with -wait",
           "ended within 8 s", "still running" if code is None else f"killed by signal {-code}")
    second.log.wait(lambda log: log.ended, WAIT)
    lines = second.log.lines()
    expect(not [ln for ln in lines if ln.startswith(("card", "port:"))],
           "the second start does not touch the port", "no card or port line", lines)
    expect(len(lines) == 1 and lines[0].startswith("kanalwerk: läuft bereits"),
           "the second start says in one line why nothing appears", "kanalwerk: läuft bereits ...",
           lines)
    expect(code == 0, "a second start ends with exit code 0", 0, code)
    first.log.quiet(QUIET)
    expect(first.log.cards(mark) == [], "the running instance is left alone", "no port write",
           first.log.lines(mark))
    expect(first.alive(), "the first instance keeps running", "running", "ended")
    after = (open(path, "rb").read(), os.stat(path).st_mtime_ns)
    expect(after == before, "the second start leaves the settings file unchanged", before, after)
    return f"ended in {took * 1000:.0f} ms"


def story_sigterm(m, ctx):
    folder = m.folder("term")
    # Values of its own, so that the saved file shows what the program held; the file is
    # Windows-1252, and a name passes through the window's text field on its way back.
    with open(os.path.join(folder, "kanalwerk.dat"), "wb") as f:
        f.write(b"[Captions]\r\nChn_1=<EMPTY>\r\nChn_3=K\xfcche\r\n[Blinker_2]\r\nSpeed=250\r\n")
    kw = started(m, folder, args=["-state:6"], writes=startup_writes(6))
    mark = kw.log.mark()
    os.kill(kw.pid, signal.SIGTERM)
    code = kw.wait_exit(WAIT)
    expect(code == 0, "SIGTERM ends kanalwerk through its shutdown", "exit code 0",
           "still running" if code is None else
           (f"killed by signal {-code}" if code < 0 else f"exit code {code}"))
    expect(kw.log.cards(mark) == [], "the shutdown leaves the relays as they are", "no port write",
           kw.log.lines(mark))
    expect_saved(settings(folder), names={1: "<EMPTY>", 3: "Küche"}, speeds=(1000, 250))


def story_no_system_bus(m, ctx):
    folder = m.folder("nobus")
    env = m.env(DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(m.root, "no-such-bus"))
    kw = started(m, folder, env=env, writes=[0])
    kw.log.quiet(QUIET)
    expect(kw.alive(), "kanalwerk runs without a system bus", "running", kw.log.lines())
    said = [ln for ln in kw.log.lines() if re.search(r"\bwithout\b", ln)]
    expect(len(said) == 1, "it says once that it runs without power handling",
           "one line with 'without'", kw.log.lines())
    os.kill(kw.pid, signal.SIGTERM)
    kw.wait_exit(WAIT)


def _companion_not_executable(path, m):
    shutil.copy(m.ruhewacht, path)
    os.chmod(path, 0o644)  # even root cannot run a file without an execute bit


def _companion_folder(path, m):
    os.mkdir(path)
    os.chmod(path, 0o755)


def story_missing_companion(m, ctx):
    cases = [("missing", None), ("not executable", _companion_not_executable),
             ("a folder", _companion_folder)]
    for how, make in cases:
        folder = m.folder("alone-" + how.replace(" ", "-"), companion=False)
        if make:
            make(os.path.join(folder, "ruhewacht"), m)
        kw = started(m, folder, args=["-state:8"], writes=startup_writes(8))
        expect(len(until(m.sleep_delay_locks, WAIT)) == 1, f"{how}: kanalwerk holds its delay lock",
               "one delay lock", m.inhibitors())
        mark = kw.log.mark()
        m.prepare_for_sleep(True)
        reported = kw.log.wait(lambda log: log.lines(mark), WAIT)
        expect(reported, f"companion {how}: the failed handoff is reported", "one line on stderr",
               "nothing")
        free = until(lambda: not m.sleep_delay_locks(), WAIT)
        expect(free, f"companion {how}: the sleep is not held up", "no delay lock", m.inhibitors())
        kw.log.quiet(QUIET)
        expect(kw.alive(), f"companion {how}: kanalwerk stays when it cannot hand off", "running",
               "ended")
        expect(len(kw.log.lines(mark)) == 1 and kw.log.cards(mark) == [],
               f"companion {how}: one report and the relays as they are",
               "one line, no port write", kw.log.lines(mark))
        expect(not os.path.exists(os.path.join(folder, "kanalwerk.dat")),
               f"companion {how}: no shutdown ran", "no settings file", "kanalwerk.dat written")
        m.prepare_for_sleep(False)
        expect(len(until(m.sleep_delay_locks, WAIT)) == 1,
               f"companion {how}: after the resume the lock is taken again", "one delay lock",
               m.inhibitors())
        m.prepare_for_sleep(True)
        kw.log.quiet(QUIET)
        expect(kw.alive() and len(kw.log.lines(mark)) == 1 and kw.log.cards(mark) == [],
               f"companion {how}: a second suspend reports nothing new and switches nothing",
               "running, the one line", kw.log.lines(mark))
        m.prepare_for_sleep(False)
        m.end_programs()


def story_companion_by_hand(m, ctx):
    folder = m.folder("byhand")
    companion = m.start(folder, program="ruhewacht")
    expect(m.subscribed(companion.pid, WAIT), "ruhewacht started by hand listens on the bus",
           "a connection with a match rule", companion.log.lines())
    m.prepare_for_sleep(True)
    companion.log.quiet(QUIET)
    expect(companion.alive(), "a suspend changes nothing for ruhewacht", "running",
           companion.log.lines())
    m.prepare_for_sleep(False)
    code = companion.wait_exit(WAIT)
    expect(code == 1, "with nothing to start, ruhewacht reports and ends with exit code 1",
           "exit code 1", "still running" if code is None else f"exit code {code}")
    companion.log.wait(lambda log: log.ended, WAIT)
    lines = companion.log.lines()
    expect(len(lines) == 1, "one line on stderr says why", "one line", lines)
    expect(not m.processes(os.path.join(folder, "kanalwerk")), "nothing was started",
           "no kanalwerk", "a kanalwerk runs")


# Chained stories hand the running program on; a failure stops the rest of the chain.
STORIES = [
    ("start", story_start, None),
    ("clicks", story_clicks, "start"),
    ("standby", story_standby, "clicks"),
    ("second-cycle", story_second_cycle, "standby"),
    ("second-instance", story_second_instance, None),
    ("sigterm", story_sigterm, None),
    ("no-system-bus", story_no_system_bus, None),
    ("missing-companion", story_missing_companion, None),
    ("companion-by-hand", story_companion_by_hand, None),
] + desktop_stories.STORIES


def skipped(why):
    """A run that cannot run here. On a CI machine that is a failure: the machine is set up for
    exactly these runs, and a skip would pass for a success."""
    if os.environ.get("CI") == "true":
        print(f"e2e: FAIL, could not run under CI=true: {why}", file=sys.stderr)
        return 1
    print(f"e2e: SKIP, {why}", file=sys.stderr)
    return e2e.SKIP


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True, help="folder of the built kanalwerk and ruhewacht")
    parser.add_argument("--only", action="append", default=[], help="run only these stories")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folders")
    parser.add_argument("--faults", action="store_true",
                        help="the stories of faults and load instead of the others")
    parser.add_argument("--group", help="the stories of GROUP_stories.py instead of the others")
    parser.add_argument("--no-install", action="store_true", help="do not install missing tools")
    args = parser.parse_args()

    binaries = [os.path.abspath(os.path.join(args.bin, n)) for n in ("kanalwerk", "ruhewacht")]
    for b in binaries:
        if not os.access(b, os.X_OK):
            print(f"e2e: no executable {b}", file=sys.stderr)
            return 1
    if not args.no_install:
        e2e.install_missing(REPO)
    missing = e2e.missing_tools()
    if missing:
        return skipped("missing: " + ", ".join(missing))

    isolated = e2e.isolate()
    # As the first process of its namespace this one gets no default SIGTERM: end cleanly.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda n, _frame: sys.exit(128 + n))
    if not isolated:
        try:
            waited = e2e.take_turn()
        except e2e.Unavailable as why:
            return skipped(str(why))
        if waited >= 1:
            print(f"e2e: waited {waited:.0f} s for another run on the machine to end")
        if e2e.instance_lock_taken():
            return skipped("a Kanalwerk of this user is running here, and this run cannot have "
                           f"namespaces of its own ({e2e.shared_because()}); end it and run again")

    t_all = time.monotonic()
    results, passed = {}, set()
    try:
        with e2e.Machine(*binaries, keep=args.keep) as m:
            shared = f"shared machine ({e2e.shared_because()})"
            print(f"e2e: display {m.display}, {'own namespaces' if isolated else shared}"
                  + (f", files in {m.root}" if args.keep else ""))
            ctx = Context()
            if args.group:
                stories = importlib.import_module(args.group.replace("-", "_") + "_stories").STORIES
            else:
                stories = fault_stories.STORIES if args.faults else STORIES
            for name, story, needs in stories:
                if args.only and name not in args.only:
                    continue
                if needs and needs not in passed:
                    results[name] = "not run"
                    print(f"SKIP {name}: needs {needs}")
                    continue
                t0 = time.monotonic()
                first_log = len(m.logs)
                failure = None
                try:
                    note = story(m, ctx)
                except Failed as f:
                    failure = f
                except e2e.Skipped as why:
                    m.end_programs()
                    if os.environ.get("CI") == "true":  # as skipped() says
                        failure = Failed(f"could not run under CI=true: {why}")
                    else:
                        results[name] = "skip"
                        # In the words of a skipped run, which scripts/test shows after ctest.
                        print(f"e2e: SKIP {name}: {why}")
                        continue
                # Each story meets a machine with no program left, unless it continues one.
                continued = any(needed == name and (not args.only or later in args.only)
                                for later, _, needed in stories)
                if failure or not continued:
                    m.end_programs()
                if failure:
                    results[name] = "fail"
                    print(f"FAIL {name}: {failure}")
                    for log in m.logs[first_log:] or m.logs[-1:]:  # a chain's log came before
                        for line in log.tail(8):
                            print(f"    | {line}")
                    continue
                passed.add(name)
                results[name] = "pass"
                extra = f", {note}" if note else ""
                print(f"PASS {name} ({time.monotonic() - t0:.2f} s{extra})")
            if "standby" in passed:
                print(f"e2e: the delay lock went {ctx.lock_gone_after * 1000:.0f} ms after "
                      "kanalwerk had ended")
    except e2e.Unavailable as why:
        return skipped(str(why))
    except Exception:
        traceback.print_exc()
        return 1
    failed = [n for n, r in results.items() if r not in ("pass", "skip")]
    left = [n for n, r in results.items() if r == "skip"]
    print(f"e2e: {len(results) - len(failed) - len(left)} of {len(results)} stories held "
          f"in {time.monotonic() - t_all:.1f} s"
          + (f"; not held: {', '.join(failed)}" if failed else "")
          + (f"; skipped here: {', '.join(left)}" if left else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
