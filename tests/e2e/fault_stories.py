"""Runs of the real kanalwerk under faults and load: a settings file that is not what it should
be, writes cut off or killed midway, and every channel blinking fast for a while. How many kills
and how long the blinking last comes from the environment, so that scripts/faults runs the full
loops and the test suite a shorter share: KW_FAULT_KILLS, KW_FAULT_BLINK_SECONDS."""

import os
import pwd
import random
import resource
import signal
import subprocess
import time

import kw_e2e as e2e
from kw_e2e import expect, startup_writes, until

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
QUIET = 0.25

KILLS = int(os.environ.get("KW_FAULT_KILLS", "30"))
BLINK_SECONDS = float(os.environ.get("KW_FAULT_BLINK_SECONDS", "10"))

# A file of the programs' own making: the memberships are stored as 2, which the start-up reads
# as none and the shutdown saves as 0, so that every one of the shutdown's writes changes it.
OLD = ("[Blinker_1]\r\n" + "".join(f"Chn_{i}=2\r\n" for i in range(8)) +
       "[Blinker_2]\r\n" + "".join(f"Chn_{i}=2\r\n" for i in range(8))).encode()


def shutdown_writes():
    """What the shutdown writes, in its order: (section, key, value) with lower-case names."""
    writes = []
    for i in range(8):
        writes += [("captions", f"chn_{i}", e2e.PLACEHOLDER), ("icons", f"chn_{i}", ""),
                   ("blinker_1", f"chn_{i}", "0"), ("blinker_2", f"chn_{i}", "0")]
    return writes + [("general", "port", "378"), ("blinker_1", "speed", "1000"),
                     ("blinker_2", "speed", "1000")]


def states_of_the_shutdown(old_path):
    """The old file with the first k of the shutdown's writes, for each k from none to all: the
    files that writes reaching the disk one by one could leave when stopped."""
    profile = e2e.read_profile(old_path)
    states = [{s: dict(v) for s, v in profile.items()}]
    for section, key, value in shutdown_writes():
        profile.setdefault(section, {})[key] = value
        states.append({s: dict(v) for s, v in profile.items()})
    return states


def _new():
    profile = {}
    for section, key, value in shutdown_writes():
        profile.setdefault(section, {})[key] = value
    return profile


NEW = _new()  # the old file after the whole shutdown: it holds every key the shutdown writes


def whole(data):
    """A file every line of which is complete: a section, a key with its value, or empty."""
    if data and not data.endswith(b"\r\n"):
        return False
    for line in data.split(b"\r\n")[:-1]:
        if line and not (line.startswith(b"[") and line.endswith(b"]")) and b"=" not in line:
            return False
    return True


def started(m, folder, args=(), env=None, preexec=None, prefix=(), writes=(0,)):
    kw = m.start(folder, args=args, env=env, preexec=preexec, prefix=prefix)
    got = kw.log.wait_cards(len(writes), timeout=WAIT)
    expect(got == list(writes), "the start-up's port writes", list(writes), got or kw.log.tail())
    return kw


def reports(kw, since=0):
    """The lines that are not the card's, the port's or the power handling's."""
    return [ln for ln in kw.log.lines(since)
            if e2e.card_value(ln) is None and not ln.startswith(("port:", "power:"))
            and not e2e.standby_report(ln)]


def terminated(kw, what):
    os.kill(kw.pid, signal.SIGTERM)
    code = kw.wait_exit(WAIT)
    expect(code == 0, f"{what}: SIGTERM ends kanalwerk through its shutdown", "exit code 0",
           "still running" if code is None else f"exit code {code}")
    # Its last lines (the shutdown's report) may still be on their way through the pipe.
    kw.log.wait(lambda log: log.ended, WAIT)


def entries(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith("kanalwerk.dat"))


# --- A write cut off midway -------------------------------------------------------------------


def _size_limit():
    # A file grows to 64 bytes and no further; the write past it fails with EFBIG instead of
    # the signal ending the program.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))


def _full_disk(m, folder):
    """The program folder on a small tmpfs filled to the last byte; None where no tmpfs can be
    mounted here."""
    size = sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder))
    out = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size + 256 * 1024}", "kw-full",
                          folder], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    for name, source in (("kanalwerk", m.kanalwerk), ("ruhewacht", m.ruhewacht)):
        subprocess.run(["cp", "-p", source, os.path.join(folder, name)], check=True)
    with open(os.path.join(folder, "kanalwerk.dat"), "wb") as f:
        f.write(OLD)
    try:
        with open(os.path.join(folder, "filler"), "wb") as f:
            while True:
                f.write(b"\0" * 4096)
                f.flush()
    except OSError:
        pass
    try:  # the last few bytes the block-sized writes left
        with open(os.path.join(folder, "filler"), "ab") as f:
            while True:
                f.write(b"\0")
                f.flush()
    except OSError:
        pass
    return folder


def story_write_cut_off(m, ctx):
    notes = []
    for how in ("file size limit", "full disk"):
        folder = m.folder("cut-" + how.replace(" ", "-"))
        path = os.path.join(folder, "kanalwerk.dat")
        with open(path, "wb") as f:
            f.write(OLD)
        preexec = None
        if how == "file size limit":
            preexec = _size_limit
        elif _full_disk(m, folder) is None:
            notes.append("no tmpfs could be mounted: the full disk was not tried")
            continue
        try:
            kw = started(m, folder, preexec=preexec)
            kw.log.quiet(QUIET)
            expect(kw.alive(), f"{how}: kanalwerk runs", "running", kw.log.tail())
            terminated(kw, how)
            with open(path, "rb") as f:
                expect(f.read() == OLD, f"{how}: the old file stays whole", "the old bytes",
                       "changed")
            expect(entries(folder) == ["kanalwerk.dat"], f"{how}: no temporary file is left",
                   ["kanalwerk.dat"], entries(folder))
            said = reports(kw)
            expect(len(said) == 1 and "konnten nicht in" in said[0] and path in said[0],
                   f"{how}: the failed save is reported once", "one line naming the file", said)
        finally:
            if how == "full disk":
                m.end_programs()
                subprocess.run(["umount", folder], check=False)
        notes.append(how)
    # Without the fault the next run saves as always.
    folder = m.folder("cut-after")
    with open(os.path.join(folder, "kanalwerk.dat"), "wb") as f:
        f.write(OLD)
    kw = started(m, folder)
    terminated(kw, "the run after")
    expect(e2e.read_profile(os.path.join(folder, "kanalwerk.dat")) == NEW,
           "without the fault the next run saves everything", NEW,
           e2e.read_profile(os.path.join(folder, "kanalwerk.dat")))
    return ", ".join(notes)


# --- kill -9 during the shutdown's writes -------------------------------------------------------


def story_kill_during_shutdown(m, ctx):
    """SIGTERM starts the shutdown's 35 writes; SIGKILL follows at a random moment within them.
    They reach the disk together, as one replacement of the whole file, so what is left is the
    old file or the new one, whole; a temporary file left by a kill is cleared by the next run."""
    folder = m.folder("kill")
    path = os.path.join(folder, "kanalwerk.dat")
    with open(path, "wb") as f:
        f.write(OLD)
    states = states_of_the_shutdown(path)

    # How long a whole shutdown takes here: the kills fall within it.
    kw = started(m, folder)
    t0 = time.monotonic()
    terminated(kw, "the measured shutdown")
    span = time.monotonic() - t0
    expect(e2e.read_profile(path) == states[-1], "an uninterrupted shutdown saves everything",
           states[-1], e2e.read_profile(path))

    rng = random.Random(int(os.environ.get("KW_FAULT_SEED", str(time.time_ns()))))
    seen = {"old": 0, "partly": 0, "new": 0, "leftover": 0}
    for run in range(KILLS):
        with open(path, "wb") as f:  # a leftover temporary file stays for the next run
            f.write(OLD)
        kw = started(m, folder)
        delay = rng.uniform(0, span)
        os.kill(kw.pid, signal.SIGTERM)
        time.sleep(delay)
        os.kill(kw.pid, signal.SIGKILL)
        kw.wait_exit(WAIT)
        with open(path, "rb") as f:
            data = f.read()
        profile = e2e.read_profile(path)
        expect(whole(data) and profile in (states[0], states[-1]),
               f"run {run}: killed {delay * 1000:.1f} ms into the shutdown, the file is whole",
               "the old file or the new one", data[-120:])
        k = states.index(profile)
        seen["old" if k == 0 else "new" if k == len(states) - 1 else "partly"] += 1
        seen["leftover"] += entries(folder) != ["kanalwerk.dat"]

    # The next run over whatever the last kill left.
    kw = started(m, folder)
    terminated(kw, "the run after the kills")
    expect(e2e.read_profile(path) == states[-1], "the run after the kills saves everything",
           states[-1], e2e.read_profile(path))
    expect(entries(folder) == ["kanalwerk.dat"], "no temporary file is left after it",
           ["kanalwerk.dat"], entries(folder))
    return (f"{KILLS} kills within {span * 1000:.0f} ms: {seen['old']} old, {seen['partly']} "
            f"part-way, {seen['new']} new, {seen['leftover']} left a temporary file the next run "
            f"cleared")


# --- The settings file is not a file of settings ----------------------------------------------


class Unprivileged:
    """The user nobody where this runs as root: root reads a file of any mode."""

    def __init__(self):
        self.prefix, self.uid, self.gid = (), os.getuid(), os.getgid()
        if os.geteuid() == 0:
            entry = pwd.getpwnam("nobody")
            self.uid, self.gid = entry.pw_uid, entry.pw_gid
            self.prefix = ("setpriv", f"--reuid={self.uid}", f"--regid={self.gid}",
                           "--clear-groups", "--")

    def own(self, *paths):
        for p in paths:
            os.chown(p, self.uid, self.gid)


def _folder_instead(folder, path):
    os.mkdir(path)
    with open(os.path.join(path, "inside"), "wb") as f:
        f.write(b"keep")


def _unreadable(folder, path):
    with open(path, "wb") as f:
        f.write(OLD)
    os.chmod(path, 0)


def _link_elsewhere(folder, path):
    elsewhere = os.path.join(os.path.dirname(folder), os.path.basename(folder) + "-elsewhere")
    os.mkdir(elsewhere)
    with open(os.path.join(elsewhere, "real.dat"), "wb") as f:
        f.write(OLD)
    os.symlink(os.path.join(elsewhere, "real.dat"), path)


def _link_to_nothing(folder, path):
    os.symlink(os.path.join(folder, "gone.dat"), path)


HUGE = 300 * 1024 * 1024  # beyond the memory bound that no settings file comes near


def _huge(folder, path):
    with open(path, "wb") as f:
        f.write(OLD)
    os.truncate(path, HUGE)  # sparse: its size alone must keep it unread


def story_settings_not_a_file(m, ctx):
    # (name, make, the words of the one report or None for none, runs as nobody)
    cases = [
        ("a folder", _folder_instead, "konnten nicht gelesen werden", False),
        ("no read permission", _unreadable, "konnten nicht gelesen werden", True),
        ("a link to a file elsewhere", _link_elsewhere, None, False),
        ("a link to nothing", _link_to_nothing, "konnten nicht in", False),
        ("a file of 300 MiB", _huge, "ist zu groß", False),
    ]
    notes = []
    # A plain first start for comparison of time and memory.
    folder = m.folder("plain")
    t0 = time.monotonic()
    kw = started(m, folder)
    plain_start = kw.log.cards()[0][0] - t0
    kw.log.quiet(QUIET)
    plain_hwm = int(kw.status("VmHWM").split()[0])
    terminated(kw, "a plain start")

    user = Unprivileged()
    for name, make, said, as_user in cases:
        folder = m.folder("notafile-" + "-".join(name.split()[-2:]))
        path = os.path.join(folder, "kanalwerk.dat")
        make(folder, path)
        prefix, env = (), None
        if as_user:
            home = os.path.join(folder, "home")
            os.makedirs(os.path.join(home, "run"), mode=0o700)
            user.own(folder, path, home, os.path.join(home, "run"))
            e2e.login_folder(user.uid, user.gid)  # where its single-instance lock goes
            os.chmod(m.root, 0o711)
            prefix = user.prefix
            env = m.env(HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "run"))
        try:
            t0 = time.monotonic()
            kw = started(m, folder, prefix=prefix, env=env)
            took = kw.log.cards()[0][0] - t0
            kw.log.quiet(QUIET)
            hwm = int(kw.status("VmHWM").split()[0])
            expect(kw.alive(), f"{name}: kanalwerk starts and keeps running", "running",
                   kw.log.tail())
            terminated(kw, name)
        finally:
            os.chmod(m.root, 0o700)
        lines = reports(kw)
        if said is None:
            expect(lines == [], f"{name}: nothing to report", "no line", lines)
        else:
            expect(len(lines) == 1 and said in lines[0] and path in lines[0],
                   f"{name}: kanalwerk says once what it could not do",
                   f"one line with '{said}' and the path", lines)
        if name == "a folder":
            expect(os.path.isdir(path) and os.listdir(path) == ["inside"],
                   "the folder stays as it was", ["inside"], os.listdir(path))
        elif name == "no read permission":
            os.chmod(path, 0o600)
            with open(path, "rb") as f:
                expect(f.read() == OLD, "the unreadable file stays as it was", "the old bytes",
                       "changed")
        elif name == "a link to a file elsewhere":
            target = os.readlink(path) if os.path.islink(path) else None
            expect(target is not None, "the link stays a link", "a symbolic link",
                   "a regular file")
            expect(e2e.read_profile(target) == NEW, "the settings are saved through the link",
                   NEW, e2e.read_profile(target))
        elif name == "a link to nothing":
            expect(os.path.islink(path) and not os.path.exists(os.path.join(folder, "gone.dat")),
                   "the link to nothing is refused, not replaced by a file", "the link alone",
                   "a plain file" if not os.path.islink(path) else "gone.dat made")
        elif name == "a file of 300 MiB":
            expect(os.path.getsize(path) == HUGE, "the large file stays as it was", HUGE,
                   os.path.getsize(path))
            expect(took < plain_start + 1.0, "the large file does not hold up the start",
                   f"within a second of a plain start ({plain_start * 1000:.0f} ms)",
                   f"{took * 1000:.0f} ms")
            expect(hwm < plain_hwm + 10 * 1024, "the large file is not held in memory",
                   f"VmHWM within 10 MB of a plain start's {plain_hwm} kB", f"{hwm} kB")
            notes.append(f"300 MiB: start {took * 1000:.0f} ms (plain {plain_start * 1000:.0f} ms),"
                         f" VmHWM {hwm} kB (plain {plain_hwm} kB)")
        expect(entries(folder) == ["kanalwerk.dat"], f"{name}: no temporary file is left",
               ["kanalwerk.dat"], entries(folder))
    return "; ".join(notes)


# --- Every channel blinking fast ---------------------------------------------------------------


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_share(pid, seconds):
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


def ticks_of(cards, start_value=0):
    """Splits the port writes into the ticks of the two groups: channels 1-4 blink in group 1,
    5-8 in group 2, and each write flips one bit. A tick is the run of its four flips, in
    channel order; gives [(moment, group)] and the writes that fit no tick."""
    ticks, odd, value = [], [], start_value
    pending = []
    for t, v in cards:
        flipped = v ^ value
        value = v
        if flipped == 0 or flipped & (flipped - 1):
            odd.append(v)
            continue
        bit = flipped.bit_length() - 1
        group = 1 if bit < 4 else 2
        pending.append((t, group, bit % 4))
        if [b for _, g, b in pending if g == group] == [0, 1, 2, 3]:
            ticks.append((next(t for t, g, _ in pending if g == group), group))
            pending = [p for p in pending if p[1] != group]
    return ticks, odd + [p for p in pending]


def _ahead():
    try:
        os.nice(-10)
    except OSError:
        pass


EDGE_TICKS = 25  # ticks at each end of a blinking run that give its start and its end


def blink_load(m, seconds):
    """Gives the figures of a blinking run: ticks per group against the elapsed time, the
    largest deviation of a period, memory and CPU."""
    folder = m.folder("load")
    with open(os.path.join(folder, "kanalwerk.dat"), "wb") as f:
        f.write(b"[Blinker_1]\r\nSpeed=10\r\n" +
                b"".join(f"Chn_{i}=1\r\n".encode() for i in range(4)) +
                b"[Blinker_2]\r\nSpeed=15\r\n" +
                b"".join(f"Chn_{i}=1\r\n".encode() for i in range(4, 8)))
    # Ahead of the machine's other work where that is allowed: what is counted is the program's
    # timing, and on two cores shared with a build a 10 ms timer otherwise waits its turn.
    kw = m.start(folder, preexec=_ahead)
    expect(kw.log.wait(lambda log: len(log.cards()) > 20, WAIT), "the channels blink",
           "port writes", kw.log.tail())
    mark = kw.log.mark()
    start_value = kw.log.cards()[-1][1]
    rss, c0, t0 = [], cpu_seconds(kw.pid), time.monotonic()
    while time.monotonic() - t0 < seconds:
        time.sleep(min(1.0, seconds / 10))
        rss.append(int(kw.status("VmRSS").split()[0]))
    busy = (cpu_seconds(kw.pid) - c0) / (time.monotonic() - t0)
    # Ended and every line read, so that the last tick is whole: a tick's lines may come split.
    terminated(kw, "the blinking run")
    cards = kw.log.cards(mark)
    ticks, odd = ticks_of(cards, start_value)
    result = {"busy": busy, "rss": rss, "odd": odd, "writes": len(cards)}
    for group, period in ((1, 0.010), (2, 0.015)):
        moments = [t for t, g in ticks if g == group]
        gaps = [b - a for a, b in zip(moments, moments[1:])]
        # Tick n comes at start + n periods, its line that plus a delay of the machine's. The
        # least delay among the first and among the last ticks gives the start and the end as
        # the timer saw them: a tick lost or doubled between them moves the end by a period,
        # a busy machine's late lines do not.
        offsets = [t - n * period for n, t in enumerate(moments)]
        w = min(EDGE_TICKS, len(offsets) // 4)
        drift = min(offsets[-w:]) - min(offsets[:w])
        result[group] = {"ticks": len(moments) - 1,
                         "expected": len(moments) - 1 + drift / period,
                         "max_gap": max(gaps), "min_gap": min(gaps), "period": period,
                         # Deadlines a starved program could not keep: the timer starts a new
                         # grid rather than catching up with a burst of ticks on the relays.
                         "starved": sum(max(0, round(g / period) - 1) for g in gaps)}
    # The same program idle: nothing blinks.
    idle = m.start(m.folder("idle"))
    idle.log.wait_cards(1, timeout=WAIT)
    idle.log.quiet(1.0)
    result["idle"] = cpu_share(idle.pid, min(seconds, 10.0))
    terminated(idle, "the idle run")
    return result


def story_blink_load(m, ctx):
    r = blink_load(m, BLINK_SECONDS)
    expect(r["odd"] == [], "every write belongs to a whole tick of one group",
           "no stray write", r["odd"][:20])
    notes = []
    for group in (1, 2):
        g = r[group]
        # The count against the time the ticks spanned: a lost tick or a doubled one moves it by
        # one. The timers keep to their grid (the count has come within 0.05 of the time here),
        # and the start and the end are taken from the least late lines: 0.75 of a period leaves
        # room for the rest and none for a tick more or less.
        # Only where the lines show the program held off the processor for whole periods (a
        # machine busier than its cores) may that many ticks be missing.
        missing = g["expected"] - g["ticks"]
        expect(abs(missing) < 0.75 or 0 < missing < g["starved"] + 0.75,
               f"group {group}: as many ticks as the time allows",
               f"{g['expected']:.2f} +- 0.75 (fewer by at most {g['starved']} periods missed "
               f"whole)", g["ticks"])
        notes.append(f"group {group} every {g['period'] * 1000:.0f} ms: {g['ticks']} ticks for "
                     f"{g['expected']:.2f}, gaps {g['min_gap'] * 1000:.1f}-"
                     f"{g['max_gap'] * 1000:.1f} ms")
    rss = r["rss"]
    half = len(rss) // 2
    expect(max(rss[half:]) <= max(rss[:half]) + 512, "no growth of memory over the run",
           f"the second half within 512 kB of the first's peak {max(rss[:half])} kB",
           max(rss[half:]))
    notes.append(f"VmRSS {min(rss)}-{max(rss)} kB, CPU blinking {r['busy'] * 100:.1f} %, "
                 f"idle {r['idle'] * 100:.2f} %")
    return "; ".join(notes)


# --- Odd power sequences -------------------------------------------------------------------


def _one_lock(m, what):
    locks = until(m.sleep_delay_locks, WAIT)
    expect(len(locks) == 1, what, "one sleep delay lock", m.inhibitors())


def _handed_off(m, kw, mark):
    companion = m.find(os.path.join(kw.folder, "ruhewacht"), kw.log, kw.folder)
    expect(companion is not None, "ruhewacht starts at PrepareForSleep(true)", "a ruhewacht",
           f"none; stderr: {kw.log.lines(mark)}")
    expect(kw.wait_exit(WAIT) is not None or not kw.alive(), "kanalwerk ends after the handoff",
           "ended", "still running")
    expect(until(lambda: not m.sleep_delay_locks(), WAIT), "no delay lock is left once "
           "ruhewacht listens", "none", m.inhibitors())
    return companion


def _back_once(m, kw, companion, mark, byte, what):
    """After PrepareForSleep(false): one kanalwerk again, the byte restored, nothing twice."""
    back = m.find(os.path.join(kw.folder, "kanalwerk"), kw.log, kw.folder, exclude=[kw.pid])
    expect(back is not None, f"{what}: kanalwerk is back after the resume", "a new kanalwerk",
           f"none; stderr: {kw.log.lines(mark)}")
    want = startup_writes(byte)
    kw.log.wait_cards(len(want), since=mark, timeout=WAIT)
    companion.wait_exit(WAIT)
    kw.log.quiet(1.0)
    got = [v for _, v in kw.log.cards(mark)]
    expect(got == want, f"{what}: the relays come back once, with the last byte", want, got)
    running = m.processes(os.path.join(kw.folder, "kanalwerk"))
    expect(running == [back.pid], f"{what}: one kanalwerk runs", [back.pid], running)
    expect(not companion.alive(), f"{what}: ruhewacht is gone", "ended", "running")
    _one_lock(m, f"{what}: the restarted kanalwerk takes its lock")
    return back


def story_logind_restart(m, ctx):
    kw = started(m, m.folder("logind"), args=["-state:37"], writes=startup_writes(37))
    _one_lock(m, "kanalwerk holds its delay lock")
    m.stop_logind()
    kw.log.quiet(QUIET)
    m.start_logind()
    expect(kw.alive(), "kanalwerk runs on while logind is away", "running", kw.log.tail())
    _one_lock(m, "kanalwerk takes its delay lock from the logind that came back")
    mark = kw.log.mark()
    m.prepare_for_sleep(True)
    companion = _handed_off(m, kw, mark)
    m.prepare_for_sleep(False)
    _back_once(m, kw, companion, mark, 37, "after logind came back")


def story_sleep_twice(m, ctx):
    kw = started(m, m.folder("twice"), args=["-state:37"], writes=startup_writes(37))
    _one_lock(m, "kanalwerk holds its delay lock")
    mark = kw.log.mark()
    m.prepare_for_sleep(True)
    m.prepare_for_sleep(True)
    companion = _handed_off(m, kw, mark)
    m.prepare_for_sleep(True)
    companion.log.quiet(QUIET)
    expect(companion.alive(), "ruhewacht waits on over a second PrepareForSleep(true)",
           "running", kw.log.lines(mark))
    m.prepare_for_sleep(False)
    _back_once(m, kw, companion, mark, 37, "true twice, then false")


def _paused(m, kw):
    expect(m.subscribed(kw.pid, WAIT), "kanalwerk listens during its pause",
           "a match rule on the system bus", kw.log.tail())
    _one_lock(m, "kanalwerk holds its delay lock during its pause")
    expect(kw.log.cards() == [], "nothing is written during the pause", "no port write",
           kw.log.tail())


def story_sleep_during_wait(m, ctx):
    """The pause of -wait is ten seconds in which the program reads no message. A suspend
    announced then is handed off after it; one that is over by then leaves the program be."""
    kw = m.start(m.folder("wait"), args=["-wait", "-state:5"])
    _paused(m, kw)
    mark = kw.log.mark()
    m.prepare_for_sleep(True)
    expect(kw.log.wait_cards(len(startup_writes(5)), since=mark, timeout=12.0) ==
           startup_writes(5), "after the pause the start-up writes its byte", startup_writes(5),
           kw.log.lines(mark))
    companion = _handed_off(m, kw, mark)
    m.prepare_for_sleep(False)
    # The restarted program pauses again: its command line is the one it was started with.
    back = m.find(os.path.join(kw.folder, "kanalwerk"), kw.log, kw.folder, exclude=[kw.pid])
    expect(back is not None, "kanalwerk is back after the resume", "a new kanalwerk",
           kw.log.lines(mark))
    mark2 = kw.log.mark()
    got = kw.log.wait_cards(len(startup_writes(5)), since=mark2, timeout=12.0)
    kw.log.quiet(0.5)
    got = [v for _, v in kw.log.cards(mark2)]
    expect(got == startup_writes(5), "the relays come back once, with the last byte",
           startup_writes(5), got)
    m.end_programs()

    # Suspend and resume both within the pause: the start-up's byte is written after the resume,
    # and the program stays.
    kw = m.start(m.folder("wait-over"), args=["-wait", "-state:6"])
    _paused(m, kw)
    mark = kw.log.mark()
    m.prepare_for_sleep(True)
    m.prepare_for_sleep(False)
    kw.log.wait_cards(len(startup_writes(6)), since=mark, timeout=12.0)
    kw.log.quiet(1.0)
    got = [v for _, v in kw.log.cards(mark)]
    expect(got == startup_writes(6), "a suspend over before the pause ends: the byte once",
           startup_writes(6), got)
    expect(kw.alive() and not m.processes(os.path.join(kw.folder, "ruhewacht")),
           "kanalwerk stays, with nothing left to hand off", "kanalwerk alone",
           m.processes(os.path.join(kw.folder, "ruhewacht")))
    _one_lock(m, "kanalwerk keeps its delay lock")


STORIES = [
    ("write-cut-off", story_write_cut_off, None),
    ("kill-during-shutdown", story_kill_during_shutdown, None),
    ("settings-not-a-file", story_settings_not_a_file, None),
    ("blink-load", story_blink_load, None),
    ("logind-restart", story_logind_restart, None),
    ("sleep-twice", story_sleep_twice, None),
    ("sleep-during-wait", story_sleep_during_wait, None),
]
