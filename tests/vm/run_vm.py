#!/usr/bin/env python3
"""The cases on the virtual PC (scripts/vm-test): the installed package on a Debian 12 guest
with a parallel port, run as a user of the group lp, with a real systemd-logind and a real
suspend to RAM. Each case is judged from QEMU's record of the port's registers, QMP's events and
status, and the guest's logind and kernel, never from the program's own output.

One line per case, then the figures, then "N passed, N failed". With KW_VM_RECORD_DIR set,
each case leaves <case>.trace (QEMU's trace lines as written) and <case>.qmp (QMP's objects, one
a line: the events with QEMU's time stamps, the commands sent and the answers with the host's
time of sending and receiving) in that folder. A case that runs machines of its own leaves the
trace of each: the hibernated one's in <case>.trace and the resumed one's in
<case>-resumed.trace, the QMP objects of both in <case>.qmp."""

import argparse
import json
import os
import re
import shutil
import statistics
import sys
import tempfile
import time

# No __pycache__ in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vm  # noqa: E402
from kw_e2e import startup_writes  # noqa: E402
from vm import Failed, WAIT, expect, stamp, until  # noqa: E402

SETTINGS = "/home/kw/.config/kanalwerk/kanalwerk.dat"


def values(writes):
    return [v for _, v in writes]


class Case:
    """What one case saw: its stretch of the trace and of the QMP objects, of the shared machine
    or of machines of its own."""

    def __init__(self, m, name, record):
        self.m, self.name, self.record = m, name, record
        self.start = m.trace_size()
        self.qmp_start = len(m.qmp.lines)
        self.event_start = len(m.qmp.events)
        self.detail = ""
        self.machines = [(m, "", self.start, self.qmp_start)]

    def mark(self):
        return self.m.trace_size()

    def own_machine(self, machine, suffix):
        """Records that machine's whole trace as <case><suffix>.trace, and its QMP objects after
        those before, in <case>.qmp. The first one takes the shared machine's place."""
        self.machines = [r for r in self.machines if r[0] is not self.m and r[1] != suffix]
        self.machines.append((machine, suffix, 0, 0))

    def finish(self):
        if not self.record:
            return
        os.makedirs(self.record, exist_ok=True)
        with open(os.path.join(self.record, self.name + ".qmp"), "w") as qmp:
            for machine, suffix, start, qmp_start in self.machines:
                if machine.qmp is None:
                    continue
                if os.path.exists(machine.trace):
                    with open(os.path.join(self.record, self.name + suffix + ".trace"), "w") as f:
                        f.write(machine.trace_text(start))
                for obj in machine.qmp.lines[qmp_start:]:
                    qmp.write(json.dumps(obj) + "\n")


class Run:
    """What the cases measure for the closing lines."""

    def __init__(self, image, work):
        self.image, self.work = image, work
        self.figures = []
        self.cycles = []  # (sleep kind, ms from the wake-up to the restored byte), one per cycle


class Guest:
    """The guest's side of the cases: settings, programs, logind."""

    def __init__(self, m):
        self.m = m

    def settings(self, text, home="/home/kw", owner="kw"):
        """A settings file as the program keeps it (CR LF lines)."""
        path = f"{home}/.config/kanalwerk/kanalwerk.dat"
        body = text.replace("\n", "\r\n")
        self.m.sh(f"mkdir -p {home}/.config/kanalwerk && printf '%s' '{body}' >{path} && "
                  f"chown -R {owner}: {home}/.config")

    def clear_settings(self, home="/home/kw"):
        self.m.sh(f"rm -rf {home}/.config/kanalwerk")

    def start_user(self, args, log):
        self.m.as_user(f"exec kanalwerk {args} >>$HOME/{log}.log 2>&1")

    def start_root(self, args, log):
        self.m.sh(f"cd /root && DISPLAY=:0 setsid -f kanalwerk {args} >>/root/{log}.log 2>&1")

    def pids(self, name, user="kw"):
        _, out = self.m.sh(f"pgrep -u {user} -x {name} || true")
        return [int(p) for p in out.split()]

    def one_pid(self, name, user="kw", timeout=WAIT):
        pids = until(lambda: self.pids(name, user), timeout, step=0.3)
        expect(len(pids) == 1, f"one {name} of {user} runs", "one process", pids)
        return pids[0]

    def end(self, name, user="kw"):
        """Ends the programs of that name as a shutdown does (SIGTERM) and waits for them."""
        for pid in self.pids(name, user):
            self.m.sh(f"kill -TERM {pid} 2>/dev/null || true")
        gone = until(lambda: not self.pids(name, user), WAIT, step=0.3)
        expect(gone, f"{name} ends at SIGTERM", "ended", self.pids(name, user))

    def delay_locks(self):
        """logind's delay locks on sleep: (who, uid, pid) each."""
        _, out = self.m.sh("busctl --json=short call org.freedesktop.login1 "
                           "/org/freedesktop/login1 org.freedesktop.login1.Manager "
                           "ListInhibitors")
        data = json.loads(out)["data"][0]
        return [(who, uid, pid) for what, who, _why, mode, uid, pid in data
                if "sleep" in what.split(":") and mode == "delay"]

    def window(self):
        """The main window's client area (x, y) on the guest's display."""
        def find():
            _, out = self.m.sh("runuser -u kw -- env DISPLAY=:0 xdotool search --onlyvisible "
                               "--name '^Kanalwerk$' 2>/dev/null || true")
            for w in out.split():
                _, info = self.m.sh(f"runuser -u kw -- env DISPLAY=:0 xwininfo -id {w}")
                got = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(-?\d+)\s*$", info, re.M))
                if int(got.get("Width", 0)) > 100:
                    return int(got["Absolute upper-left X"]), int(got["Absolute upper-left Y"])
            return None
        where = until(find, WAIT, step=0.5)
        expect(where is not None, "kanalwerk's window is shown", "a visible window 'Kanalwerk'",
               "none")
        return where

    def click(self, x, y):
        self.m.sh(f"runuser -u kw -- env DISPLAY=:0 xdotool mousemove {x} {y} click 1")


TWIPS = 15  # per pixel at the 96 dpi the guest's X server reports


def channel_centre(origin, index):
    size = 615 / TWIPS
    return (origin[0] + int(120 / TWIPS + size / 2),
            origin[1] + int((120 + 600 * index) / TWIPS + size / 2))


def all_on_centre(origin):
    # cmdAllOn: left 120, top 5160, 1695 x 375 twips
    return origin[0] + int((120 + 1695 / 2) / TWIPS), origin[1] + int((5160 + 375 / 2) / TWIPS)


# --- The cases ------------------------------------------------------------------------------


def case_ppdev_start(m, g, c, run):
    # What the package promised at boot: ppdev loaded, the port's device open to the group lp,
    # the user a member of it and not root.
    _, mods = m.sh("cat /proc/modules")
    expect(re.search(r"^ppdev ", mods, re.M), "ppdev is loaded at boot (the package's "
           "modules-load.d entry)", "ppdev in /proc/modules", "not loaded")
    _, dev = m.sh("stat -c '%G %a' /dev/parport0; cat /proc/sys/dev/parport/parport0/base-addr; "
                  "id -nG kw; id -u kw")
    group, base, groups, uid = (dev.split("\n") + [""] * 4)[:4]
    expect(group.split() == ["lp", "660"], "/dev/parport0 belongs to the group lp, mode 660",
           "lp 660", group)
    expect(base.split()[0] == "888", "parport0 is the port at 0x378", "888", base)
    expect("lp" in groups.split() and uid != "0", "the user kw is in lp and not root",
           "lp among the groups, uid not 0", f"groups {groups}, uid {uid}")
    g.clear_settings()
    mark = c.mark()
    g.start_user("-state:5", c.name)
    pid = g.one_pid("kanalwerk")
    want = startup_writes(5)
    got = m.wait_writes(mark, len(want), WAIT)
    expect(values(got) == want, "the data register gets the start-up's bytes", want, values(got))
    # The way they took: the user's process holds the port's device (a user cannot do direct
    # I/O: ioperm needs CAP_SYS_RAWIO).
    _, fds = m.sh(f"ls -l /proc/{pid}/fd | grep -c /dev/parport0 || true; "
                  f"awk '/^CapEff/ {{print $2}}' /proc/{pid}/status")
    held, caps = (fds.split() + ["", ""])[:2]
    expect(held == "1" and int(caps or "1", 16) == 0, "through ppdev: kanalwerk (no "
           "capabilities) holds /dev/parport0", "/dev/parport0 open, CapEff 0",
           f"{held} descriptors, CapEff {caps}")
    mark = c.mark()
    g.end("kanalwerk")
    after = m.wait_writes(mark, 0, 0, quiet=1.0)
    expect(values(after) == [], "the shutdown leaves the relays as they are", "no write",
           values(after))
    c.detail = " ".join(map(str, want)) + " via /dev/parport0 as kw"


def case_clicks(m, g, c, run):
    g.clear_settings()
    mark = c.mark()
    g.start_user("", c.name)
    g.one_pid("kanalwerk")
    got = m.wait_writes(mark, 1, WAIT)
    expect(values(got) == [0], "a first start writes 0 once", [0], values(got))
    origin = g.window()
    mark = c.mark()
    g.click(*channel_centre(origin, 2))
    got = m.wait_writes(mark, 1, WAIT)
    expect(values(got) == [4], "a click on channel 3 writes 4", [4], values(got))
    mark = c.mark()
    g.click(*all_on_centre(origin))
    want = [5, 7, 15, 31, 63, 127, 255]
    got = m.wait_writes(mark, len(want), WAIT)
    expect(values(got) == want, "\"Alle einschalten\" writes each channel's step in order", want,
           values(got))
    g.end("kanalwerk")
    c.detail = "0, click 3: 4, Alle einschalten: " + " ".join(map(str, want))


def case_blink(m, g, c, run):
    seconds, interval = 5.0, 0.1
    g.settings("[Blinker_1]\nSpeed=100\nChn_0=1\n")
    mark = c.mark()
    g.start_user("", c.name)
    g.one_pid("kanalwerk")
    first = m.wait_writes(mark, 2, WAIT, quiet=0)
    expect(len(first) >= 2, "the blink starts", "writes after the start", values(first))
    # The first ticks fall into the program's own start (its window is still being made, which
    # takes a while on an emulated CPU): the 5 s are taken from a second after the first tick.
    settle = 1.0
    time.sleep(settle + seconds + 1.5)
    g.end("kanalwerk")
    got = m.writes(mark)
    expect(got[0][1] == 0, "the start writes 0", 0, values(got[:1]))
    ticks = got[1:]
    expect(all(v == (1 if i % 2 == 0 else 0) for i, (_, v) in enumerate(ticks)),
           "each tick toggles channel 1 alone", "1 0 1 0 ...", values(ticks)[:20])
    t0 = ticks[0][0] + settle
    window = [w for w in ticks if t0 <= w[0] <= t0 + seconds]
    periods = [(b[0] - a[0]) * 1000 for a, b in zip(window, window[1:])]
    mean = statistics.fmean(periods)
    dev = sorted(abs(p - interval * 1000) for p in periods)
    p99 = dev[min(len(dev) - 1, int(0.99 * len(dev)))]
    run.figures.append(f"blink 100 ms on the ppdev path: {len(window)} writes in 5 s, period "
                       f"mean {mean:.2f} ms, p99 deviation {p99:.2f} ms (max {dev[-1]:.2f})")
    expect(abs(len(window) - seconds / interval) <= 3, "about one write per interval in 5 s",
           f"{seconds / interval:.0f} +- 3", len(window))
    expect(abs(mean - 100) <= 5, "the mean period is the interval", "100 +- 5 ms", f"{mean:.2f}")
    c.detail = (f"{len(window)} writes in 5 s, mean {mean:.2f} ms, p99 deviation {p99:.2f} ms; "
                f"first periods " + " ".join(f"{(b[0] - a[0]) * 1000:.0f}"
                                             for a, b in zip(ticks[:4], ticks[1:4])) + " ms")


def case_direct_io(m, g, c, run):
    # Root, and no ppdev: the program reaches the port with ioperm and outb.
    had_ppdev = "ppdev" in m.modules()
    _, level = m.sh("cut -f1 /proc/sys/kernel/printk")
    m.sh("modprobe -r ppdev")
    try:
        _, mods = m.sh("cat /proc/modules")
        expect(not re.search(r"^ppdev ", mods, re.M), "ppdev is unloaded", "not in /proc/modules",
               "loaded")
        g.clear_settings("/root")
        mark = c.mark()
        g.start_root("-state:5", c.name)
        pid = g.one_pid("kanalwerk", "root")
        want = startup_writes(5)
        got = m.wait_writes(mark, len(want), WAIT)
        expect(values(got) == want, "as root without ppdev: the start-up's bytes", want,
               values(got))
        _, fds = m.sh(f"ls -l /proc/{pid}/fd | grep -c parport || true")
        expect(fds.strip() == "0", "by direct I/O: no port device open", "0", fds)
        g.end("kanalwerk", "root")

        # Addresses that are no parallel port: the chipset's reset control (a 5 written there
        # resets the PC, which QMP reports) and COM2, whose every register write QEMU traces for
        # this (the kernel is told to leave the console, COM1, quiet meanwhile).
        m.sh("dmesg -n 1")
        for port in ("CF9", "2F8"):
            g.settings(f"[General]\nPort={port}\n", home="/root", owner="root")
            m.qmp.command("trace-event-set-state", name="serial_write", enable=True)
            mark = c.mark()
            events = len(m.qmp.events)
            g.start_root("-state:5", c.name)
            g.one_pid("kanalwerk", "root")
            time.sleep(4)
            g.end("kanalwerk", "root")
            m.qmp.command("trace-event-set-state", name="serial_write", enable=False)
            serial = [ln for ln in m.trace_text(mark).splitlines() if ":serial_write " in ln]
            resets = [e for e in m.qmp.events[events:] if e["event"] == "RESET"]
            expect(not resets, f"port {port}: the PC is not reset", "no RESET event", resets)
            expect(not serial, f"port {port}: no serial port register written", "no write",
                   serial[:3])
            expect(values(m.writes(mark)) == [], f"port {port}: nor the parallel port's",
                   "no write", values(m.writes(mark)))
    finally:
        m.sh(f"dmesg -n {level.strip() or 6}" + ("; modprobe ppdev" if had_ppdev else ""))
    c.detail = "5 as root by outb: " + " ".join(map(str, want)) + "; CF9 and 2F8 never written"


def journal_since(m, since, *args):
    _, out = m.sh(f"journalctl -q -o short-unix --since @{since:.6f} {' '.join(args)}")
    lines = []
    for ln in out.splitlines():
        parts = ln.split(" ", 1)
        try:
            lines.append((float(parts[0]), parts[1] if len(parts) > 1 else ""))
        except ValueError:
            pass
    return lines


def guest_time(m):
    _, out = m.sh("date +%s.%N")
    return float(out)


class Sleep:
    """One kind of sleep: how the guest is sent there and woken, what QMP reports of it, and
    what the port holds after it.

    prepare/restore: guest scripts around the case (the second leaves the guest as it was);
    enter: the guest's command; asleep(m, events) waits until it sleeps and gives the QMP events
    of the sleep; wake(m, run, c) wakes it and gives (the machine now running, the host time of
    the wake-up); before: the bytes the data register gets after the wake-up before the
    restarted program's."""

    def __init__(self, name, prepare, restore, enter, logind_says, kernel_says, events,
                 asleep, wake, before=()):
        self.name, self.prepare, self.restore, self.enter = name, prepare, restore, enter
        self.logind_says, self.kernel_says, self.events = logind_says, kernel_says, events
        self.asleep, self.wake, self.before = asleep, wake, list(before)


def asleep_s3(m, events):
    suspended = m.qmp.wait_event("SUSPEND", events, WAIT)
    expect(suspended is not None, "the guest suspends", "QMP event SUSPEND", "none")
    status = m.qmp.status()
    expect(status == "suspended", "QEMU reports the guest suspended", "suspended", status)


def wake_s3(m, run, c, events):
    m.qmp.command("system_wakeup")
    woke = m.qmp.wait_event("WAKEUP", events, WAIT)
    expect(woke is not None, "the guest wakes", "QMP event WAKEUP", "none")
    return m, stamp(woke)


def asleep_s2idle(m, events):
    # QEMU knows nothing of it: the guest's kernel says on the console that it idles (its debug
    # lines are on), and from then on the agent cannot answer.
    def idling():
        with open(m.console, errors="replace") as f:
            text = f.read()
        return text.rfind("PM: suspend-to-idle") > text.rfind("PM: suspend entry (s2idle)") >= 0
    expect(until(idling, WAIT, step=0.2), "the guest's kernel idles in s2idle",
           "'PM: suspend-to-idle' on the console", "not said")
    status = m.qmp.status()
    expect(status == "running", "QEMU sees a running guest", "running", status)


def wake_s2idle(m, run, c, events):
    woke = time.time()
    m.qmp.command("send-key", keys=[{"type": "qcode", "data": "shift"}])
    # The key did it: the kernel names the keyboard's interrupt as the one that woke it.
    expect(until(lambda: m.agent.run("true", timeout=2)[0] == 0, WAIT), "the guest wakes",
           "the agent answers", "no answer")
    _, irq = m.sh("cat /sys/power/pm_wakeup_irq")
    expect(irq.strip() == "1", "the key woke the guest", "wake-up interrupt 1 (the keyboard)",
           irq)
    return m, woke


def asleep_s4(m, events):
    disk = m.qmp.wait_event("SUSPEND_DISK", events, 300)
    expect(disk is not None, "the guest hibernates", "QMP event SUSPEND_DISK", "none")
    expect(m.ended(WAIT), "the hibernated guest powers off", "QEMU ends", "still running")
    expect(m.qmp.wait_event("SHUTDOWN", events, WAIT) is not None, "QEMU says it shut down",
           "QMP event SHUTDOWN", "none")


def wake_s4(m, run, c, events):
    # The power button: a new QEMU on the same two disks, whose kernel finds the image in swap.
    again = vm.Machine(run.image, os.path.join(c.work, "resumed"), disk=c.disk, swap=c.swap)
    c.own_machine(again, "-resumed")
    again.boot(600)
    return again, again.started


SLEEPS = {
    "S3": Sleep("S3", "echo deep >/sys/power/mem_sleep", "", "systemctl suspend",
                "The system will suspend now", r"PM: suspend entry \(deep\)",
                ["SUSPEND", "WAKEUP"], asleep_s3, wake_s3),
    # The keyboard may wake the guest; the kernel says when it idles.
    "s2idle": Sleep("s2idle",
                    "cat /sys/power/mem_sleep /proc/sys/kernel/printk "
                    "/sys/bus/serio/devices/serio0/power/wakeup >/run/kw-vm-s2idle.was; "
                    "echo s2idle >/sys/power/mem_sleep; echo 1 >/sys/power/pm_debug_messages; "
                    "echo enabled >/sys/bus/serio/devices/serio0/power/wakeup; dmesg -n 8",
                    "{ read -r mem; read -r level _; read -r wake; } </run/kw-vm-s2idle.was; "
                    "mem=${mem#*[}; echo ${mem%%]*} >/sys/power/mem_sleep; "
                    "echo 0 >/sys/power/pm_debug_messages; "
                    "echo $wake >/sys/bus/serio/devices/serio0/power/wakeup; dmesg -n $level",
                    "systemctl suspend", "The system will suspend now",
                    r"PM: suspend entry \(s2idle\)", [], asleep_s2idle, wake_s2idle),
    # The firmware of the next power-on tries the port first (0xAA on the data register).
    "S4": Sleep("S4", "swapon /dev/vdb", "swapoff /dev/vdb", "systemctl hibernate",
                "The system will hibernate now", r"PM: hibernation: hibernation entry",
                ["SUSPEND_DISK", "SHUTDOWN"], asleep_s4, wake_s4, before=[0xAA]),
}


def suspend_cycle(m, g, c, sleep, byte, handed_args, run, lock_after=True):
    """The running kanalwerk at `byte` hands off at a real sleep of that kind; after the wake-up
    the restarted one brings `byte` back. Gives (the machine running after it, ms from the
    wake-up to that byte, seconds from ruhewacht's subscription to the lock's end). Each part of
    the handoff is checked on its own, so a failure says which one it was."""
    pid = g.one_pid("kanalwerk")
    locks = until(g.delay_locks, WAIT, step=0.5)
    expect([lk for lk in locks if lk[2] == pid], "kanalwerk holds a delay lock on sleep",
           f"a delay lock of pid {pid}", locks)
    since = guest_time(m)
    # The bus as logind sees it: ruhewacht's subscription to the sleep signal, time-stamped.
    m.sh("rm -f /run/kw-vm/bus.log /run/kw-vm-asleep.log; setsid -f dbus-monitor --system "
         "\"type='method_call',member='AddMatch'\" >/run/kw-vm/bus.log 2>&1")
    time.sleep(1.0)
    mark = m.trace_size()
    events = len(m.qmp.events)
    m.sh(sleep.enter)
    sleep.asleep(m, events)
    during = m.writes(mark)
    expect(values(during) == [], "the relays stay as they are into the sleep", "no write",
           values(during))
    time.sleep(1.0)
    mark = m.trace_size()
    slept = m
    m, woke = sleep.wake(m, run, c, events)
    if m is not slept:
        mark = 0  # the new machine's trace, from its power-on
        g.m = m
    seen = [e["event"] for e in slept.qmp.events[events:] + (m.qmp.events if m is not slept
                                                              else [])
            if e["event"] in ("SUSPEND", "WAKEUP", "SUSPEND_DISK", "SHUTDOWN")]
    expect(seen == sleep.events, f"QMP's account of the {sleep.name} sleep", sleep.events, seen)

    # Who ran while the guest slept: written by the guest's sleep hook just before the kernel
    # slept.
    _, asleep = m.sh("cat /run/kw-vm-asleep.log 2>/dev/null || true")
    ruhe = re.search(r"^ruhewacht: *(.*)$", asleep, re.M)
    expect(ruhe and ruhe.group(1).split(), "ruhewacht runs while the guest sleeps",
           "a ruhewacht of kw in the sleep hook's list", asleep or "no list: the hook did not run")
    back = until(lambda: [p for p in g.pids("kanalwerk") if p != pid], WAIT, step=0.3)
    expect(back, "the new kanalwerk is started after the wake-up", "a kanalwerk other than "
           f"{pid}", f"{g.pids('kanalwerk')}; ruhewacht now {g.pids('ruhewacht')}")
    back = back[0]
    want = sleep.before + startup_writes(byte)
    got = m.wait_writes(mark, len(want), WAIT, quiet=3.0)
    expect(values(got) == want, "its first writes bring the byte back once", want, values(got))
    restored = got[len(sleep.before) + startup_writes(byte).index(byte)][0]
    ms = (restored - woke) * 1000
    run.cycles.append((sleep.name, ms))
    if lock_after:
        locks = until(lambda: [lk for lk in g.delay_locks() if lk[2] == back], WAIT, step=0.5)
        expect(locks, "its Inhibit: the new kanalwerk holds a delay lock", f"pid {back}",
               g.delay_locks())

    # logind's and the kernel's account: the lock stopped after ruhewacht subscribed, and the
    # kernel slept only after that.
    journal = journal_since(m, since, "-u systemd-logind")
    kernel = journal_since(m, since, "-k")
    started = [t for t, ln in journal if sleep.logind_says in ln]
    stopped = [t for t, ln in journal if re.search(rf"Inhibitor .*pid={pid} .*mode=delay stopped",
                                                   ln)]
    entry = [t for t, ln in kernel if re.search(sleep.kernel_says, ln)]
    _, bus = m.sh("cat /run/kw-vm/bus.log; pkill -x dbus-monitor || true")
    subscribed = [float(x) for x in re.findall(
        r"time=(\d+\.\d+) sender=\S+ -> destination=org.freedesktop.DBus .*\n\s*string "
        r"\"[^\"]*member='PrepareForSleep'", bus)]
    expect(started and entry, "logind announced the sleep and the kernel entered it",
           "both in the journal", (started, entry))
    expect(stopped, "kanalwerk's delay lock stopped in logind's log",
           f"'Inhibitor ... pid={pid} ... mode=delay stopped'",
           [ln for _, ln in journal if "Inhibitor" in ln or "elay" in ln])
    later = [t for t in subscribed if t >= started[0]]
    expect(later, "ruhewacht subscribed to PrepareForSleep after the announcement",
           "an AddMatch for PrepareForSleep", bus[-800:])
    # Two observers stamp these (dbus-monitor and journald) after the fact, each when it gets to
    # it: on an emulated guest of a busy host 27 ms apart was seen for one moment. A lock dropped
    # before the companion listened shows far earlier: the companion's start alone takes some
    # 600 ms there.
    expect(later[0] <= stopped[0] + 0.100 and stopped[0] <= entry[0],
           "the lock was released after ruhewacht listened and before the kernel slept",
           "subscribed <= stopped <= sleep entry",
           f"subscribed {later[0]:.3f}, stopped {stopped[0]:.3f}, entry {entry[0]:.3f}")
    _, argv = m.sh(f"tr '\\0' ' ' </proc/{back}/cmdline")
    expect(argv.split()[1:] == handed_args, "the restarted kanalwerk's command line",
           handed_args, argv.split()[1:])
    gone = until(lambda: not g.pids("ruhewacht"), WAIT, step=0.5)
    expect(gone, "ruhewacht ends after the restart", "ended", g.pids("ruhewacht"))
    return m, ms, stopped[0] - later[0]


def started_for_s3(m, g, c, state):
    """A user's kanalwerk started with `state` on a guest set to sleep by S3, its start seen."""
    m.sh(SLEEPS["S3"].prepare)
    g.clear_settings()
    mark = c.mark()
    g.start_user(f"-state:{state}", c.name)
    got = m.wait_writes(mark, len(startup_writes(state)), WAIT)
    expect(values(got) == startup_writes(state), f"the start at {state}", startup_writes(state),
           values(got))


def case_standby(m, g, c, run):
    started_for_s3(m, g, c, 37)
    _, ms1, held1 = suspend_cycle(m, g, c, SLEEPS["S3"], 37, ["-state:37", "-state:37"], run)
    # The second in a row, from the restarted program, with a byte of its own.
    origin = g.window()
    mark = c.mark()
    g.click(*channel_centre(origin, 0))
    got = m.wait_writes(mark, 1, WAIT)
    expect(values(got) == [36], "a click on channel 1 writes 36", [36], values(got))
    _, ms2, held2 = suspend_cycle(m, g, c, SLEEPS["S3"], 36,
                                  ["-state:36", "-state:37", "-state:37"], run)
    g.end("kanalwerk")
    c.detail = (f"37 then 36 back after each wake-up: {ms1:.0f} ms, {ms2:.0f} ms from WAKEUP; "
                f"lock released {held1 * 1000:.0f}/{held2 * 1000:.0f} ms after ruhewacht "
                f"subscribed")


def case_polkit_stopped(m, g, c, run):
    # logind asks polkit before it gives a user's program its lock. With polkit stopped the
    # restarted program writes as soon as with it running, holds no lock while polkit cannot
    # answer, and holds one soon after it answers again.
    started_for_s3(m, g, c, 21)
    _, running, _ = suspend_cycle(m, g, c, SLEEPS["S3"], 21, ["-state:21", "-state:21"], run)
    _, polkitd = m.sh("pgrep -x polkitd")
    polkitd = polkitd.split()
    expect(len(polkitd) == 1, "polkitd runs", "one polkitd", polkitd)
    m.sh(f"kill -STOP {polkitd[0]}")
    try:
        _, stopped, _ = suspend_cycle(m, g, c, SLEEPS["S3"], 21,
                                      ["-state:21", "-state:21", "-state:21"], run,
                                      lock_after=False)
        back = g.one_pid("kanalwerk")
        expect(not [lk for lk in g.delay_locks() if lk[2] == back],
               "no lock while polkit is stopped", "none of the new kanalwerk", g.delay_locks())
        # A call that waited for its answer held up the writes by its whole time limit (3 s);
        # without it the two restores differ by what the emulation's pace does (0.1-0.2 s).
        expect(stopped - running < 1500, "the restore does not wait for logind's answer",
               f"under {running + 1500:.0f} ms", f"{stopped:.0f} ms")
    finally:
        m.sh(f"kill -CONT {polkitd[0]}")
    since = time.monotonic()
    locks = until(lambda: [lk for lk in g.delay_locks() if lk[2] == back], WAIT, step=0.3)
    expect(len(locks) == 1, "once polkit answers the lock is held, one of it", f"pid {back}",
           g.delay_locks())
    lock_s = time.monotonic() - since
    # With it the next sleep is handed off in order again.
    _, third, held = suspend_cycle(m, g, c, SLEEPS["S3"], 21,
                                   ["-state:21", "-state:21", "-state:21", "-state:21"], run)
    g.end("kanalwerk")
    c.detail = (f"WAKEUP to 21: {running:.0f} ms with polkit, {stopped:.0f} ms with it stopped, "
                f"{third:.0f} ms after; the lock {lock_s:.1f} s after polkit went on; released "
                f"{held * 1000:.0f} ms after ruhewacht subscribed")


def case_sleep(kind, byte):
    """One handoff across a sleep of that kind, from a start at `byte`."""
    def case(m, g, c, run):
        sleep = SLEEPS[kind]
        if kind == "S4":
            # A boot of its own, on a disk it may change and a swap disk for the image.
            c.work = os.path.join(run.work, c.name)
            os.makedirs(c.work, exist_ok=True)
            c.disk = vm.writable_copy(run.image, os.path.join(c.work, "disk.img"))
            c.swap = vm.make_swap(os.path.join(c.work, "swap.img"), 1536)
            m = vm.Machine(run.image, c.work, disk=c.disk, swap=c.swap)
            c.own_machine(m, "")
            m.boot(600)
            g = Guest(m)
        m.sh(sleep.prepare)
        try:
            g.clear_settings()
            mark = m.trace_size()
            g.start_user(f"-state:{byte}", c.name)
            got = m.wait_writes(mark, len(startup_writes(byte)), WAIT)
            expect(values(got)[-len(startup_writes(byte)):] == startup_writes(byte),
                   f"the start at {byte}", startup_writes(byte), values(got))
            m, ms, held = suspend_cycle(m, g, c, sleep, byte, [f"-state:{byte}"] * 2, run)
            g.end("kanalwerk")
        finally:
            if m.proc.poll() is None:
                m.sh(sleep.restore, check=False)
            for own, *_ in c.machines:
                if own is not c.m:
                    own.stop()
        c.detail = (f"{kind}: {' '.join(map(str, sleep.before + startup_writes(byte)))} after "
                    f"the wake-up, {byte} {ms:.0f} ms after it; lock released "
                    f"{held * 1000:.0f} ms after ruhewacht subscribed")
    return case


def case_standby_during_wait(m, g, c, run):
    g.clear_settings()
    mark = c.mark()
    since = guest_time(m)
    started = time.time()
    g.start_user("-wait -state:6", c.name)
    pid = g.one_pid("kanalwerk")
    locks = until(g.delay_locks, WAIT, step=0.5)
    expect([lk for lk in locks if lk[2] == pid], "kanalwerk holds its delay lock in the pause",
           f"a delay lock of pid {pid}", locks)
    expect(values(m.writes(mark)) == [], "nothing is written during the pause", "no write",
           values(m.writes(mark)))
    events = len(m.qmp.events)
    m.sh("systemctl suspend")
    # The pause reads no message: logind sleeps when its delay runs out.
    suspended = m.qmp.wait_event("SUSPEND", events, WAIT)
    expect(suspended is not None and m.qmp.status() == "suspended", "the guest suspends",
           "suspended", m.qmp.status())
    asleep_after = stamp(suspended) - started
    time.sleep(1.0)
    m.qmp.command("system_wakeup")
    woke = m.qmp.wait_event("WAKEUP", events, WAIT)
    expect(woke is not None, "the guest wakes", "QMP event WAKEUP", "none")
    want = startup_writes(6)
    got = m.wait_writes(mark, len(want), 30, quiet=4.0)
    expect(values(got) == want, "the start-up's byte once, after the pause", want, values(got))
    expect(g.pids("kanalwerk") == [pid] and not g.pids("ruhewacht"),
           "kanalwerk stays, with nothing left to hand off", f"kanalwerk {pid} alone",
           (g.pids("kanalwerk"), g.pids("ruhewacht")))
    # That the sleep fell into the pause, in logind's words: the lock was still held when
    # logind's delay ran out.
    journal = journal_since(m, since, "-u systemd-logind")
    timeout = [ln for _, ln in journal
               if re.search(rf"Delay lock is active .*PID {pid}/.*timeout is reached", ln)]
    expect(timeout, "logind slept when its delay ran out, kanalwerk still in its pause",
           f"'Delay lock is active (... PID {pid}/kanalwerk) but inhibitor timeout is reached'",
           [ln for _, ln in journal if "elay" in ln or "nhibitor" in ln][-5:])
    g.end("kanalwerk")
    c.detail = (f"logind's delay ran out, SUSPEND {asleep_after:.1f} s after the start; 2 6 6 "
                f"once after the pause")


def case_power_on(m, g, c, run):
    # The package's boot step, turned on for kw's file: from the next power-on the card gets the
    # stored default start state before anyone can log in, and the autostart at log-in writes
    # its own start-up after it. The package alone turns nothing on.
    byte = 44
    unit = "kanalwerk-boot-state@home-kw-.config-kanalwerk-kanalwerk.dat.service"
    _, units = m.sh("systemctl list-units --all --no-legend 'kanalwerk-boot-state@*'; "
                    "journalctl -b -q -o cat | grep 'boot state:' || true")
    expect(units.strip() == "", "the boot step is off as the package leaves it", "no unit, no line",
           units)
    c.work = os.path.join(run.work, c.name)
    os.makedirs(c.work, exist_ok=True)
    disk = vm.writable_copy(run.image, os.path.join(c.work, "disk.img"))
    first = vm.Machine(run.image, os.path.join(c.work, "setup"), disk=disk)
    c.own_machine(first, "-setup")
    try:
        first.boot(600)
        Guest(first).settings(f"[General]\nDefault={byte}\n")
        _, escaped = first.sh("systemd-escape --path /home/kw/.config/kanalwerk/kanalwerk.dat")
        expect(f"kanalwerk-boot-state@{escaped.strip()}.service" == unit,
               "the unit's name for kw's file", unit, escaped)
        first.sh(f"systemctl enable {unit}")
        try:
            first.sh("systemctl poweroff --no-block", check=False)
        except Failed:
            pass  # the agent may be ended before its answer is out
        expect(first.ended(WAIT * 2), "the guest powers off", "QEMU ends", "still running")
    finally:
        first.stop()

    # The power-on.
    on = vm.Machine(run.image, c.work, disk=disk)
    c.own_machine(on, "")
    try:
        on.boot(600)
        guest = Guest(on)
        login = on.trace_size()
        boot = on.writes(0)
        journal = journal_since(on, 0, "-b", "-u", unit)
        said = [(t, ln) for t, ln in journal if "boot state:" in ln]
        expect(said and f"boot state: {byte} written to the port at 0378 through /dev/parport0" in
               said[0][1], "the boot step says in the journal what it wrote",
               f"'boot state: {byte} written to the port at 0378 through /dev/parport0, ...'",
               [ln for _, ln in journal][-5:])
        sessions = [t for t, ln in journal_since(on, 0, "-b", "-u", "systemd-logind")
                    if "New session" in ln and "user kw" in ln]
        expect(sessions and said[0][0] < sessions[0], "it wrote before kw's login",
               "the line before logind's 'New session ... of user kw'",
               (said[0][0], sessions[:1]))
        expect(boot and boot[0][1] == 0xAA and boot[-1][1] == byte,
               "from power-on to the login: the firmware's probe first, the stored state last",
               f"0xaa ... {byte}", values(boot))
        # The autostart entry's line, at the login.
        guest.start_user("-wait", c.name)
        want = startup_writes(byte)
        got = on.wait_writes(login, len(want), WAIT + 10, quiet=3.0)
        expect(values(got) == want, "the autostart's start-up after the pause", want, values(got))
        guest.end("kanalwerk")
        on.sh(f"systemctl disable {unit}")
    finally:
        on.stop()
    first_write = boot[0][0]
    at = next(t for t, v in reversed(boot) if v == byte)
    run.figures.append(f"power-on to the login: {len(boot)} writes "
                       f"({' '.join(f'{v:02x}' for v in values(boot))}); the probe's last "
                       f"0x{boot[-2][1]:02x} for {at - boot[-2][0]:.2f} s, then the stored "
                       f"{byte} {at - on.started:.1f} s after the power-on and "
                       f"{got[-1][0] - at:.1f} s before the autostart's last write")
    c.detail = (f"power-on: {len(boot)} writes, first 0x{boot[0][1]:02x}, the boot step's {byte} "
                f"{at - first_write:.1f} s after the firmware's; the autostart: "
                f"{' '.join(map(str, want))}")


CASES = [
    ("ppdev-start", case_ppdev_start),
    ("clicks", case_clicks),
    ("blink-100ms", case_blink),
    ("direct-io", case_direct_io),
    ("standby-twice", case_standby),
    ("standby-during-wait", case_standby_during_wait),
    ("standby-polkit-stopped", case_polkit_stopped),
    # The sleep kinds: S3 (QEMU keeps the port's registers), s2idle woken by a key, and S4, after
    # which the next power-on's firmware and kernel have had the port first.
    ("standby-s2idle-key", case_sleep("s2idle", 19)),
    ("hibernate-s4", case_sleep("S4", 43)),
    ("power-on-boot-state", case_power_on),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--image", required=True, help="folder from scripts/vm-image")
    parser.add_argument("--work", help="folder for QEMU's files (default: a temporary one)")
    parser.add_argument("cases", nargs="*", help="only these cases")
    args = parser.parse_args()
    unknown = [n for n in args.cases if n not in dict(CASES)]
    if unknown:
        parser.error(f"no case {', '.join(unknown)}; the cases: {', '.join(n for n, _ in CASES)}")
    record = os.environ.get("KW_VM_RECORD_DIR") or None
    work = args.work or tempfile.mkdtemp(prefix="kw-vm-")
    m = vm.Machine(args.image, work)
    run = Run(args.image, work)
    passed, failed = 0, 0
    t0 = time.monotonic()
    try:
        took = m.boot(300)
        print(f"vm: guest up in {took:.1f} s (Debian 12, TCG, {work})", flush=True)
        g = Guest(m)
        for name, case in CASES:
            if args.cases and name not in args.cases:
                continue
            c = Case(m, name, record)
            t = time.monotonic()
            # The modules the cases load and unload: each case leaves them as it found them.
            watched = {"ppdev", "parport_pc", "parport", "lp"}
            modules = m.modules() & watched
            try:
                case(m, g, c, run)
                left = m.modules() & watched
                expect(left == modules, "the case leaves the port's modules as it found them",
                       sorted(modules), sorted(left))
                passed += 1
                print(f"vm: PASS {name} ({time.monotonic() - t:.1f} s): {c.detail}", flush=True)
            except Exception as e:  # a case that breaks is a failed case, the others still run
                failed += 1
                text = str(e) if isinstance(e, Failed) else f"{type(e).__name__}: {e}"
                print(f"vm: FAIL {name} ({time.monotonic() - t:.1f} s): {text}", flush=True)
                # Whatever the case left running must not reach the next one.
                for prog in ("kanalwerk", "ruhewacht"):
                    m.sh(f"pkill -KILL -x {prog} || true", check=False)
                left = m.modules() & watched
                for mod in sorted(modules - left):
                    m.sh(f"modprobe {mod}", check=False)
                for mod in sorted(left - modules):
                    m.sh(f"modprobe -r {mod}", check=False)
            finally:
                c.finish()
    except Failed as e:
        failed += 1
        print(f"vm: FAIL boot: {e}", flush=True)
    finally:
        m.stop()
    for kind in SLEEPS:
        cycles = [ms for k, ms in run.cycles if k == kind]
        if cycles:
            run.figures.append(f"{kind}: the wake-up to the restored byte on the data register: "
                               f"median {statistics.median(cycles):.0f} ms of {len(cycles)} "
                               f"cycles ({', '.join(f'{x:.0f}' for x in cycles)})")
    for f in run.figures:
        print(f"vm: figure: {f}")
    print(f"vm: {time.monotonic() - t0:.0f} s in all")
    print(f"{passed} passed, {failed} failed")
    if not args.work and not failed:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
