"""Runs of the real kanalwerk against its settings file on a machine that several people use: a
program folder that every account may write, with `nobody` as the other account and uid 1000 as
the user; a run as root on the user's file; and files as editors and long pastes leave them
(over a megabyte, CR line ends, UTF-16)."""

import contextlib
import hashlib
import os
import pwd
import signal
import socket
import subprocess
import time

import kw_e2e as e2e
import mqtt_stories
from kw_e2e import card_line, expect, startup_writes

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
QUIET = 0.25

USER = (1000, 1000)
NOBODY = (pwd.getpwnam("nobody").pw_uid, pwd.getpwnam("nobody").pw_gid)

SAVED = b"[General]\r\nPort=278\r\n[Blinker_1]\r\nSpeed=500\r\n"


def as_account(ids):
    uid, gid = ids
    return ("setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", "--")


def reports(kw):
    return [ln for ln in kw.log.lines()
            if e2e.card_value(ln) is None and not ln.startswith(("port:", "power:"))
            and not e2e.standby_report(ln)]


def cards_at(kw, address):
    return [e2e.card_value(ln) for ln in kw.log.lines() if ln.startswith(card_line(0, address)[:9])]


def start(m, folder, writes, address=0x278, account=None, env=None):
    """Starts kanalwerk (as `account`, or as root) and waits for the start-up's port writes,
    which must all go to `address`."""
    prefix = as_account(account) if account else ()
    kw = m.start(folder, prefix=prefix, env=env)
    got = kw.log.wait_cards(len(writes), timeout=WAIT)
    expect(got == writes and cards_at(kw, address) == writes,
           f"the start-up writes {writes} to {address:04X}",
           [card_line(v, address) for v in writes], kw.log.tail())
    kw.log.quiet(QUIET)
    return kw


def shut_down(kw, what):
    t0 = time.monotonic()
    os.kill(kw.pid, signal.SIGTERM)
    code = kw.wait_exit(WAIT)
    took = time.monotonic() - t0
    expect(code == 0, f"{what}: SIGTERM ends kanalwerk through its shutdown", "exit code 0",
           "still running" if code is None else f"exit code {code}")
    return took


def write(path, data, owner=None, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)
    if owner:
        os.chown(path, *owner)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def owner_and_mode(path):
    st = os.lstat(path)
    return st.st_uid, st.st_gid, st.st_mode & 0o7777


class Shared:
    """A program folder that every account may write, the user's home beside it with his
    ~/.bashrc and a private note, and the user's environment."""

    def __init__(self, m, name):
        self.m = m
        self.folder = m.folder(name)
        os.chmod(self.folder, 0o777)
        self.home = os.path.join(m.root, name + "-home")
        run = os.path.join(self.home, "run")
        os.makedirs(run, mode=0o700)
        os.chmod(self.home, 0o700)
        self.bashrc = os.path.join(self.home, ".bashrc")
        self.notes = os.path.join(self.home, "notes.txt")
        write(self.bashrc, b"# the user's shell start\nalias ll='ls -l'\n", USER, 0o644)
        write(self.notes, b"the user's private notes\n", USER, 0o600)
        for p in (self.home, run):
            os.chown(p, *USER)
        self.env = m.env(HOME=self.home, XDG_RUNTIME_DIR=run)
        # The account's single-instance lock in the run's own runtime folder, as a login makes
        # it: without one it goes to the account's home of the machine, shared with every run.
        e2e.login_folder(*USER)
        self.settings = os.path.join(self.folder, "kanalwerk.dat")
        write(self.settings, SAVED, USER, 0o600)

    def as_nobody(self, script):
        """Runs a shell script in the program folder as the other account."""
        out = subprocess.run([*as_account(NOBODY), "/bin/sh", "-c", script], cwd=self.folder,
                             capture_output=True, text=True, timeout=10)
        expect(out.returncode == 0, f"the other account runs: {script}", "exit code 0",
               out.stderr.strip())

    def untouched(self, what):
        expect(read(self.bashrc) == b"# the user's shell start\nalias ll='ls -l'\n",
               f"{what}: the user's ~/.bashrc is untouched", "as it was", read(self.bashrc)[-120:])
        expect(read(self.notes) == b"the user's private notes\n",
               f"{what}: the user's notes are untouched", "as they were", read(self.notes)[-120:])


@contextlib.contextmanager
def reachable(m):
    """The run's root may be entered by the other accounts while the story runs."""
    os.chmod(m.root, 0o711)
    try:
        yield
    finally:
        os.chmod(m.root, 0o700)


# --- Another account in a shared program folder -----------------------------------------------


def story_link_to_bashrc(m, ctx):
    """The other account replaces kanalwerk.dat by a link to the user's ~/.bashrc, with a
    channel name of its making in the file first. Neither is taken: the start passes the link
    over for the user's own file, says so once, and the shutdown writes nothing through it."""
    with reachable(m):
        s = Shared(m, "shared-link")
        s.as_nobody("printf '[Captions]\\r\\nChn_0=$(touch /tmp/kw-owned)\\r\\n' > planted.dat; "
                    f"rm -f kanalwerk.dat; ln -s {s.bashrc} kanalwerk.dat")
        kw = start(m, s.folder, [0], 0x378, USER, s.env)
        said = reports(kw)
        shut_down(kw, "the user's run")
        s.untouched("after the shutdown")
        expect(os.path.islink(s.settings), "the other account's link is left as it is",
               "a link", "replaced")
        expect(len(said) == 1 and "gehört einem anderen Benutzerkonto" in said[0] and
               s.settings in said[0], "the link is reported once",
               "one line naming the file and the link", said + reports(kw)[len(said):])


def story_temporary_link_loop(m, ctx):
    """The other account makes a link at the guessable temporary name kanalwerk.dat.tmp to the user's 0600 notes
    and removes it again, in a loop, while the user's run shuts down: three rounds."""
    with reachable(m):
        s = Shared(m, "shared-loop")
        loop = subprocess.Popen(
            [*as_account(NOBODY), "/bin/sh", "-c",
             f"while :; do ln -s {s.notes} kanalwerk.dat.tmp 2>/dev/null; "
             "rm -f kanalwerk.dat.tmp; done"], cwd=s.folder,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for round in range(3):
                kw = start(m, s.folder, [0], 0x278, USER, s.env)
                shut_down(kw, f"round {round}")
                s.untouched(f"round {round}")
                expect(owner_and_mode(s.settings) == (*USER, 0o600),
                       f"round {round}: the settings file stays the user's, 0600",
                       (*USER, 0o600), owner_and_mode(s.settings))
                expect(e2e.read_profile(s.settings)["general"]["port"] == "278",
                       f"round {round}: the settings are saved", "Port=278",
                       read(s.settings)[:80])
        finally:
            loop.kill()
            loop.wait()


def story_premade_temporary_file(m, ctx):
    """A 0666 kanalwerk.dat.tmp of the other account's, made beforehand, neither receives the
    settings nor becomes the settings file: that stays the user's with its mode."""
    with reachable(m):
        s = Shared(m, "shared-premade")
        s.as_nobody("printf 'planted' > kanalwerk.dat.tmp; chmod 666 kanalwerk.dat.tmp")
        kw = start(m, s.folder, [0], 0x278, USER, s.env)
        shut_down(kw, "the user's run")
        temp = os.path.join(s.folder, "kanalwerk.dat.tmp")
        expect(owner_and_mode(s.settings) == (*USER, 0o600),
               "the settings file stays the user's, 0600", (*USER, 0o600),
               owner_and_mode(s.settings))
        expect(read(temp) == b"planted" and owner_and_mode(temp) == (*NOBODY, 0o666),
               "the other account's file is not used", "its own bytes and owner",
               (read(temp)[:40], owner_and_mode(temp)))
        expect(e2e.read_profile(s.settings)["blinker_1"]["speed"] == "500",
               "the user's settings are saved", "Speed=500 kept", read(s.settings)[:120])
        names = sorted(n for n in os.listdir(s.folder) if n.startswith("kanalwerk.dat"))
        expect(names == ["kanalwerk.dat", "kanalwerk.dat.tmp"], "no temporary file is left",
               ["kanalwerk.dat", "kanalwerk.dat.tmp"], names)


def story_planted_settings_file(m, ctx):
    """In a shared program folder (0777, then 1777) the other account writes a kanalwerk.dat
    that switches every relay on at the start and names a broker of its own, with the user's
    ~/.git-credentials as the password. The user's start takes the user's own file instead
    (its port, its broker), says so once, and sends nothing to the other account's broker."""
    with reachable(m), mqtt_stories.Broker() as broker:
        for mode in (0o777, 0o1777):
            s = Shared(m, f"planted-{mode:o}")
            os.chmod(s.folder, mode)
            os.remove(s.settings)
            token = b"https://anna:ghp_geheimes-token@github.com\n"
            credentials = os.path.join(s.home, ".git-credentials")
            write(credentials, token, USER, 0o600)
            secret = os.path.join(s.home, "mqtt-passwort")
            write(secret, mqtt_stories.KW_PASSWORD.encode() + b"\n", USER, 0o600)
            own = os.path.join(s.home, ".config", "kanalwerk")
            os.makedirs(own)
            for d in (os.path.dirname(own), own):
                os.chown(d, *USER)
                os.chmod(d, 0o700)
            own_file = os.path.join(own, "kanalwerk.dat")
            write(own_file, ("[General]\r\nPort=278\r\n[MQTT]\r\nHost=127.0.0.1\r\n"
                             f"Port={broker.port}\r\nNode={mqtt_stories.NODE}\r\n"
                             f"User={mqtt_stories.KW_USER}\r\nPasswordFile={secret}\r\n")
                  .encode(), USER, 0o600)
            # The other account's broker: a socket that takes connections and reads nothing.
            with contextlib.closing(socket.socket()) as trap:
                trap.bind(("127.0.0.1", 0))
                trap.listen(8)
                trap.setblocking(False)
                planted = ("[General]\r\nDefault=255\r\nPort=3BC\r\n[MQTT]\r\n"
                           f"Host=127.0.0.1\r\nPort={trap.getsockname()[1]}\r\nNode=falle\r\n"
                           f"User=anna\r\nPasswordFile={credentials}\r\n")
                s.as_nobody(f"printf '{planted}' > kanalwerk.dat; chmod 644 kanalwerk.dat")
                before = read(s.settings)
                ha = mqtt_stories.HomeAssistant(broker)
                kw = start(m, s.folder, [0], 0x278, USER, s.env)
                expect(mqtt_stories._online(ha, 0), f"{mode:o}: the user's own broker has the "
                       "user's run, as its file says", "online, all off", ha.last())
                ha.close()
                try:
                    caller = trap.accept()[0]
                    caller.close()
                    called = True
                except BlockingIOError:
                    called = False
                expect(not called, f"{mode:o}: nothing reaches the other account's broker",
                       "no connection", "a connection")
                said = reports(kw)
                expect(len(said) == 1 and "gehört einem anderen Benutzerkonto" in said[0] and
                       s.settings in said[0] and own_file in said[0],
                       f"{mode:o}: the file passed over is reported once, with the one used",
                       "one line naming both files", said)
                shut_down(kw, f"{mode:o}: the user's run")
            expect(read(s.settings) == before and owner_and_mode(s.settings)[:2] == NOBODY,
                   f"{mode:o}: the other account's file is left as it is", "its bytes, nobody's",
                   (read(s.settings)[:60], owner_and_mode(s.settings)))
            expect(e2e.read_profile(own_file)["general"]["port"] == "278",
                   f"{mode:o}: the shutdown saves into the user's own file", "Port=278",
                   read(own_file)[:80])
            expect(read(credentials) == token, f"{mode:o}: the credentials are untouched",
                   "as they were", "changed")
            s.untouched(f"{mode:o}")


# --- A run as root -----------------------------------------------------------------------------


def story_root_run_keeps_owner(m, ctx):
    """Root runs the user's copy once: the user's file is another account's to root, so root
    passes it over (one report) and leaves it as it is; the user's next start still reads his
    port."""
    with reachable(m):
        s = Shared(m, "root-run")
        os.chmod(s.folder, 0o755)
        os.chown(s.folder, *USER)
        kw = start(m, s.folder, [0], 0x378)
        said = reports(kw)
        expect(len(said) == 1 and "gehört einem anderen Benutzerkonto" in said[0] and
               s.settings in said[0], "root passes the user's file over, once",
               "one line naming it", said)
        shut_down(kw, "root's run")
        expect(read(s.settings) == SAVED, "root's run leaves the user's file as it was", SAVED,
               read(s.settings)[:80])
        expect(owner_and_mode(s.settings) == (*USER, 0o600),
               "after root's run the file is still the user's, 0600", (*USER, 0o600),
               owner_and_mode(s.settings))
        kw = start(m, s.folder, [0], 0x278, USER, s.env)
        expect(reports(kw) == [], "the user's start reads it without a word", [], reports(kw))
        shut_down(kw, "the user's run")


# --- Files as long pastes and editors leave them ------------------------------------------------


def story_long_paste(m, ctx):
    """A name of 1.1 MB (a clipboard pasted into it) makes the file larger than a megabyte; it
    is read, the name comes back cut as always, and a restart still reads Port=278."""
    folder = m.folder("paste")
    path = os.path.join(folder, "kanalwerk.dat")
    write(path, SAVED + b"[Captions]\r\nChn_0=" + b"Ab" * 550_000 + b"\r\n")
    for run in ("the first run", "the restart"):
        kw = start(m, folder, [0], 0x278)
        expect(reports(kw) == [], f"{run}: nothing to report", [], reports(kw))
        shut_down(kw, run)
        profile = e2e.read_profile(path)
        expect(profile["general"]["port"] == "278" and profile["blinker_1"]["speed"] == "500",
               f"{run}: the settings are saved", "Port=278, Speed=500", profile.get("general"))
        expect(profile["captions"]["chn_0"] == "Ab" * 511 + "A",
               f"{run}: the name comes back as its first 1023 characters", 1023,
               len(profile["captions"]["chn_0"]))


def story_fifty_megabytes(m, ctx):
    """A file of 50 MB (an unknown section of short lines after the program's own) starts within
    a second of a plain start and ends well within the five seconds that logind waits; the
    shutdown keeps its unknown lines byte for byte."""
    plain = m.folder("plain")
    t0 = time.monotonic()
    kw = start(m, plain, [0], 0x378)
    plain_start = kw.log.cards()[0][0] - t0
    plain_end = shut_down(kw, "a plain run")

    folder = m.folder("fifty")
    path = os.path.join(folder, "kanalwerk.dat")
    line = b"Messwert=0123456789abcdef0123456789abcdef0123456789abcdef\r\n"
    unknown = b"[Protokoll]\r\n" + line * (50 * 1024 * 1024 // len(line))
    write(path, SAVED + unknown)
    t0 = time.monotonic()
    kw = start(m, folder, [0], 0x278)
    took = kw.log.cards()[0][0] - t0
    ended = shut_down(kw, "the 50 MB run")
    data = read(path)
    profile = e2e.read_profile(path)
    expect(profile["general"]["port"] == "278" and profile["blinker_1"]["chn_0"] == "0",
           "the 50 MB file is read and saved", "Port=278 and the memberships", profile["general"])
    at = data.find(b"[Protokoll]\r\n")
    expect(at >= 0 and hashlib.sha256(data[at:at + len(unknown)]).digest() ==
           hashlib.sha256(unknown).digest(), "the unknown lines stay byte for byte",
           f"{len(unknown)} bytes", "changed")
    expect(took < plain_start + 1.0, "the 50 MB file starts within a second of a plain start",
           f"{(plain_start + 1.0) * 1000:.0f} ms", f"{took * 1000:.0f} ms")
    expect(ended < 2.0, "the 50 MB file's shutdown ends well within logind's 5 s", "< 2 s",
           f"{ended * 1000:.0f} ms")
    return (f"50 MB: start {took * 1000:.0f} ms (plain {plain_start * 1000:.0f} ms), shutdown "
            f"{ended * 1000:.0f} ms (plain {plain_end * 1000:.0f} ms)")


def story_cr_line_ends(m, ctx):
    """A file saved with CR line ends keeps the user's 278 and stays one of CR line ends."""
    folder = m.folder("cr")
    path = os.path.join(folder, "kanalwerk.dat")
    write(path, b"[General]\rPort=278\rDefault=6\r[Blinker_1]\rSpeed=500\r")
    for run in ("the first run", "the restart"):
        kw = start(m, folder, startup_writes(6), 0x278)
        shut_down(kw, run)
        data = read(path)
        expect(b"\n" not in data and data.count(b"[General]") == 1 and
               data.startswith(b"[General]\rPort=278\rDefault=6\r[Blinker_1]\rSpeed=500\r"),
               f"{run}: the file keeps its port, its default and its CR line ends",
               "one [General] with Port=278, no LF", data[:160])


def story_utf16(m, ctx):
    """Files saved as UTF-16 (Notepad's "Unicode", and big-endian) are read and written back as
    UTF-16 with their mark, names beyond Windows-1252 included."""
    name = "Küche ☃"
    for codec, mark in (("utf-16-le", b"\xff\xfe"), ("utf-16-be", b"\xfe\xff")):
        folder = m.folder(codec)
        path = os.path.join(folder, "kanalwerk.dat")
        text = f"[General]\r\nPort=278\r\nDefault=3\r\n[Captions]\r\nChn_0={name}\r\n"
        write(path, mark + text.encode(codec))
        for run in ("the first run", "the restart"):
            kw = start(m, folder, startup_writes(3), 0x278)
            shut_down(kw, f"{codec}, {run}")
            data = read(path)
            ok = data.startswith(mark)
            decoded = data[2:].decode(codec, "replace") if ok else ""
            expect(ok and decoded.startswith(text[:text.index("[Captions]")]) and
                   f"Chn_0={name}\r\n" in decoded and decoded.count("[General]") == 1 and
                   "Speed=1000" in decoded,
                   f"{codec}, {run}: the file stays UTF-16 with its settings and the name",
                   text, decoded[:200] if ok else data[:80])


STORIES = [
    ("link-to-bashrc", story_link_to_bashrc, None),
    ("temporary-link-loop", story_temporary_link_loop, None),
    ("premade-temporary-file", story_premade_temporary_file, None),
    ("planted-settings-file", story_planted_settings_file, None),
    ("root-run-keeps-owner", story_root_run_keeps_owner, None),
    ("long-paste", story_long_paste, None),
    ("fifty-megabytes", story_fifty_megabytes, None),
    ("cr-line-ends", story_cr_line_ends, None),
    ("utf16", story_utf16, None),
]
