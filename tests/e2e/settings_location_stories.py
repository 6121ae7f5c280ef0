"""Which settings file the real kanalwerk takes: a read-only file beside the program is a locked
preset that every start shows as it is, a program folder the user cannot write sends the settings
to the user's own file, which starts as a copy of the system's preset once, and a copy in one of
the system's program folders run as root never makes a file beside itself, nor in the home
folder of the account whose HOME the root shell kept."""

import os
import signal
import subprocess

import kw_e2e as e2e
from kw_e2e import card_line, card_value, expect, startup_writes

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
USER = 1001  # "the user": an account that owns nothing of the run but its home


def card_lines(kw, since=0):
    return [ln for ln in kw.log.lines(since) if card_value(ln) is not None]


def start(m, folder, state, address, env=None, prefix=()):
    kw = m.start(folder, env=env, prefix=prefix)
    want = [card_line(v, address) for v in startup_writes(state)]
    got = e2e.until(lambda: card_lines(kw) if len(card_lines(kw)) >= len(want) else None, WAIT)
    expect(got == want, "the start-up's port writes", want, got or kw.log.tail())
    return kw


def stop(kw):
    os.kill(kw.pid, signal.SIGTERM)
    code = kw.wait_exit(WAIT)
    expect(code == 0, "SIGTERM ends kanalwerk through its shutdown", "exit 0", code)


def write(path, data, mode):
    if os.path.exists(path):
        os.chmod(path, 0o600)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def bytes_of(path):
    with open(path, "rb") as f:
        return f.read()


def tree(folder):
    found = []
    for dirpath, dirnames, filenames in os.walk(folder):
        found += [os.path.relpath(os.path.join(dirpath, n), folder) for n in dirnames + filenames]
    return sorted(found)


def home_of(m, name, uid):
    home = os.path.join(m.root, "homes", name)
    os.makedirs(home)
    os.chmod(os.path.dirname(home), 0o755)
    os.chown(home, uid, uid)
    return home


def as_user(uid):
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "--"]


def story_locked_preset(m, ctx):
    """A read-only kanalwerk.dat in a folder that could take a new one (root runs it): used in
    place, nothing saved, and an edit of it is what the next start shows."""
    folder = m.folder("locked")
    preset = os.path.join(folder, "kanalwerk.dat")
    text = b"; Vorgabe\r\n[General]\r\nPort=278\r\nDefault=6\r\n"
    write(preset, text, 0o444)
    home = os.path.join(m.root, "home")
    kw = start(m, folder, 6, 0x278)
    stop(kw)
    expect(bytes_of(preset) == text, "the locked preset stays byte for byte", text,
           bytes_of(preset))
    expect(not os.path.exists(os.path.join(home, ".config", "kanalwerk")),
           "nothing is copied into the user's folder", "no ~/.config/kanalwerk",
           tree(os.path.join(home, ".config")))

    write(preset, b"[General]\r\nPort=3BC\r\nDefault=9\r\n", 0o444)
    kw = start(m, folder, 9, 0x3BC)  # the earlier rule started from its old copy: 0278 <- 2, 6, 6
    stop(kw)
    expect(sorted(os.listdir(folder)) == ["kanalwerk", "kanalwerk.dat", "ruhewacht"],
           "nothing else beside the program", ["kanalwerk", "kanalwerk.dat", "ruhewacht"],
           sorted(os.listdir(folder)))


def story_system_preset(m, ctx):
    """A program folder the user cannot write and no file in it: the user's own file, made from
    the system's preset once; later edits of the preset reach no user who has a file."""
    os.chmod(m.root, 0o755)  # the user walks through to the program folder and its home
    folder = m.folder("shared")
    os.chmod(folder, 0o755)  # root's, read-only for the user
    xdg = os.path.join(m.root, "xdg")
    os.makedirs(os.path.join(xdg, "second", "kanalwerk"))
    os.makedirs(os.path.join(xdg, "first"))  # without the file: the next folder is asked
    for d in (xdg, os.path.join(xdg, "first"), os.path.join(xdg, "second"),
              os.path.join(xdg, "second", "kanalwerk")):
        os.chmod(d, 0o755)
    preset = os.path.join(xdg, "second", "kanalwerk", "kanalwerk.dat")
    text = b"[General]\r\nPort=278\r\nDefault=5\r\n[Captions]\r\nChn_0=Pumpe\r\n"
    write(preset, text, 0o644)
    home = home_of(m, "user", USER)
    env = m.env(HOME=home, XDG_RUNTIME_DIR=None,
                XDG_CONFIG_DIRS=os.path.join(xdg, "first") + ":" + os.path.join(xdg, "second"))
    user_file = os.path.join(home, ".config", "kanalwerk", "kanalwerk.dat")

    kw = start(m, folder, 5, 0x278, env=env, prefix=as_user(USER))
    expect(os.path.exists(user_file) and bytes_of(user_file) == text,
           "the system's preset is copied into the user's folder", text,
           bytes_of(user_file) if os.path.exists(user_file) else "no file")
    stop(kw)
    made = os.path.dirname(user_file)
    for path in (os.path.dirname(made), made):
        st = os.stat(path)
        expect((st.st_mode & 0o777, st.st_uid) == (0o700, USER),
               f"{os.path.relpath(path, home)} is the user's and private", (0o700, USER),
               (oct(st.st_mode & 0o777), st.st_uid))
    expect(os.stat(user_file).st_uid == USER, "the user's file is the user's", USER,
           os.stat(user_file).st_uid)
    saved = e2e.read_profile(user_file)
    expect(saved["captions"]["chn_0"] == "Pumpe" and saved["general"]["port"] == "278",
           "the shutdown saved into the copy", "Pumpe, 278", saved)

    # The user's own change, then an edit of the preset: the user's file wins.
    profile = bytes_of(user_file).replace(b"Default=5", b"Default=3")
    with open(user_file, "wb") as f:
        f.write(profile)
    write(preset, b"[General]\r\nPort=3BC\r\nDefault=9\r\n", 0o644)
    kw = start(m, folder, 3, 0x278, env=env, prefix=as_user(USER))
    stop(kw)
    expect(sorted(os.listdir(folder)) == ["kanalwerk", "ruhewacht"],
           "nothing written beside the program", ["kanalwerk", "ruhewacht"],
           sorted(os.listdir(folder)))


def story_installed_as_root(m, ctx):
    """A copy in /usr/local/bin run as root from a shell that kept another account's HOME and
    XDG_CONFIG_HOME: no kanalwerk.dat beside the program, nothing in that account's home; the file
    is root's own, in root's home from the account database. Without a private mount namespace
    (or without root) the same for a copy beside the package's mark in a folder it may write."""
    private = os.environ.get(e2e._ISOLATED) == "ns" and os.geteuid() == 0
    if private:
        bindir, own_home = "/usr/local/bin", os.path.expanduser("~root")
        mounts = (bindir, own_home)
    else:
        bindir = os.path.join(m.root, "inst", "usr", "bin")
        os.makedirs(os.path.join(m.root, "inst", "usr", "share", "kanalwerk"))
        open(os.path.join(m.root, "inst", "usr", "share", "kanalwerk", "installed"), "w").close()
        own_home, mounts = os.path.join(m.root, "home"), ()
    # The checkout may lie in root's home, which the mounts hide: the programs are taken first.
    taken = os.path.join(m.root, "to-install")
    os.makedirs(taken)
    for program in ("kanalwerk", "ruhewacht"):
        subprocess.run(["cp", getattr(m, program), os.path.join(taken, program)], check=True)
    # Private to the run's mount namespace: the machine's own folders are not touched.
    for target in mounts:
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "kw-e2e", target], check=True)
    kw = None
    try:
        os.makedirs(bindir, exist_ok=True)
        for program in ("kanalwerk", "ruhewacht"):
            subprocess.run(["cp", os.path.join(taken, program), os.path.join(bindir, program)],
                           check=True)
        if private:
            other = home_of(m, "anna", USER)
            env = m.env(HOME=other, XDG_CONFIG_HOME=os.path.join(other, ".config"))
        else:
            env = m.env(HOME=own_home)
        kw = start(m, bindir, 0, 0x378, env=env)
        stop(kw)
        expect(sorted(os.listdir(bindir)) == ["kanalwerk", "ruhewacht"],
               "the installed program makes no file beside itself, though it may write there",
               ["kanalwerk", "ruhewacht"], sorted(os.listdir(bindir)))
        if private:
            expect(tree(other) == [],
                   "nothing lands in the home of the account whose HOME was kept", [], tree(other))
        own = os.path.join(own_home, ".config", "kanalwerk", "kanalwerk.dat")
        expect(os.path.exists(own), "the settings are in the account's own home", own,
               tree(own_home))
        mode = os.stat(os.path.dirname(own)).st_mode & 0o777
        expect(mode == 0o700, "the settings folder is private", "0700", oct(mode))
    finally:
        if kw is not None and kw.alive():
            os.kill(kw.pid, signal.SIGKILL)
            kw.wait_exit(WAIT)
        for target in mounts:
            subprocess.run(["umount", target], check=False)
    return None if private else "beside the package's mark (no private mount namespace as root)"


STORIES = [
    ("locked-preset", story_locked_preset, None),
    ("system-preset", story_system_preset, None),
    ("installed-as-root", story_installed_as_root, None),
]
