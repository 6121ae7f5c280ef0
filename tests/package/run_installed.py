#!/usr/bin/python3
"""The Debian package as a user meets it: unpacked into a scratch root with dpkg -x, its files
checked (entries, icons, man pages, the module list), and the installed kanalwerk run from a
/usr/bin its user cannot write, under Xvfb with real clicks: the settings must land in the
user's own file and come back at the next start, an administrator's kanalwerk.dat beside the
program is a locked preset (used as it is, nothing saved), the system's preset for new users is
copied once, and root's runs make no kanalwerk.dat beside the installed program.

    run_installed.py --deb FILE [--keep]

As root the programs run as the user nobody (setpriv), since root may write any folder; as
anyone else the folder's write permission is taken away. Exit code 0: every check held; 1: one
failed; 77: this machine cannot run them (a tool missing)."""

import argparse
import gzip
import os
import pwd
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import kw_e2e as e2e  # noqa: E402
from kw_e2e import Failed, card_line, expect, startup_writes  # noqa: E402

WAIT = 5.0
QUIET = 0.25

FILES = [
    "usr/bin/kanalwerk",
    "usr/bin/ruhewacht",
    "usr/share/applications/kanalwerk.desktop",
    "usr/share/kanalwerk/autostart/kanalwerk.desktop",
    "usr/share/kanalwerk/installed",
    "usr/share/icons/hicolor/16x16/apps/kanalwerk.png",
    "usr/share/icons/hicolor/32x32/apps/kanalwerk.png",
    "usr/lib/modules-load.d/kanalwerk.conf",
    "usr/share/man/man1/kanalwerk.1.gz",
    "usr/share/man/man1/ruhewacht.1.gz",
    "usr/share/doc/kanalwerk/copyright",
    "usr/share/doc/kanalwerk/changelog.gz",
    "usr/share/lintian/overrides/kanalwerk",
]


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=30, **kw)


def desktop_groups(path):
    """Each group of a desktop entry ("Desktop Entry", "Desktop Action NAME") as a dict."""
    with open(path, encoding="utf-8") as f:
        lines = [ln.rstrip("\n") for ln in f]
    expect(lines and lines[0] == "[Desktop Entry]", f"{path} opens with [Desktop Entry]",
           "[Desktop Entry]", lines[:1])
    groups, current = {}, None
    for ln in lines:
        if ln.startswith("[") and ln.endswith("]"):
            current = groups.setdefault(ln[1:-1], {})
        elif "=" in ln and current is not None:
            key, value = ln.split("=", 1)
            current[key] = value
    return groups


def desktop_entry(path):
    return desktop_groups(path)["Desktop Entry"]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    expect(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is a PNG", "PNG signature", head[:8])
    return struct.unpack(">II", head[16:24])


def check_files(root):
    listing = run(["dpkg-deb", "-c", ARGS.deb]).stdout
    for name in FILES:
        expect(os.path.isfile(os.path.join(root, name)) and f"./{name}\n" in listing + "\n",
               "the package holds " + name, name, "missing")
    for program in ("kanalwerk", "ruhewacht"):
        mode = os.stat(os.path.join(root, "usr/bin", program)).st_mode & 0o777
        expect(mode == 0o755, f"/usr/bin/{program} is executable for everyone", "0755", oct(mode))

    for name in ("usr/share/applications/kanalwerk.desktop",
                 "usr/share/kanalwerk/autostart/kanalwerk.desktop"):
        out = run(["desktop-file-validate", os.path.join(root, name)])
        expect(out.returncode == 0 and not out.stdout.strip(), "desktop-file-validate " + name,
               "no complaint", (out.stdout + out.stderr).strip())
    menu = desktop_entry(os.path.join(root, "usr/share/applications/kanalwerk.desktop"))
    expect((menu.get("Exec"), menu.get("Icon"), menu.get("Categories")) ==
           ("kanalwerk", "kanalwerk", "Utility;"), "the menu entry", "kanalwerk, Utility",
           menu)
    # The menu's own actions for the entry: the window and both buttons, by the control
    # switches, which reach a running program or start one.
    groups = desktop_groups(os.path.join(root, "usr/share/applications/kanalwerk.desktop"))
    actions = [(groups.get(f"Desktop Action {a}", {}).get("Name"),
                groups.get(f"Desktop Action {a}", {}).get("Exec"))
               for a in menu.get("Actions", "").split(";") if a]
    want = [("Öffnen", "kanalwerk -show"), ("Alle einschalten", "kanalwerk -allon"),
            ("Alle ausschalten", "kanalwerk -alloff")]
    expect(actions == want, "the menu entry's actions", want, actions)
    autostart = desktop_entry(os.path.join(root, "usr/share/kanalwerk/autostart/kanalwerk.desktop"))
    expect(autostart.get("Exec") == "kanalwerk -wait", "the autostart entry starts with -wait",
           "Exec=kanalwerk -wait", autostart.get("Exec"))
    expect(not os.path.exists(os.path.join(root, "etc")),
           "the package turns nothing on by itself (no /etc/xdg/autostart)", "no /etc", "an /etc")
    # What the programs load at run time without linking it: Qt's plugins and translations.
    depends = run(["dpkg-deb", "-f", ARGS.deb, "Depends"]).stdout
    named = {choice.strip().split(" ")[0]
             for part in depends.split(",") for choice in part.split("|")}
    for package, why in (("libqt6svg6", "symbols drawn as SVG"),
                         ("qt6-translations-l10n", "the file dialog in German")):
        expect(package in named, f"the package depends on {package} ({why})", package,
               depends.strip())
    for size in (16, 32):
        got = png_size(os.path.join(root, f"usr/share/icons/hicolor/{size}x{size}/apps/kanalwerk.png"))
        expect(got == (size, size), f"the {size} px icon", (size, size), got)

    with open(os.path.join(root, "usr/lib/modules-load.d/kanalwerk.conf")) as f:
        modules = [ln.strip() for ln in f if ln.strip() and not ln.lstrip().startswith("#")]
    expect(modules == ["ppdev"], "modules-load.d loads ppdev", ["ppdev"], modules)

    for page, name in (("kanalwerk.1.gz", "kanalwerk"), ("ruhewacht.1.gz", "ruhewacht")):
        path = os.path.join(root, "usr/share/man/man1", page)
        with gzip.open(path, "rt", encoding="utf-8") as f:
            source = f.read()
        expect(f"\n{name} \\- " in source, f"{page} has a NAME line for whatis",
               f"{name} \\- ...", source[:200])
        out = run(["man", "--warnings", "-E", "UTF-8", "-l", path],
                  env={"PATH": os.environ["PATH"], "LANG": "C.UTF-8", "MANWIDTH": "80"})
        expect(out.returncode == 0 and not out.stderr.strip() and "--help" in out.stdout,
               f"man renders {page} without a warning", "clean output", out.stderr.strip())


def check_info_switches(root):
    """--help and --version answer before anything else: not even a display is looked for."""
    bare = {"PATH": "/usr/bin:/bin", "QT_QPA_PLATFORM": "xcb"}
    for program in ("kanalwerk", "ruhewacht"):
        exe = os.path.join(root, "usr/bin", program)
        for arg, start in (("--help", f"Aufruf: {program}"), ("--version", f"{program} 1.00\n")):
            out = run([exe, arg], env=bare)
            expect(out.returncode == 0 and out.stdout.startswith(start) and out.stderr == "",
                   f"{program} {arg}", f"exit 0, stdout beginning {start!r}, nothing on stderr",
                   f"exit {out.returncode}, stdout {out.stdout[:60]!r}, stderr {out.stderr[:200]!r}")
    # Any other first argument is the program's own, as before: without a display it cannot start.
    out = run([os.path.join(root, "usr/bin/kanalwerk"), "--HELP"], env=bare)
    expect(out.returncode != 0 and "Aufruf" not in out.stdout,
           "kanalwerk --HELP starts the program as any argument does", "no help text, no start",
           f"exit {out.returncode}, stdout {out.stdout[:60]!r}")


class User:
    """Who runs the installed copy: nobody when this runs as root, else the caller."""

    def __init__(self, base):
        self.base = base
        if os.geteuid() == 0:
            entry = pwd.getpwnam("nobody")
            self.uid, self.gid, self.name = entry.pw_uid, entry.pw_gid, "nobody"
            self.prefix = ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}",
                           "--clear-groups", "--"]
        else:
            self.uid, self.gid, self.name = os.getuid(), os.getgid(), pwd.getpwuid(os.getuid()).pw_name
            self.prefix = []

    def home(self, name):
        path = os.path.join(self.base, name)
        os.makedirs(path, mode=0o755)
        for sub in ("run",):
            os.makedirs(os.path.join(path, sub), mode=0o700)
        for dirpath, _, _ in os.walk(path):
            os.chown(dirpath, self.uid, self.gid)
        return path

    def can_write(self, folder):
        return subprocess.run(self.prefix + ["test", "-w", folder]).returncode == 0


class Installed:
    """Starts the installed kanalwerk as the user, on the machine's X server."""

    def __init__(self, machine, user, bindir):
        self.m, self.user, self.bindir = machine, user, bindir
        self.started = []

    def start(self, home, args=(), xdg=None, writes=None, own=False, config_dirs=None):
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8",
               "XDG_RUNTIME_DIR": os.path.join(home, "run"), "DISPLAY": self.m.display,
               "QT_QPA_PLATFORM": "xcb", "KW_SIMULATED_CARD": "1",
               # The private buses are root's; the user is refused and runs without them.
               "DBUS_SYSTEM_BUS_ADDRESS": self.m.system_bus,
               "DBUS_SESSION_BUS_ADDRESS": self.m.session_bus}
        if xdg:
            env["XDG_CONFIG_HOME"] = xdg
        if config_dirs:
            env["XDG_CONFIG_DIRS"] = config_dirs
        log = e2e.LineLog()
        self.m.logs.append(log)
        prefix = [] if own else self.user.prefix
        popen = subprocess.Popen(prefix + [os.path.join(self.bindir, "kanalwerk"), *args],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=log.write_fd, cwd=home, env=env)
        log.close_writer()
        kw = e2e.Proc(self.m, popen.pid, log, popen, self.bindir)
        self.started.append(kw)
        if writes is not None:
            got = kw.log.wait_cards(len(writes), timeout=WAIT)
            expect(got == writes, "the installed kanalwerk's start-up port writes",
                   [card_line(v) for v in writes], got or kw.log.tail())
        kw.window = self.m.window_of(kw.pid)
        expect(kw.window is not None, "the installed kanalwerk shows its window",
               "a visible window named Kanalwerk", f"none; stderr: {kw.log.tail()}")
        return kw

    def click(self, kw, twips_x, twips_y):
        x, y, _, _ = self.m.geometry(kw.window)
        self.m.click(x + twips_x // e2e.TWIPS_PER_PIXEL, y + twips_y // e2e.TWIPS_PER_PIXEL)

    def click_channel(self, kw, index, expected):
        mark = kw.log.mark()
        self.click(kw, 120 + 307, 120 + 600 * index + 307)
        got = kw.log.wait_cards(1, since=mark, timeout=WAIT)
        expect(got == [expected], f"a click on button {index + 1}", card_line(expected), got)

    def set_default(self, kw, user_file, expected):
        mark = kw.log.mark()
        self.click(kw, 120 + 3375 // 2, 5520 + 255 // 2)  # "Als Standard festlegen"
        done = e2e.until(lambda: os.path.exists(user_file) and
                         e2e.read_profile(user_file).get("general", {}).get("default") == expected,
                         WAIT)
        expect(done, "'Als Standard festlegen' writes the user's file at once",
               f"General/Default={expected} in {user_file}",
               e2e.read_profile(user_file) if os.path.exists(user_file) else "no file")
        kw.log.quiet(QUIET)
        expect(kw.log.cards(mark) == [], "storing the default writes no port", "no card line",
               kw.log.lines(mark))

    def end_all(self):
        for kw in self.started:
            if kw.alive():
                os.kill(kw.pid, signal.SIGKILL)
                kw.wait_exit(WAIT)
        self.started = []

    def stop(self, kw):
        os.kill(kw.pid, signal.SIGTERM)
        code = kw.wait_exit(WAIT)
        expect(code == 0, "SIGTERM ends the installed kanalwerk through its shutdown", "exit 0",
               code)


def bytes_of(path):
    with open(path, "rb") as f:
        return f.read()


def story_no_preset(run_as, bindir):
    home = run_as.user.home("anna")
    user_file = os.path.join(home, ".config", "kanalwerk", "kanalwerk.dat")
    kw = run_as.start(home, writes=[0])
    expect(not os.path.exists(user_file), "nothing is saved at start-up", "no file", user_file)
    run_as.click_channel(kw, 0, 1)
    run_as.click_channel(kw, 2, 5)
    run_as.set_default(kw, user_file, "5")
    run_as.stop(kw)
    saved = e2e.read_profile(user_file)
    expect(saved.get("general", {}).get("port") == "378" and
           saved.get("captions", {}).get("chn_7") == e2e.PLACEHOLDER,
           "the shutdown saved into the user's file", "Port=378 and the names", saved)
    expect(sorted(os.listdir(bindir)) == ["kanalwerk", "ruhewacht"],
           "nothing written beside the installed program", ["kanalwerk", "ruhewacht"],
           sorted(os.listdir(bindir)))
    mode = os.stat(os.path.dirname(user_file)).st_mode & 0o777
    expect(mode == 0o700 and os.stat(user_file).st_uid == run_as.user.uid,
           "the user's settings folder is made private, the file is the user's", "0700, owned",
           f"{oct(mode)}, uid {os.stat(user_file).st_uid}")

    kw = run_as.start(home, writes=startup_writes(5))  # the stored default came back
    run_as.stop(kw)


def story_preset(run_as, bindir):
    """An administrator's kanalwerk.dat beside the installed program: every user's run takes it
    as it is and saves nothing; an edit of it is what the next start shows."""
    preset_path = os.path.join(bindir, "kanalwerk.dat")
    preset = (b"; Vorgabe des Administrators\r\n[General]\r\nDefault=6\r\n"
              b"[Captions]\r\nChn_0=Pumpe\r\n[Blinker_2]\r\nSpeed=250\r\n")
    with open(preset_path, "wb") as f:  # written by root, the administrator
        f.write(preset)
    os.chmod(preset_path, 0o644)
    home = run_as.user.home("berta")
    conf = os.path.join(home, "conf")
    try:
        kw = run_as.start(home, xdg=conf, writes=startup_writes(6))
        run_as.click_channel(kw, 0, 7)
        run_as.stop(kw)
        expect(not os.path.exists(conf), "nothing is copied into the user's folder",
               "no $XDG_CONFIG_HOME/kanalwerk", "made")
        expect(bytes_of(preset_path) == preset, "the administrator's file stays byte for byte",
               preset, bytes_of(preset_path))
        edited = preset.replace(b"Default=6", b"Default=9")
        with open(preset_path, "wb") as f:
            f.write(edited)
        kw = run_as.start(home, xdg=conf, writes=startup_writes(9))
        run_as.stop(kw)
        expect(bytes_of(preset_path) == edited and not os.path.exists(conf),
               "the edited preset came back as it is, nothing saved", edited,
               bytes_of(preset_path))
    finally:
        os.remove(preset_path)


def story_system_preset(run_as, bindir):
    """The system's preset for new users ($XDG_CONFIG_DIRS, in the scratch root's etc/xdg):
    copied into the user's folder at the first start only; the user's changes stay."""
    etc = os.path.join(run_as.user.base, "root", "etc", "xdg")
    os.makedirs(os.path.join(etc, "kanalwerk"), mode=0o755)
    preset_path = os.path.join(etc, "kanalwerk", "kanalwerk.dat")
    preset = b"[General]\r\nDefault=6\r\n[Captions]\r\nChn_0=Pumpe\r\n"
    with open(preset_path, "wb") as f:
        f.write(preset)
    os.chmod(preset_path, 0o644)
    home = run_as.user.home("carla")
    user_file = os.path.join(home, ".config", "kanalwerk", "kanalwerk.dat")
    try:
        kw = run_as.start(home, writes=startup_writes(6), config_dirs=etc)
        expect(os.path.exists(user_file) and bytes_of(user_file) == preset,
               "the system's preset is copied into the user's folder first", preset,
               bytes_of(user_file) if os.path.exists(user_file) else "no file")
        run_as.click_channel(kw, 0, 7)
        run_as.set_default(kw, user_file, "7")
        run_as.stop(kw)
        kw = run_as.start(home, writes=startup_writes(7), config_dirs=etc)
        run_as.stop(kw)
        expect(bytes_of(preset_path) == preset, "the system's preset stays byte for byte", preset,
               bytes_of(preset_path))
        expect(sorted(os.listdir(bindir)) == ["kanalwerk", "ruhewacht"],
               "nothing written beside the installed program", ["kanalwerk", "ruhewacht"],
               sorted(os.listdir(bindir)))
    finally:
        shutil.rmtree(os.path.join(run_as.user.base, "root", "etc"))


def story_root(run_as, bindir):
    """The installed kanalwerk run as root, in a /usr/bin root may write: no kanalwerk.dat beside
    it (it would become every new user's preset and outlive the package); root's file is root's
    own."""
    home = os.path.join(run_as.user.base, "root-home")
    os.makedirs(os.path.join(home, "run"), mode=0o700)
    own = os.path.join(home, ".config", "kanalwerk", "kanalwerk.dat")
    kw = run_as.start(home, writes=[0], own=True)
    run_as.click_channel(kw, 2, 4)
    run_as.set_default(kw, own, "4")
    run_as.stop(kw)
    expect(sorted(os.listdir(bindir)) == ["kanalwerk", "ruhewacht"],
           "root's run makes no kanalwerk.dat beside the installed program",
           ["kanalwerk", "ruhewacht"], sorted(os.listdir(bindir)))
    st = os.stat(os.path.dirname(own))
    expect((st.st_mode & 0o777, st.st_uid) == (0o700, os.geteuid()),
           "root's settings folder is private and root's", "0700", oct(st.st_mode & 0o777))
    kw = run_as.start(home, writes=startup_writes(4), own=True)
    run_as.stop(kw)


def story_handoff(run_as, bindir):
    """Both programs side by side in /usr/bin: before a suspend the installed kanalwerk starts the
    installed ruhewacht beside it, which brings it back after the resume. Run by the caller, whose
    private buses carry the logind mock."""
    m = run_as.m
    home = os.path.join(run_as.user.base, "caller")
    os.makedirs(os.path.join(home, "run"), mode=0o700)
    kw = run_as.start(home, writes=[0], own=True)
    run_as.click_channel(kw, 0, 1)
    expect(len(e2e.until(m.sleep_delay_locks, WAIT)) == 1, "kanalwerk holds its delay lock",
           "one delay lock", m.inhibitors())
    mark = kw.log.mark()
    m.prepare_for_sleep(True)
    companion = m.find(os.path.join(bindir, "ruhewacht"), kw.log, bindir)
    expect(companion is not None, "the installed ruhewacht starts at PrepareForSleep(true)",
           "a process of " + os.path.join(bindir, "ruhewacht"), kw.log.lines(mark))
    run_as.started.append(companion)
    expect(kw.wait_exit(WAIT) == 0, "kanalwerk ends after the handoff", "exit 0", kw.log.lines(mark))
    expect(e2e.until(lambda: not m.sleep_delay_locks(), WAIT), "the lock goes once ruhewacht listens",
           "no delay lock", m.inhibitors())
    mark = kw.log.mark()
    m.prepare_for_sleep(False)
    back = m.find(os.path.join(bindir, "kanalwerk"), kw.log, bindir, exclude=[kw.pid])
    expect(back is not None, "the installed kanalwerk is back after the resume", "a new kanalwerk",
           kw.log.lines(mark))
    run_as.started.append(back)
    got = kw.log.wait_cards(len(startup_writes(1)), since=mark, timeout=WAIT)
    expect(got == startup_writes(1), "the restarted kanalwerk's port writes",
           [card_line(v) for v in startup_writes(1)], got or kw.log.lines(mark))
    expect(back.cmdline() == [os.path.join(bindir, "kanalwerk"), "-state:1"],
           "ruhewacht started the installed kanalwerk by its path", "-state:1", back.cmdline())
    os.kill(back.pid, signal.SIGTERM)
    e2e.until(lambda: not back.alive(), WAIT)
    expect(sorted(os.listdir(bindir)) == ["kanalwerk", "ruhewacht"],
           "nothing written beside the installed programs over the handoff",
           ["kanalwerk", "ruhewacht"], sorted(os.listdir(bindir)))


def main():
    for tool in ("dpkg-deb", "desktop-file-validate", "man", "Xvfb", "xdotool", "dbus-daemon"):
        if not shutil.which(tool):
            print(f"package: SKIP, missing {tool}", file=sys.stderr)
            return e2e.SKIP
    if os.geteuid() == 0 and not shutil.which("setpriv"):
        print("package: SKIP, missing setpriv", file=sys.stderr)
        return e2e.SKIP
    e2e.isolate()
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda n, _frame: sys.exit(128 + n))

    base = tempfile.mkdtemp(prefix="kw-package-")
    os.chmod(base, 0o755)  # the user walks through to the scratch root and its home
    scratch = os.path.join(base, "root")
    bindir = os.path.join(scratch, "usr", "bin")
    t0 = time.monotonic()
    try:
        out = run(["dpkg", "-x", ARGS.deb, scratch])
        expect(out.returncode == 0, "dpkg -x unpacks the package", "exit 0", out.stderr)
        check_files(scratch)
        check_info_switches(scratch)
        print("PASS files, entries, icons, man pages, --help and --version")

        user = User(base)
        if os.geteuid() != 0:
            os.chmod(bindir, 0o555)
        expect(not user.can_write(bindir), f"/usr/bin of the scratch root is read-only for {user.name}",
               "not writable", "writable")
        with e2e.Machine("/bin/true", "/bin/true", keep=ARGS.keep) as m:
            run_as = Installed(m, user, bindir)
            stories = [("no-preset", story_no_preset), ("preset", story_preset),
                       ("system-preset", story_system_preset), ("handoff", story_handoff)]
            if os.geteuid() == 0:
                # Only root may write the scratch root's /usr/bin, as root may write /usr/bin.
                stories.append(("root", story_root))
            for name, story in stories:
                t = time.monotonic()
                try:
                    story(run_as, bindir)
                except Failed:
                    for log in m.logs[-2:]:
                        for line in log.tail(8):
                            print(f"    | {line}")
                    raise
                finally:
                    run_as.end_all()
                own = story in (story_handoff, story_root)
                who = pwd.getpwuid(os.geteuid()).pw_name if own else user.name
                print(f"PASS installed copy as {who}, {name} ({time.monotonic() - t:.2f} s)")
    except Failed as f:
        print(f"FAIL package: {f}")
        return 1
    except e2e.Unavailable as why:
        print(f"package: SKIP, {why}", file=sys.stderr)
        return e2e.SKIP
    finally:
        if os.path.isdir(bindir):
            os.chmod(bindir, 0o755)
        if ARGS.keep:
            print(f"package: files in {base}")
        else:
            shutil.rmtree(base, ignore_errors=True)
    print(f"package: every check held in {time.monotonic() - t0:.1f} s")
    return 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--deb", required=True, help="the .deb to check")
    parser.add_argument("--keep", action="store_true", help="keep the scratch root")
    ARGS = parser.parse_args()
    ARGS.deb = os.path.abspath(ARGS.deb)
    sys.exit(main())
