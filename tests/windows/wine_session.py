# One run of the Windows programs under Wine: a private display (Xvfb), the build folder's Wine
# prefix, a program folder of the test's own, and the driver program that plays the user and the
# system. Wine's exit codes say nothing useful: everything is judged by files, windows and
# processes.
import fcntl
import glob
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

WM_CLOSE = 0x10
WM_POWERBROADCAST = 0x218
TRAY_CALLBACK = 0x200


def program_bits(build):
    """32 or 64: the word size of the build's Kanalwerk.exe, from its PE header."""
    exe = (Path(build) / "platform/windows/Kanalwerk.exe").read_bytes()
    pe = int.from_bytes(exe[0x3C:0x40], "little")
    return 64 if int.from_bytes(exe[pe + 4:pe + 6], "little") == 0x8664 else 32


def prefix_of(build):
    """The Wine prefix of this process's cases: the one ctest gave it (a wine_prefix resource,
    see tests/windows/CMakeLists.txt), else the build's first."""
    given = os.environ.get("CTEST_RESOURCE_GROUP_0_WINE_PREFIX", "")  # "id:1,slots:1"
    n = given.split(",")[0].removeprefix("id:") if given.startswith("id:") else "0"
    return Path(build).resolve() / ("wine-prefix" if n == "0" else f"wine-prefix.{n}")


_held = {}


def hold_prefix(prefix):
    """Waits until no other process of this machine runs cases in the prefix, then keeps it for
    this one: cases run side by side without ctest's resources (ctest in the build folder itself,
    a measurement beside the tests) take their turns."""
    if prefix not in _held:
        f = open(f"{prefix}.lock", "w")
        fcntl.flock(f, fcntl.LOCK_EX)
        _held[prefix] = f


class WineSession:
    def __init__(self, build, case, folder_name="Relais Steuerung", driver="stand_in",
                 log_pixels=None):
        self.build = Path(build).resolve()
        self.prefix = prefix_of(self.build)
        hold_prefix(self.prefix)
        self.case_dir = self.build / "wine-cases" / case
        shutil.rmtree(self.case_dir, ignore_errors=True)
        self.folder = self.case_dir / folder_name
        self.folder.mkdir(parents=True)
        for exe in ("Kanalwerk.exe", "Kanalwerk.com", "Ruhewacht.exe"):
            shutil.copy(self.build / "platform/windows" / exe, self.folder)
        if driver:
            shutil.copy(self.build / f"tests/windows/dlportio_{driver}/dlportio.dll", self.folder)
        self.kwdrive = self.build / "tests/windows/kwdrive.exe"
        # Wine's menu builder would copy every shortcut made into the menu of the Linux user
        # running the tests, and holds the program open while it takes its icon.
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.env.pop("KW_SIMULATED_CARD", None)
        # Put before every Wine command line: a case may run Wine with fewer rights than its own.
        self.launcher = []
        self.programs = []
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.env["DISPLAY"] = ":" + f.readline().strip()
        self.log_pixels = log_pixels
        if log_pixels is not None:
            self.wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                      "REG_DWORD", "/d", str(log_pixels), "/f")

    # --- programs ---------------------------------------------------------------------------
    def start(self, exe="Kanalwerk.exe", *args, env=None, cwd=None):
        """Starts a program of the folder; in the folder itself unless `cwd` names another."""
        n = len(self.programs)
        out = open(self.case_dir / f"{exe}.{n}.stderr", "w")
        p = subprocess.Popen([*self.launcher, "wine", str(self.folder / exe), *args],
                             cwd=cwd or self.folder, stdin=subprocess.DEVNULL,
                             env=dict(self.env, **(env or {})), stdout=out, stderr=out)
        self.programs.append((p, out, self.case_dir / f"{exe}.{n}.stderr"))
        return p

    def stderr(self, n=0):
        self.programs[n][1].flush()
        return self.programs[n][2].read_text(errors="replace")

    def wine(self, *args, timeout=180):
        # Into files, not pipes: processes that Wine starts on the way (the console host, the
        # services) inherit the handles and would keep a pipe open long after the command ended.
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            r = subprocess.run([*self.launcher, "wine", *args], env=self.env,
                               stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(r.args, r.returncode, out.read(), err.read())

    def drive(self, *args, ok=True):
        r = self.wine(str(self.kwdrive), *[str(a) for a in args])
        if ok and r.returncode != 0:
            # Wine's own words, if any, are on the same stream; without any, the code tells a
            # crash (0xc0000005 and the like) from kwdrive's own refusal (1).
            raise AssertionError(f"kwdrive {' '.join(map(str, args))}: exit {r.returncode:#x}: "
                                 f"{r.stderr.strip() or '(nothing on stderr)'}")
        return r.stdout.strip()

    def round_trip(self, caption="Kanalwerk"):
        """The barrier before a check that something did not happen: returns once the window's
        thread has answered a message sent behind everything sent to it before, so what that
        made it do is done (a process it started runs, a window it showed is shown)."""
        self.drive("sync", caption)

    def arguments(self, exe):
        """The argv of the one running process of that name: Wine puts the Windows program's
        own arguments, split from its command line, into the process's /proc entry."""
        found = []
        for f in glob.glob("/proc/[0-9]*/cmdline"):
            try:
                args = Path(f).read_bytes().split(b"\0")
                env = Path(f).with_name("environ").read_bytes().split(b"\0")
            except OSError:
                continue
            if f"WINEPREFIX={self.prefix}".encode() not in env:
                continue
            args = [a.decode("utf-8", "replace") for a in args if a]
            if args and args[0].lower().endswith("\\" + exe.lower()):
                found.append(args)
        if len(found) != 1:
            raise AssertionError(f"{exe}: {len(found)} processes: {found}")
        return found[0]

    def procs(self, exe):
        return int(self.drive("procs", exe))

    # --- files ------------------------------------------------------------------------------
    def port_log(self):
        f = self.folder / "dlportio.log"
        return f.read_text().split() if f.exists() else []

    def settings(self):
        f = self.folder / "kanalwerk.dat"
        return f.read_bytes() if f.exists() else None

    def write_settings(self, text):
        (self.folder / "kanalwerk.dat").write_bytes(text.replace("\n", "\r\n").encode("cp1252"))

    # --- waiting ----------------------------------------------------------------------------
    # Deadlines only: each wait ends as soon as what it waits for is there. A busy machine with
    # two cores can take many seconds for a Wine program's start.
    START_MS = 60000

    @staticmethod
    def until(what, probe, timeout=60.0):
        end = time.monotonic() + timeout
        while True:
            value = probe()
            if value:
                return value
            if time.monotonic() > end:
                raise AssertionError(f"timed out waiting for {what}")
            time.sleep(0.1)

    @staticmethod
    def watch(seconds):
        """Lets the program's own timer periods pass: the one wait that is time, for a timer
        that must not tick (a stopped one shows only by its silence)."""
        time.sleep(seconds)

    def started(self, port_writes=1):
        """Waits until the main window exists, the start-up wrote the port and the window's
        thread has come to its message loop: the start's writes come before the window, and
        what the start-up does after making it (the MQTT client, the window shown) is done by
        the time a message sent to it is answered."""
        self.drive("find", "Kanalwerk", self.START_MS)
        self.drive("sync", "Kanalwerk")
        if port_writes:
            self.until("start-up port write", lambda: len(self.port_log()) >= port_writes)

    # --- the end ----------------------------------------------------------------------------
    def close(self):
        try:
            if self.log_pixels is not None:
                # The prefix is shared by the cases that follow.
                self.wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                          "REG_DWORD", "/d", "96", "/f")
            for caption in ("Kanalwerk", "Ruhewacht"):
                for _ in range(3):
                    if self.wine(str(self.kwdrive), "find", caption, "0").returncode != 0:
                        break
                    self.drive("post", caption, WM_CLOSE, 0, ok=False)
                    self.wine(str(self.kwdrive), "gone", caption, "5000")
            self.drive("procs", "Kanalwerk.exe", ok=False)
            try:
                subprocess.run(["wineserver", "-w"], env=self.env, timeout=30)
            except subprocess.TimeoutExpired:
                # Only this test's private prefix: whatever still runs there is the test's own.
                subprocess.run(["wineserver", "-k"], env=self.env, timeout=30)
                subprocess.run(["wineserver", "-w"], env=self.env, timeout=30)
        finally:
            for p, out, _ in self.programs:
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                out.close()
            self.xvfb.terminate()
            self.xvfb.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
