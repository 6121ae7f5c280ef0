"""A private little machine for whole-program runs of kanalwerk and ruhewacht, shared by the
end-to-end runs and scripts/measure: a bus standing in for the system bus with python-dbusmock's
logind on it, a session bus of its own (so nothing autolaunches one), an X server, and handles on
the started programs and the simulated card's lines on their standard error.

Standard library only: it runs with /usr/bin/python3 before anything else is installed."""

import ctypes
import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

# The commands the runs cannot do without, with the Debian package of each (unshare and mount
# come with util-linux and mount, which Debian always has; without them the runs share the machine).
TOOLS = {
    "dbus-daemon": "dbus-daemon",
    "gdbus": "libglib2.0-bin",
    "Xvfb": "xvfb",
    "xdotool": "xdotool",
    "openbox": "openbox",
    "weston": "weston",
    "trayer": "trayer",
    "xwininfo": "x11-utils",
    "xprop": "x11-utils",
    "import": "imagemagick",
    "convert": "imagemagick",
}

# The deadline for anything the programs should do at once. Only a deadline: every wait ends as
# soon as what it waits for is there; a busy machine with two cores can take many seconds for it.
WAIT = 20.0

SKIP = 77  # ctest's SKIP_RETURN_CODE: the machine cannot run these, the programs are not at fault

SCREEN = (1024, 768)
TWIPS_PER_PIXEL = 15  # at 96 dpi, which the X server is told to report
CLIENT_TWIPS = (3615, 7935)

PLACEHOLDER = "[Hier klicken um Namen zu ändern]"

_ISOLATED = "KW_E2E_ISOLATED"


class Failed(Exception):
    """A check that did not hold; the text says what was expected and what was seen."""


class Unavailable(Exception):
    """Something the runs need is missing from this machine."""


class Skipped(Exception):
    """A story that cannot be played on this machine; the text says why, in one line."""


def expect(ok, what, expected, seen):
    if not ok:
        raise Failed(f"{what}\n    expected: {expected}\n    seen:     {seen}")


def until(probe, timeout, step=0.005):
    """Polls probe until it gives something true or the deadline passes; gives its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def card_line(value, address=0x378):
    channels = "".join("#" if value & (1 << i) else "." for i in range(8))
    return f"card {address & 0xFFFF:04X} <- {value} [{channels}]"


_CARD = re.compile(r"^card [0-9A-F]{4} <- (\d+) \[[#.]{8}\]$")


def card_value(line):
    m = _CARD.match(line)
    return int(m.group(1)) if m else None


def standby_report(line):
    """The report of a start without logind (another account may not reach the test's bus)."""
    return line.startswith("Kanalwerk: ") and "stellt Ruhewacht die Relais nicht wieder her" in line


def startup_writes(state):
    """The port writes of a start with this state: channel by channel from all off, each change
    written, then the byte once more."""
    writes, byte = [], 0
    for i in range(8):
        if state & (1 << i):
            byte |= 1 << i
            writes.append(byte)
    return writes + [state & 0xFF]


# --- The private machine -------------------------------------------------------------------


def isolate():
    """Runs the rest of this script in namespaces of its own when the system allows it: the
    single-instance lock is in the user's runtime folder, which the run mounts afresh, so that a
    Kanalwerk that someone runs on this machine, or a second run of these tests, would not meet
    ours; and a process namespace ends every process of the run with it, even when the run is
    killed. Falls back to running in place. Call first thing in main; gives whether the run is in its own namespaces."""
    if os.environ.get(_ISOLATED) == "ns":
        subprocess.run(_MOUNT_X_SOCKETS, check=True)
        # Every run's X server is :0 here and writes its compiled keymap to the one file
        # server-0.xkm of the machine: two runs at once met there and one X server died
        # ("Cannot open /var/lib/xkb/server-0.xkm to write"). A folder of the run's own instead.
        if os.path.isdir(_XKM_FOLDER):
            subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=755", "kw-e2e-xkb", _XKM_FOLDER],
                           check=True)
        # The single-instance lock lives in the user's runtime folder: one of the run's own, as
        # a login would make it, so that a Kanalwerk outside is not met.
        os.makedirs(RUNTIME_ROOT, mode=0o755, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=755", "kw-e2e-run", RUNTIME_ROOT],
                       check=True)
        login_folder(os.getuid(), os.getgid())
        return True
    if not os.environ.get(_ISOLATED):
        why = unshare_error()
        if why is None:
            os.environ[_ISOLATED] = "ns"
            cmd = _unshare_command()
            os.execv(cmd[0], cmd + [sys.executable] + sys.argv)
        os.environ[_ISOLATED] = "plain"
        os.environ[_SHARED_BECAUSE] = why
    # In place: orphans (a companion, a restarted main program) come to this process, so that it
    # learns how they ended and can end them.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass
    return False


def _unshare_command():
    unshare = shutil.which("unshare")
    if not unshare:
        return None
    cmd = [unshare, "--fork", "--pid", "--mount-proc", "--net", "--kill-child=SIGTERM"]
    if os.geteuid() != 0:
        cmd.insert(1, "--map-root-user")
    return cmd


def unshare_error():
    """Why a run cannot have namespaces of its own here, in unshare's words (a chroot whose / is
    no mount point: "cannot change root filesystem propagation"); None when it can."""
    cmd = _unshare_command()
    if not cmd:
        return "no unshare (package util-linux)"
    try:
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        out = subprocess.run(cmd + _MOUNT_X_SOCKETS, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as e:
        return f"unshare: {e}"
    if out.returncode == 0:
        return None
    said = out.stderr.strip().splitlines()
    return said[-1] if said else f"unshare ended with exit code {out.returncode}"


def shared_because():
    """What keeps this run from namespaces of its own (after isolate)."""
    return os.environ.get(_SHARED_BECAUSE) or f"{_ISOLATED}={os.environ.get(_ISOLATED)} was given"


_SHARED_BECAUSE = "KW_E2E_SHARED_BECAUSE"
_turn = None


def take_turn():
    """Runs without namespaces of their own meet each other on the machine (the single-instance
    lock of one user, the programs each ends): they go one after another, each waiting here for
    those before it. Gives the seconds it waited."""
    global _turn
    path = f"/tmp/kw-e2e-{os.getuid()}.lock"
    fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    if os.fstat(fd).st_uid != os.getuid():
        os.close(fd)
        raise Unavailable(f"{path} belongs to another account")
    import fcntl
    t0 = time.monotonic()
    fcntl.flock(fd, fcntl.LOCK_EX)
    _turn = fd  # held until this process ends
    return time.monotonic() - t0


# Outside the run's mount namespace the folder may hold other X servers' sockets; inside, the X
# server of the run finds it empty and never touches theirs.
_MOUNT_X_SOCKETS = ["mount", "-t", "tmpfs", "-o", "mode=1777", "kw-e2e-x11", "/tmp/.X11-unix"]


# Where the X server leaves the keymaps it compiles (compiled into Debian's Xvfb).
_XKM_FOLDER = "/var/lib/xkb"

RUNTIME_ROOT = "/run/user"


def login_folder(uid, gid):
    """The runtime folder that logind makes for an account at its first login: in the run's own
    namespaces, where /run/user is the run's; on a shared machine only where none is there yet,
    and gone again when the run ends."""
    path = os.path.join(RUNTIME_ROOT, str(uid))
    if os.environ.get(_ISOLATED) != "ns":
        return _login_folder_on_shared_machine(path, uid, gid)
    os.makedirs(path, mode=0o700, exist_ok=True)
    os.chown(path, uid, gid)
    os.chmod(path, 0o700)
    return path


def _login_folder_on_shared_machine(path, uid, gid):
    # A login's folder that is there stays as it is; one the run makes goes when the run ends
    # (runs on a shared machine take turns, see take_turn).
    if os.path.lexists(path):
        return path
    if os.geteuid() != 0:
        raise Skipped(f"needs {path}, which a login of account {uid} makes and only root may "
                      f"make here ({shared_because()})")
    import atexit
    made = [d for d in (RUNTIME_ROOT, path) if not os.path.lexists(d)]
    os.makedirs(RUNTIME_ROOT, mode=0o755, exist_ok=True)
    os.mkdir(path, 0o700)
    os.chown(path, uid, gid)
    os.chmod(path, 0o700)
    for d in made:  # the last registered is removed first
        atexit.register(_remove_made, d)
    return path


def _remove_made(path):
    if path == RUNTIME_ROOT:
        try:
            os.rmdir(path)  # only if the run's folders were all it held
        except OSError:
            pass
    else:
        shutil.rmtree(path, ignore_errors=True)


def instance_lock_taken():
    """Whether some Kanalwerk of this user holds its single-instance lock here."""
    import fcntl
    import pwd
    uid = os.getuid()
    for folder in (os.path.join(RUNTIME_ROOT, str(uid)),
                   os.path.join(pwd.getpwuid(uid).pw_dir, ".kanalwerk")):
        try:
            fd = os.open(os.path.join(folder, "kanalwerk.lock"), os.O_RDONLY | os.O_NOFOLLOW)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            return True
        finally:
            os.close(fd)
    return False


def missing_tools():
    return [f"{tool} (package {pkg})" for tool, pkg in TOOLS.items() if not shutil.which(tool)] + (
        [] if subprocess.run(["/usr/bin/python3", "-c", "import dbusmock"],
                             stderr=subprocess.DEVNULL).returncode == 0
        else ["python3 module dbusmock (package python3-dbusmock)"])


def install_missing(repo):
    """Installs what the tests need with the project's own installer and list (scripts/deps.sh:
    KW_TEST_PACKAGES), where the packages are named once."""
    if not missing_tools():
        return
    deps = os.path.join(repo, "scripts", "deps.sh")
    subprocess.run(["bash", "-c", '. "$1" && kw_install "${KW_TEST_PACKAGES[@]}"', "bash", deps],
                   stdout=subprocess.DEVNULL)


class LineLog:
    """The lines arriving on one pipe, each with the moment it came. Whatever a program started
    inherits the pipe, so a companion and the main program it restarts write here too."""

    def __init__(self):
        self._read, self.write_fd = os.pipe()
        self.entries = []  # (monotonic seconds, text)
        self.ended = False  # every holder of the pipe has closed it
        self._cond = threading.Condition()
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        rest = b""
        while True:
            select.select([self._read], [], [])
            # Read and taken in under the lock: drained() finds the bytes in the pipe or in the
            # entries, never on the way between.
            with self._cond:
                try:
                    chunk = os.read(self._read, 65536)
                except OSError:
                    chunk = b""
                now = time.monotonic()
                if not chunk:
                    break
                rest += chunk
                *lines, rest = rest.split(b"\n")
                self.entries += [(now, ln.decode("utf-8", "replace")) for ln in lines]
                self._cond.notify_all()
        with self._cond:
            if rest:
                self.entries.append((time.monotonic(), rest.decode("utf-8", "replace")))
            self.ended = True
            self._cond.notify_all()

    def close_writer(self):
        # The harness keeps no copy: the pipe ends when the last program holding it ends.
        if self.write_fd >= 0:
            os.close(self.write_fd)
            self.write_fd = -1

    def mark(self):
        with self._cond:
            return len(self.entries)

    def lines(self, since=0):
        with self._cond:
            return [text for _, text in self.entries[since:]]

    def cards(self, since=0):
        """The card values written since a mark, with their moments."""
        with self._cond:
            return [(t, card_value(text)) for t, text in self.entries[since:]
                    if card_value(text) is not None]

    def wait(self, probe, timeout):
        """Waits until probe(self) holds; gives whether it did."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while not probe(self):
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._cond.wait(min(left, 0.05))
        return True

    def wait_cards(self, count, since=0, timeout=WAIT):
        self.wait(lambda log: len(log.cards(since)) >= count, timeout)
        return [v for _, v in self.cards(since)]

    def drained(self, timeout=WAIT):
        """Waits until every byte written to the pipe so far is taken in; gives whether it was."""
        deadline = time.monotonic() + timeout
        while True:
            with self._cond:
                waiting = bytearray(4)
                fcntl.ioctl(self._read, termios.FIONREAD, waiting)
                if self.ended or not int.from_bytes(waiting, sys.byteorder):
                    return True
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.005)

    def quiet(self, seconds):
        """Lets a short time pass for lines that should not come."""
        self.wait(lambda log: False, seconds)

    def tail(self, n=12):
        return self.lines()[-n:]


class Proc:
    """A started program: a direct child (with its Popen), or one that another program started
    and that the run found by its executable."""

    def __init__(self, machine, pid, log, popen=None, folder=None):
        self.machine, self.pid, self.log, self.popen, self.folder = machine, pid, log, popen, folder

    def alive(self):
        if self.popen:
            return self.popen.poll() is None
        return self.machine.alive(self.pid)

    def wait_exit(self, timeout):
        """The exit code (negative: the signal), or None if it still runs or its end is unknown.
        Once it ended, what it wrote before is taken in from its pipe."""
        if self.popen:
            try:
                code = self.popen.wait(timeout)
            except subprocess.TimeoutExpired:
                return None
            if self.log is not None:
                self.log.drained()
            return code
        if until(lambda: not self.alive(), timeout) and self.log is not None:
            self.log.drained()
        return self.machine.exit_codes.get(self.pid)

    def cmdline(self):
        try:
            with open(f"/proc/{self.pid}/cmdline", "rb") as f:
                raw = f.read()
        except OSError:
            return None
        # Empty while the process is being made or is ending: not yet a command line.
        if not raw:
            return None
        return [a.decode("utf-8", "replace") for a in raw.split(b"\0")[:-1]]

    def status(self, field):
        try:
            with open(f"/proc/{self.pid}/status") as f:
                for line in f:
                    if line.startswith(field + ":"):
                        return line.split(":", 1)[1].strip()
        except OSError:
            pass
        return None


def start_xvfb(log_path, env):
    """Starts an X server on a free display and gives (process, ":N"), or (process, None) when it
    did not say its display within the deadline."""
    read, write = os.pipe()
    cmd = ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
           "-dpi", "96", "-nolisten", "tcp", "-noreset"]
    if os.environ.get(_ISOLATED) == "ns":
        cmd.append("-nolock")  # lock files lie in the /tmp shared with the world outside
    with open(log_path, "ab") as err:
        xvfb = subprocess.Popen(cmd, pass_fds=[write], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err, env=env)
    os.close(write)
    number = b""
    deadline = time.monotonic() + WAIT
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        if select.select([read], [], [], 0.1)[0]:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
    os.close(read)
    return xvfb, (":" + number.decode().strip()) if number.strip() else None


class Machine:
    """The stand-in machine. Every process it starts, directly or through the programs, is ended
    when it closes, also on failure."""

    def __init__(self, kanalwerk, ruhewacht, keep=False):
        self.kanalwerk, self.ruhewacht, self.keep = kanalwerk, ruhewacht, keep
        self.root = tempfile.mkdtemp(prefix="kw-e2e-")
        self.exit_codes = {}
        self._children = []  # Popen objects of the machinery
        self._daemons = []   # pids of forked bus daemons
        self.logs = []
        self.system_bus = self.session_bus = self.display = None
        self._tray_host = None
        for sub in ("home", "run", "logs"):
            os.makedirs(os.path.join(self.root, sub), mode=0o700)

    def __enter__(self):
        try:
            self.system_bus = self._bus()
            self.session_bus = self._bus()
            self._logind()
            self._x_server()
            self._window_manager()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    # The machinery.

    def _bus(self):
        out = subprocess.run(
            ["dbus-daemon", "--session", "--print-address=1", "--print-pid=1", "--fork"],
            capture_output=True, text=True, timeout=10, env=self._tool_env())
        lines = out.stdout.split()
        if out.returncode != 0 or len(lines) < 2:
            raise Unavailable(f"dbus-daemon did not start: {out.stderr.strip()}")
        self._daemons.append(int(lines[1]))
        return lines[0]

    def _logind(self):
        env = dict(self._tool_env(), DBUS_SYSTEM_BUS_ADDRESS=self.system_bus)
        with open(os.path.join(self.root, "logs", "logind-mock.log"), "ab") as err:
            self._logind_mock = subprocess.Popen(
                ["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err, env=env)
        self._children.append(self._logind_mock)
        if not until(lambda: self.logind_present(), 15, step=0.02):
            raise Unavailable("the logind mock did not appear on the bus")

    def logind_present(self):
        return "true" in self.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus.NameHasOwner",
                                       "org.freedesktop.login1")

    def stop_logind(self):
        """logind going away, as when it is restarted: every lock it handed out ends with it."""
        self._logind_mock.terminate()
        self._logind_mock.wait(5)
        expect(until(lambda: not self.logind_present(), 5, step=0.02),
               "the logind mock leaves the bus", "no owner of org.freedesktop.login1", "owned")

    def start_logind(self):
        self._logind()

    def _x_server(self):
        xvfb, display = start_xvfb(os.path.join(self.root, "logs", "xvfb.log"), self._tool_env())
        self._children.append(xvfb)
        if not display:
            raise Unavailable("Xvfb did not start (see " + os.path.join(self.root, "logs") + ")")
        self.display = display

    def _window_manager(self):
        """Openbox, as a desktop has one: it frames, iconifies and lists the windows."""
        with open(os.path.join(self.root, "logs", "openbox.log"), "wb") as err:
            self._children.append(subprocess.Popen(
                ["openbox", "--sm-disable"], stdin=subprocess.DEVNULL, stdout=err, stderr=err,
                env=self._tool_env()))
        if not until(lambda: "window id" in self.xprop("-root", "_NET_SUPPORTING_WM_CHECK"), 10,
                     step=0.02):
            raise Unavailable("openbox did not take the display")

    def start_tray_host(self):
        """A notification area (trayer, XEmbed) in the top right corner; gives its panel."""
        self.stop_tray_host()
        with open(os.path.join(self.root, "logs", "trayer.log"), "ab") as err:
            self._tray_host = subprocess.Popen(
                ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                 "120", "--height", "24", "--transparent", "false"],
                stdin=subprocess.DEVNULL, stdout=err, stderr=err, env=self._tool_env())
        self._children.append(self._tray_host)
        panel = until(self.tray_panel, 10, step=0.02)
        if not panel:
            raise Unavailable("trayer did not show its panel")
        return panel

    def stop_tray_host(self):
        if self._tray_host and self._tray_host.poll() is None:
            self._tray_host.terminate()
            self._tray_host.wait(5)
        self._tray_host = None
        until(lambda: not self.tray_panel(), 5, step=0.02)

    def start_sni_host(self, menu=False, unlisted=False):
        """A StatusNotifierWatcher with a host on the session bus (sni_watcher.py); gives the
        log of its lines ("item ..." for each registration; with menu, "menu ..." for each state
        of the item's menu as the host keeps it). Unlisted: one that Qt does not take."""
        log = LineLog()
        self.logs.append(log)
        env = dict(self._tool_env(), DBUS_SESSION_BUS_ADDRESS=self.session_bus)
        self._sni_host = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                              "sni_watcher.py"), *(["--menu"] if menu else []),
             *(["--unlisted"] if unlisted else [])],
            stdin=subprocess.DEVNULL, stdout=log.write_fd, stderr=log.write_fd, env=env)
        log.close_writer()
        self._children.append(self._sni_host)
        if not log.wait(lambda lg: "ready" in lg.lines(), 10):
            raise Unavailable(f"the StatusNotifier watcher did not start: {log.tail()}")
        return log

    def kill_sni_host(self):
        self._sni_host.kill()
        self._sni_host.wait(5)

    def sni_item(self, service, prop="Status"):
        """A property of a registered item (its Status unless named), as gdbus prints it, or
        None when it does not answer."""
        if service.startswith(":") and "/" in service:
            dest, path = service.split("/", 1)
            path = "/" + path
        else:
            dest, path = service, "/StatusNotifierItem"
        out = self.bus_call(dest, path, "org.freedesktop.DBus.Properties.Get",
                            "org.kde.StatusNotifierItem", prop, address=self.session_bus)
        return None if out.startswith("error") else out

    def xprop(self, *args):
        out = subprocess.run(["xprop", *args], capture_output=True, text=True, timeout=10,
                             env=self._tool_env())
        return out.stdout if out.returncode == 0 else ""

    _TREE_LINE = re.compile(r'^(\s*)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((.*)\)\s+'
                            r'(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)')

    def x_tree(self):
        """Every window below the root as dicts (id, name, cls, x, y, w, h absolute, parent)."""
        out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                             timeout=10, env=self._tool_env()).stdout
        windows, stack = [], []  # stack of (indent, id)
        for line in out.splitlines():
            m = self._TREE_LINE.match(line)
            if not m:
                continue
            indent = len(m.group(1))
            while stack and stack[-1][0] >= indent:
                stack.pop()
            cls = re.findall(r'"([^"]*)"', m.group(4))
            w, h, x, y = (int(v) for v in m.group(5, 6, 7, 8))
            windows.append({"id": m.group(2), "name": m.group(3), "cls": cls, "x": x, "y": y,
                            "w": w, "h": h, "parent": stack[-1][1] if stack else None})
            stack.append((indent, m.group(2)))
        return windows

    def window_info(self, window):
        out = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True,
                             timeout=10, env=self._tool_env()).stdout
        info = dict(re.findall(r"^\s*([A-Za-z -]+):\s*(.*)$", out, re.M))
        return info

    def map_state(self, window):
        """IsViewable, IsUnMapped or IsUnviewable; None once the window is gone."""
        return self.window_info(window).get("Map State")

    def client_origin(self, window):
        """The client area's upper-left corner on the screen, under a reparenting manager too."""
        info = self.window_info(window)
        try:
            return int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
        except (KeyError, ValueError):
            return None

    def wm_state(self, window):
        """The manager's word on a client: Normal, Iconic, or None when it is withdrawn."""
        m = re.search(r"window state: (\w+)", self.xprop("-id", window, "WM_STATE"))
        return m.group(1) if m and m.group(1) != "Withdrawn" else None

    def net_wm_state(self, window):
        return re.findall(r"_NET_WM_STATE_\w+", self.xprop("-id", window, "_NET_WM_STATE"))

    def client_list(self):
        """The windows the manager lists (what a task bar shows, less the skip-taskbar ones)."""
        return [hex(int(w, 16)) for w in re.findall(r"0x[0-9a-f]+",
                                                     self.xprop("-root", "_NET_CLIENT_LIST"))]

    def tray_panel(self):
        for w in self.x_tree():
            if w["name"] == "panel" and "trayer" in w["cls"]:
                return w
        return None

    def tray_icon(self):
        """The icon docked in trayer's panel: a window of class kanalwerk below it."""
        tree = self.x_tree()
        by_id = {w["id"]: w for w in tree}
        for w in tree:
            if "kanalwerk" not in w["cls"]:
                continue
            up = w["parent"]
            while up:
                if by_id[up]["name"] == "panel" and "trayer" in by_id[up]["cls"]:
                    return w
                up = by_id[up]["parent"]
        return None

    def main_window(self, pid):
        """Kanalwerk's main window, shown or not."""
        found = self.xdotool("search", "--pid", str(pid), "--name", "^Kanalwerk$")
        return hex(int(found.split()[0])) if found else None

    def popups(self):
        """Kanalwerk's pop-up menus on screen: mapped override-redirect windows of its class."""
        shown = []
        for w in self.x_tree():
            if w["parent"] is None and "kanalwerk" in w["cls"] and w["name"] != "Kanalwerk":
                info = self.window_info(w["id"])
                if info.get("Map State") == "IsViewable" and \
                        info.get("Override Redirect State") == "yes":
                    shown.append(w)
        return shown

    def frame_of(self, window):
        """The manager's frame around a client: its ancestor just below the root."""
        tree = self.x_tree()
        by_id = {w["id"]: w for w in tree}
        key = int(window, 0)
        w = next((v for v in tree if int(v["id"], 16) == key), None)
        while w and w["parent"]:
            w = by_id[w["parent"]]
        return w, [v for v in tree if self._below(v, w, by_id)] if w else []

    @staticmethod
    def _below(v, top, by_id):
        up = v["parent"]
        while up:
            if up == top["id"]:
                return True
            up = by_id[up]["parent"]
        return False

    def iconify_button(self, window):
        """The centre of the title bar's minimise button: openbox puts it first of the buttons
        right of the title (layout NLIMC)."""
        frame, inside = self.frame_of(window)
        if not frame:
            return None
        origin = self.client_origin(window)
        title = [v for v in inside if v["y"] < origin[1] and v["w"] > frame["w"] // 3 and
                 8 <= v["h"] <= 30 and v["w"] < frame["w"] - 4]
        label = max(title, key=lambda v: v["w"], default=None)
        if not label:
            return None
        buttons = sorted((v for v in inside if v["y"] < origin[1] and 8 <= v["w"] <= 24 and
                          v["w"] == v["h"] and v["x"] > label["x"] + label["w"] - 1 and
                          self.map_state(v["id"]) == "IsViewable"), key=lambda v: v["x"])
        if not buttons:
            return None
        b = buttons[0]
        return b["x"] + b["w"] // 2, b["y"] + b["h"] // 2

    def screenshot(self, window, path):
        """What the window shows, as a PNG file and as rows of (r, g, b) pixels."""
        out = subprocess.run(["import", "-window", window, path], capture_output=True,
                             timeout=10, env=self._tool_env())
        if out.returncode != 0:
            return None
        return self.pixels(path)

    def pixels(self, path):
        ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True,
                             timeout=10, env=self._tool_env()).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        if not header:
            return None
        w, h = int(header.group(1)), int(header.group(2))
        raw = ppm[header.end():]
        return [[tuple(raw[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)]
                for y in range(h)]

    def _tool_env(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "HOME": os.path.join(self.root, "home"), "LANG": "C.UTF-8",
               "XDG_RUNTIME_DIR": os.path.join(self.root, "run")}
        if self.display:
            env["DISPLAY"] = self.display
        return env

    def env(self, **changes):
        """The programs' environment: made from nothing, so nothing of the caller's desktop
        (session bus, Wayland, Qt settings) leaks in. A value of None removes the variable."""
        # A machine with a real card must not have its relays switched by a test.
        env = dict(self._tool_env(), QT_QPA_PLATFORM="xcb", KW_SIMULATED_CARD="1",
                   DBUS_SYSTEM_BUS_ADDRESS=self.system_bus,
                   DBUS_SESSION_BUS_ADDRESS=self.session_bus)
        for key, value in changes.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def close(self):
        self.end_programs()
        if self._tray_host:
            self.stop_tray_host()
        for p in self._children:
            if p.poll() is None:
                p.terminate()
        for p in self._children:
            try:
                p.wait(3)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        for pid in self._daemons:
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
        for log in self.logs:
            log.close_writer()
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    # The bus.

    def bus_call(self, dest, path, method, *args, address=None):
        out = subprocess.run(["gdbus", "call", "--address", address or self.system_bus,
                              "--dest", dest, "--object-path", path, "--method", method, *args],
                             capture_output=True, text=True, timeout=10, env=self._tool_env())
        return out.stdout.strip() if out.returncode == 0 else "error: " + out.stderr.strip()

    def logind(self, method, *args):
        return self.bus_call("org.freedesktop.login1", "/org/freedesktop/login1", method, *args)

    def prepare_for_sleep(self, sleeping):
        """Emits the signal; returns when the mock has sent it."""
        out = self.logind("org.freedesktop.DBus.Mock.EmitSignal", "org.freedesktop.login1.Manager",
                          "PrepareForSleep", "b", "[<true>]" if sleeping else "[<false>]")
        expect(not out.startswith("error"), "the logind mock emits PrepareForSleep", "()", out)

    _INHIBITOR = re.compile(r"\('((?:[^'\\]|\\.)*)', '((?:[^'\\]|\\.)*)', '((?:[^'\\]|\\.)*)', "
                            r"'((?:[^'\\]|\\.)*)', (?:uint32 )?(\d+), (?:uint32 )?(\d+)\)")

    def inhibitors(self):
        """logind's locks as (what, who, why, mode) tuples."""
        out = self.logind("org.freedesktop.login1.Manager.ListInhibitors")
        expect(not out.startswith("error"), "ListInhibitors answers", "a list", out)
        return [m.groups()[:4] for m in self._INHIBITOR.finditer(out)]

    def subscribed(self, pid, timeout):
        """Whether a connection of the process has a match rule on the system bus: after that a
        signal cannot pass it by."""
        def probe():
            names = self.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.ListNames")
            for name in re.findall(r"'(:[0-9.]+)'", names):
                owner = self.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
                if re.search(rf"\b{pid}\b", owner):
                    stats = self.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.Debug.Stats.GetConnectionStats",
                                          name)
                    rules = re.search(r"'MatchRules': <uint32 (\d+)>", stats)
                    if rules and int(rules.group(1)) > 0:
                        return True
            return False
        return until(probe, timeout, step=0.02)

    def sleep_delay_locks(self):
        return [i for i in self.inhibitors() if "sleep" in i[0].split(":") and i[3] == "delay"]

    # The X server.

    def xdotool(self, *args):
        out = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10,
                             env=self._tool_env())
        return out.stdout.strip() if out.returncode == 0 else None

    def window_of(self, pid, timeout=WAIT):
        """The visible main window of a Kanalwerk process."""
        found = until(lambda: self.xdotool("search", "--onlyvisible", "--pid", str(pid),
                                           "--name", "^Kanalwerk$"), timeout, step=0.02)
        return hex(int(found.split()[0])) if found else None

    def geometry(self, window):
        """The client area on the screen (x, y, width, height); a frame around it is left out."""
        info = self.window_info(window)
        try:
            return tuple(int(info[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                                 "Width", "Height"))
        except (KeyError, ValueError):
            return None

    def click(self, x, y):
        expect(self.xdotool("mousemove", str(x), str(y), "click", "1") is not None,
               f"xdotool clicks at {x},{y}", "a click", "xdotool failed")

    # Folders and programs.

    def folder(self, name, companion=True):
        """A fresh program folder with copies of the executables, so it has a settings file of
        its own."""
        path = os.path.join(self.root, name)
        os.makedirs(path)
        shutil.copy2(self.kanalwerk, os.path.join(path, "kanalwerk"))
        if companion:
            shutil.copy2(self.ruhewacht, os.path.join(path, "ruhewacht"))
        return path

    def start(self, folder, program="kanalwerk", args=(), env=None, preexec=None, prefix=()):
        """`preexec` runs in the child before the exec (limits, signal dispositions); `prefix`
        goes before the program (setpriv, say)."""
        log = LineLog()
        self.logs.append(log)
        stdout = os.path.join(self.root, "logs", os.path.basename(folder) + ".stdout")
        with open(stdout, "ab") as out:
            popen = subprocess.Popen([*prefix, os.path.join(folder, program), *args],
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=log.write_fd,
                                     cwd=self.root, env=env or self.env(), preexec_fn=preexec)
        log.close_writer()
        return Proc(self, popen.pid, log, popen, folder)

    def processes(self, executable):
        """Running processes of an executable (zombies do not count)."""
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.readlink(f"/proc/{entry}/exe") == executable:
                        found.append(int(entry))
                except OSError:
                    pass
        return [pid for pid in found if self.alive(pid)]

    def find(self, executable, log, folder, exclude=(), timeout=WAIT):
        """Waits for a process of the executable that is not among `exclude`."""
        pids = until(lambda: [p for p in self.processes(executable) if p not in exclude], timeout)
        return Proc(self, pids[0], log, folder=folder) if pids else None

    def alive(self, pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            return False
        if state not in "ZX":
            return True
        # An orphan handed to this process (the run is its reaper): note how it ended. Its
        # leader shows as a zombie while other threads still wind down; until they have, it
        # cannot be reaped and has not ended yet.
        try:
            got, status = os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            return False
        if got == pid:
            self.exit_codes[pid] = os.waitstatus_to_exitcode(status)
            return False
        return True

    def end_programs(self):
        """Ends every process whose executable lies in one of the run's folders."""
        def ours():
            pids = []
            for entry in os.listdir("/proc"):
                if entry.isdigit() and int(entry) != os.getpid():
                    try:
                        if os.readlink(f"/proc/{entry}/exe").startswith(self.root + "/"):
                            pids.append(int(entry))
                    except OSError:
                        pass
            return [p for p in pids if self.alive(p)]

        for sig in (signal.SIGTERM, signal.SIGKILL):
            for pid in ours():
                try:
                    os.kill(pid, sig)
                except OSError:
                    pass
            if until(lambda: not ours(), 2.0):
                break


def round_trip(m, kw, address=None, timeout=WAIT):
    """The barrier before a check that kanalwerk did not do something: a call to its service on
    the session bus, answered from its main loop once that has handled everything it was handed
    before on that bus or by its timers, then every line it wrote before the answer taken in
    from its pipe. Input through the X server is not ordered with it. A program just started
    may not have its name yet: asked again until it answers or the deadline passes."""
    def answered():
        out = subprocess.run(["gdbus", "call", "--address", address or m.session_bus, "--dest",
                              "de.kanalwerk.Kanalwerk", "--object-path",
                              "/de/kanalwerk/Kanalwerk", "--method",
                              "org.freedesktop.DBus.Properties.Get", "de.kanalwerk.Kanalwerk",
                              "Output"],
                             capture_output=True, text=True, timeout=timeout, env=m._tool_env())
        return out.returncode == 0
    expect(until(answered, timeout, step=0.05), "kanalwerk answers on the session bus",
           "an answer", kw.log.tail())
    expect(kw.log.drained(timeout), "kanalwerk's lines taken in", "an empty pipe", kw.log.tail())


def read_profile(path):
    """A settings file as {section: {key: value}} with lower-case names; the first of duplicate
    sections or keys wins, as in the Windows profile functions."""
    with open(path, "rb") as f:
        text = f.read().decode("cp1252", "replace")
    sections, current = {}, None
    for raw in text.replace("\r\n", "\n").split("\n"):
        line = raw.strip()
        if line.startswith("[") and "]" in line:
            current = sections.setdefault(line[1:line.index("]")].strip().lower(), {})
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            current.setdefault(key.strip().lower(), value.strip())
    return sections


# --- Other accounts ------------------------------------------------------------------------


def staged_for_others(m, path):
    """A copy of a file of the checkout where another account can read it: the checkout may lie
    in a folder that only its owner may enter (/root, a home of mode 0700, a mktemp -d folder).
    The run's folder must be open to passers-through while the copy is used."""
    folder = os.path.join(m.root, "for-others")
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o755)
    copy = os.path.join(folder, os.path.basename(path))
    shutil.copyfile(path, copy)
    os.chmod(copy, 0o644)
    return copy


class OwnAccount:
    """An account for a story to play a second user, in a copy of /etc/passwd and /etc/group that
    is bind-mounted over the machine's in the run's mount namespace: the machine's account
    database is not touched, and a fresh root or a container without accounts can play it too.
    Its home is a fresh folder of the run. Raises Skipped where that cannot be."""

    def __init__(self, m, name):
        if os.environ.get(_ISOLATED) != "ns":
            raise Skipped("an account of the run's own needs a mount namespace of the run's "
                          f"own ({shared_because()})")
        if not _maps_every_account():
            raise Skipped("playing a second account needs root outside a user namespace")
        import grp
        import pwd
        taken = {p.pw_uid for p in pwd.getpwall()} | {g.gr_gid for g in grp.getgrall()}
        self.uid = self.gid = next(i for i in range(1000, 60000) if i not in taken)
        self.name = name
        self.home = os.path.join(m.root, "home-" + name)
        os.makedirs(self.home)
        os.chown(self.home, self.uid, self.gid)
        os.chmod(self.home, 0o700)
        self._mounted = []
        folder = os.path.join(m.root, "accounts-" + name)
        os.makedirs(folder)
        try:
            for path, line in (
                    ("/etc/passwd", f"{name}:x:{self.uid}:{self.gid}::{self.home}:/bin/sh"),
                    ("/etc/group", f"{name}:x:{self.gid}:")):
                copy = os.path.join(folder, os.path.basename(path))
                with open(path) as f:
                    text = f.read()
                with open(copy, "w") as f:
                    f.write(text + ("" if text.endswith("\n") or not text else "\n") + line + "\n")
                os.chmod(copy, 0o644)
                subprocess.run(["mount", "--bind", copy, path], check=True)
                self._mounted.append(path)
            entry = pwd.getpwnam(name)
            expect((entry.pw_uid, entry.pw_dir) == (self.uid, self.home),
                   "the account of the run's own is known", (self.uid, self.home),
                   (entry.pw_uid, entry.pw_dir))
        except BaseException:
            self.close()
            raise

    def close(self):
        for path in reversed(self._mounted):
            subprocess.run(["umount", path], check=False)
        self._mounted = []


def _maps_every_account():
    """Whether this process may become any account: root, and not in a user namespace that maps
    root alone (a run of an ordinary user)."""
    if os.geteuid() != 0:
        return False
    try:
        with open("/proc/self/uid_map") as f:
            return any(int(line.split()[2]) > 65534 for line in f if line.strip())
    except (OSError, ValueError, IndexError):
        return True
