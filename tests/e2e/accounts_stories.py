"""Runs of the real kanalwerk and ruhewacht on a machine that several accounts share: another
account (nobody) forges logind's standby signals on a bus with the real system-bus policy, or
prepares the places where a single-instance lock could go; the system bus is restarted while
ruhewacht waits; one user starts the program from logins with different environments."""

import os
import pwd
import re
import shutil
import subprocess
import tempfile
import time

import kw_e2e as e2e
from kw_e2e import expect, startup_writes, until

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
QUIET = 0.25
FORGER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "forge_logind.py")
SYSTEM_CONF = "/usr/share/dbus-1/system.conf"


def account(name):
    entry = pwd.getpwnam(name)
    return entry.pw_uid, entry.pw_gid


def as_account(uid, gid):
    return ("setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", "--")


class SystemBus:
    """A bus daemon with the system bus's own policy (signals from anyone, names owned only as
    the policy files allow), on a socket every account can reach, with the logind mock on it.
    Its address is the socket's path alone, so that a restarted daemon is the same bus."""

    def __init__(self, m):
        self.m = m
        self.folder = tempfile.mkdtemp(prefix="sysbus-", dir=m.root)
        os.chmod(self.folder, 0o755)
        self.socket = os.path.join(self.folder, "system_bus_socket")
        self.address = "unix:path=" + self.socket
        self.config = os.path.join(self.folder, "system.conf")
        with open(SYSTEM_CONF) as f:
            text = f.read()
        # The policy stays as it is; only what makes it the machine's one daemon goes.
        for element in ("user", "pidfile", "servicehelper"):
            text = re.sub(rf"<{element}>.*?</{element}>", "", text, flags=re.S)
        for element in ("fork", "syslog", "standard_system_servicedirs"):
            text = text.replace(f"<{element}/>", "")
        text = re.sub(r"<listen>.*?</listen>", f"<listen>{self.address}</listen>", text)
        text = text.replace("<includedir>system.d</includedir>",
                            "<includedir>/usr/share/dbus-1/system.d</includedir>")
        expect("<deny own=\"*\"/>" in text and "/usr/share/dbus-1/system.d" in text,
               "the system bus's policy is kept", "deny own, system.d", text[:200])
        with open(self.config, "w") as f:
            f.write(text)
        self.daemon = self.mock = None
        self.start()

    def start(self):
        out = subprocess.run(["dbus-daemon", f"--config-file={self.config}", "--fork",
                              "--print-pid=1"], capture_output=True, text=True, timeout=10)
        if out.returncode != 0 or not out.stdout.split():
            raise e2e.Unavailable(f"a bus with the system policy did not start: {out.stderr}")
        self.daemon = int(out.stdout.split()[0])
        self.m._daemons.append(self.daemon)
        env = dict(self.m._tool_env(), DBUS_SYSTEM_BUS_ADDRESS=self.address)
        with open(os.path.join(self.m.root, "logs", "system-logind-mock.log"), "ab") as err:
            self.mock = subprocess.Popen(
                ["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err, env=env)
        self.m._children.append(self.mock)
        expect(until(self.logind_owner, 15, step=0.02), "the logind mock owns its name on the "
               "bus with the system policy", "an owner", "none")

    def stop(self):
        self.mock.terminate()
        self.mock.wait(5)
        os.kill(self.daemon, 15)
        expect(until(lambda: not self.m.alive(self.daemon), WAIT),
               "the bus daemon ends", "gone", "still running")

    def call(self, dest, path, method, *args):
        return self.m.bus_call(dest, path, method, *args, address=self.address)

    def daemon_call(self, method, *args):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", method, *args)

    def logind_owner(self):
        out = self.daemon_call("org.freedesktop.DBus.GetNameOwner", "org.freedesktop.login1")
        found = re.search(r"'(:[0-9.]+)'", out)
        return found.group(1) if found else None

    def prepare_for_sleep(self, sleeping):
        out = self.call("org.freedesktop.login1", "/org/freedesktop/login1",
                        "org.freedesktop.DBus.Mock.EmitSignal", "org.freedesktop.login1.Manager",
                        "PrepareForSleep", "b", "[<true>]" if sleeping else "[<false>]")
        expect(not out.startswith("error"), "logind emits PrepareForSleep", "()", out)

    def delay_locks(self):
        out = self.call("org.freedesktop.login1", "/org/freedesktop/login1",
                        "org.freedesktop.login1.Manager.ListInhibitors")
        return out.count("'delay'")

    def match_rules(self, pid):
        """The match rules of the process's connections: once they stand, no signal passes."""
        names = re.findall(r"'(:[0-9.]+)'", self.daemon_call("org.freedesktop.DBus.ListNames"))
        rules = 0
        for name in names:
            owner = self.daemon_call("org.freedesktop.DBus.GetConnectionUnixProcessID", name)
            if re.search(rf"\b{pid}\b", owner):
                stats = self.daemon_call("org.freedesktop.DBus.Debug.Stats.GetConnectionStats",
                                         name)
                found = re.search(r"'MatchRules': <uint32 (\d+)>", stats)
                rules += int(found.group(1)) if found else 0
        return rules

    def forge(self, pid, sleeping):
        """nobody sends PrepareForSleep to the process's connections and to all; gives how many
        signals the bus took and how many connections were aimed at."""
        forger = e2e.staged_for_others(self.m, FORGER)
        out = subprocess.run([*as_account(*account("nobody")), "/usr/bin/python3", forger,
                              self.address, str(pid), "true" if sleeping else "false"],
                             capture_output=True, text=True, timeout=10,
                             cwd=os.path.dirname(forger))
        expect(out.returncode == 0, "the forger reaches the bus", "exit code 0",
               out.stderr.strip())
        sent, aimed = (int(v) for v in out.stdout.split())
        expect(aimed >= 1 and sent == 3 * (aimed + 1), "the bus takes every forged signal",
               "3 per target and 3 to all", out.stdout)
        return sent


def opened_to_others(m):
    """The run's folder is 0700; another account needs to pass through it to reach the bus."""
    os.chmod(m.root, 0o711)


def handed_off(m, bus, name, state):
    """A kanalwerk on the bus with the system policy, suspended: gives it and its ruhewacht,
    which listens by then (no delay lock left)."""
    folder = m.folder(name)
    kw = m.start(folder, args=[f"-state:{state}"], env=m.env(DBUS_SYSTEM_BUS_ADDRESS=bus.address))
    got = kw.log.wait_cards(len(startup_writes(state)), timeout=WAIT)
    expect(got == startup_writes(state), "the start-up's port writes", startup_writes(state),
           got or kw.log.tail())
    expect(until(lambda: bus.delay_locks() == 1, WAIT), "kanalwerk holds its sleep delay lock",
           "one delay lock", bus.delay_locks())

    # nobody tells kanalwerk the machine goes to sleep: it keeps running.
    mark = kw.log.mark()
    bus.forge(kw.pid, True)
    time.sleep(4 * QUIET)
    expect(kw.alive() and not m.processes(os.path.join(folder, "ruhewacht")),
           "a forged PrepareForSleep(true) hands nothing off", "kanalwerk running, no ruhewacht",
           kw.log.lines(mark))
    expect(bus.delay_locks() == 1, "a forged 'logind has left' does not cost kanalwerk its lock",
           "one delay lock", bus.delay_locks())

    bus.prepare_for_sleep(True)
    companion = m.find(os.path.join(folder, "ruhewacht"), kw.log, folder)
    expect(companion is not None, "ruhewacht starts at logind's PrepareForSleep(true)",
           "a ruhewacht process", kw.log.lines(mark))
    kw.wait_exit(WAIT)
    expect(not kw.alive(), "kanalwerk ends after the handoff", "ended", "running")
    expect(until(lambda: bus.delay_locks() == 0, WAIT), "ruhewacht listens (no delay lock left)",
           "no delay lock", bus.delay_locks())
    return kw, companion, folder


def expect_back(m, kw, folder, state, what, mark):
    """`mark`: the log's mark from before the resume, whose restart writes within milliseconds."""
    back = m.find(os.path.join(folder, "kanalwerk"), kw.log, folder, exclude=[kw.pid])
    expect(back is not None, what, "a new kanalwerk", kw.log.lines(mark))
    got = kw.log.wait_cards(len(startup_writes(state)), since=mark, timeout=WAIT)
    expect(got == startup_writes(state), "the restarted kanalwerk's port writes",
           startup_writes(state), got)


def story_forged_resume(m, ctx):
    bus = SystemBus(m)
    opened_to_others(m)
    try:
        kw, companion, folder = handed_off(m, bus, "forged", 5)
        mark = kw.log.mark()
        sent = bus.forge(companion.pid, False)
        time.sleep(4 * QUIET)
        expect(companion.alive() and not [p for p in m.processes(os.path.join(folder, "kanalwerk"))
                                          if p != kw.pid],
               "a forged PrepareForSleep(false) restarts nothing", "ruhewacht still waiting",
               kw.log.lines(mark))
        mark = kw.log.mark()
        bus.prepare_for_sleep(False)
        expect_back(m, kw, folder, 5, "logind's own PrepareForSleep(false) restarts kanalwerk",
                    mark)
    finally:
        os.chmod(m.root, 0o700)
    return f"{sent} forged signals ignored"


def story_bus_restart(m, ctx):
    bus = SystemBus(m)
    opened_to_others(m)
    try:
        kw, companion, folder = handed_off(m, bus, "busgone", 9)
        bus.stop()
        time.sleep(QUIET)
        t0 = time.monotonic()
        bus.start()
        expect(until(lambda: bus.match_rules(companion.pid) >= 2, 10), "ruhewacht is on the "
               "restarted bus again, subscribed", "its match rules", "none")
        took = time.monotonic() - t0
        expect(companion.alive(), "ruhewacht still waits", "running", "ended")
        mark = kw.log.mark()
        bus.prepare_for_sleep(False)
        expect_back(m, kw, folder, 9, "the resume on the restarted bus restarts kanalwerk", mark)
    finally:
        os.chmod(m.root, 0o700)
    lines = [ln for ln in kw.log.lines() if ln.startswith("power:")]
    expect(any("went away" in ln for ln in lines) and any("again" in ln for ln in lines),
           "ruhewacht says that the bus went and came back", "two power: lines", lines)
    return f"back on the bus {took:.2f} s after its restart"


# --- The single-instance lock ------------------------------------------------------------


class User:
    """A second local account, the user; its program folder, a home and a temporary folder."""

    def __init__(self, m, name):
        self.account = e2e.OwnAccount(m, "kw-" + name)
        self.m, self.uid, self.gid = m, self.account.uid, self.account.gid
        self.home = self.account.home
        self.prefix = as_account(self.uid, self.gid)
        self.folder = m.folder(name)
        self.tmp = os.path.join(m.root, name + "-tmp")
        os.makedirs(self.tmp)
        os.chmod(self.tmp, 0o1777)
        for path in (self.folder, *[os.path.join(self.folder, n) for n in os.listdir(self.folder)]):
            os.chown(path, self.uid, self.gid)
        os.chmod(m.root, 0o711)
        self.started = []

    def start(self, **env):
        env = self.m.env(**{"HOME": self.home, "TMPDIR": self.tmp, "XDG_RUNTIME_DIR": None,
                            "DBUS_SYSTEM_BUS_ADDRESS": None, **env})
        kw = self.m.start(self.folder, env=env, prefix=self.prefix)
        self.started.append(kw)
        return kw

    def one_instance(self, what):
        """The first start runs; every later one ends at once saying that one runs."""
        first, *later = self.started
        got = first.log.wait_cards(1, timeout=WAIT)
        expect(got == [0], f"{what}: the first start runs", [0], got or first.log.tail())
        running = []
        for kw in later:
            code = kw.wait_exit(8.0)  # "at once", with room for a busy machine
            if code is None:
                running.append(kw.pid)
                continue
            said = [ln for ln in kw.log.lines() if ln.startswith("kanalwerk:")]
            expect(code == 0 and len(said) == 1 and said[0].startswith("kanalwerk: läuft bereits"),
                   f"{what}: a later start ends saying why", "exit code 0, 'läuft bereits'",
                   (code, kw.log.lines()))
        expect(first.alive() and not running, f"{what}: exactly one instance",
               f"only {first.pid}", f"also {running}")

    def close(self):
        self.m.end_programs()
        self.account.close()
        os.chmod(self.m.root, 0o700)


def story_lock_premade(m, ctx):
    user = User(m, "premade")
    nobody = account("nobody")
    try:
        # nobody was there first: a folder of its own under the name the lock once used, and a
        # link to one; the user has no runtime folder (no login through logind) and no
        # XDG_RUNTIME_DIR.
        for kind in ("folder", "link"):
            planted = os.path.join(user.tmp, f"kanalwerk-{user.uid}")
            if kind == "folder":
                os.mkdir(planted)
            else:
                target = os.path.join(user.tmp, "nobodys")
                os.mkdir(target)
                os.chown(target, *nobody)
                os.chmod(target, 0o777)
                os.symlink(target, planted)
            os.lchown(planted, *nobody)
            if kind == "folder":
                os.chmod(planted, 0o777)
            user.started = []
            for _ in range(3):
                user.start()
                time.sleep(0.1)
            user.one_instance(f"{kind} of nobody's at {planted}")
            m.end_programs()
            shutil.rmtree(os.path.join(user.tmp, "nobodys"), ignore_errors=True)
            if os.path.islink(planted):
                os.unlink(planted)
            else:
                shutil.rmtree(planted, ignore_errors=True)
    finally:
        user.close()


def story_lock_mixed_runtime(m, ctx):
    user = User(m, "mixed")
    try:
        run = e2e.login_folder(user.uid, user.gid)
        elsewhere = os.path.join(user.tmp, "private")
        os.mkdir(elsewhere, 0o700)
        os.chown(elsewhere, user.uid, user.gid)
        link = os.path.join(user.tmp, "runtime-link")
        os.symlink(elsewhere, link)
        user.start()                        # a login without XDG_RUNTIME_DIR (su, a cron job)
        time.sleep(0.2)
        user.start(XDG_RUNTIME_DIR=run)     # the desktop login
        user.start(XDG_RUNTIME_DIR=link)    # one that names a link
        user.start(XDG_RUNTIME_DIR=elsewhere)
        user.one_instance("XDG_RUNTIME_DIR unset, the runtime folder, a link, another folder")
    finally:
        user.close()
        shutil.rmtree(os.path.join(e2e.RUNTIME_ROOT, str(user.uid)), ignore_errors=True)


def story_lock_nowhere(m, ctx):
    """nobody has no home and no runtime folder: the program runs, and says it cannot tell."""
    uid, gid = account("nobody")
    folder = m.folder("nowhere")
    for path in (folder, *[os.path.join(folder, n) for n in os.listdir(folder)]):
        os.chown(path, uid, gid)
    os.chmod(m.root, 0o711)
    try:
        env = m.env(HOME=None, XDG_RUNTIME_DIR=None, DBUS_SYSTEM_BUS_ADDRESS=None)
        starts = [m.start(folder, env=env, prefix=as_account(uid, gid)) for _ in range(2)]
        for kw in starts:
            got = kw.log.wait_cards(1, timeout=WAIT)
            expect(got == [0], "a start without a safe lock folder runs", [0], kw.log.tail())
            kw.log.quiet(QUIET)
            said = [ln for ln in kw.log.lines() if ln.startswith("kanalwerk:")]
            expect(len(said) == 1 and "keine Sperre gegen einen zweiten Start" in said[0],
                   "it says once that a second start is not recognised",
                   "one 'kanalwerk: keine Sperre ...' line", said)
            expect(kw.alive(), "it keeps running", "running", "ended")
    finally:
        os.chmod(m.root, 0o700)


STORIES = [
    ("forged-resume", story_forged_resume, None),
    ("bus-restart", story_bus_restart, None),
    ("lock-premade", story_lock_premade, None),
    ("lock-mixed-runtime", story_lock_mixed_runtime, None),
    ("lock-nowhere", story_lock_nowhere, None),
]
