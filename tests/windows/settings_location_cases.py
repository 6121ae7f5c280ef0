# Which settings file the Windows Kanalwerk takes: each copy's own kanalwerk.dat, also where its
# folder cannot be written; the user's %APPDATA% file only for a copy without one, started from
# the %ProgramData% preset once; and an installed copy run by an administrator makes no file
# beside itself.
import os
import pwd
import shutil
import subprocess
from contextlib import contextmanager

from wine_cases import case, expect
from wine_session import WM_CLOSE, WineSession


def card_lines(s, n):
    return [ln for ln in s.stderr(n).splitlines() if ln.startswith("card ")]


def run_once(s, folder, writes, name=None):
    """Starts the copy in `folder`, waits for its start-up's card lines, optionally types a name,
    closes it and gives the card lines it wrote."""
    s.folder = folder
    n = len(s.programs)
    s.start()
    s.drive("find", "Kanalwerk", s.START_MS)
    s.until(f"{len(writes)} card lines", lambda: len(card_lines(s, n)) >= len(writes))
    if name is not None:
        s.drive("settext", "Kanalwerk", "Edit", 0, name)
    s.drive("post", "Kanalwerk", WM_CLOSE, 0)
    s.until("the end", lambda: s.procs("Kanalwerk.exe") == 0)
    return card_lines(s, n)


def copy_of(s, name):
    folder = s.case_dir / name
    folder.mkdir()
    for exe in ("Kanalwerk.exe", "Ruhewacht.exe"):
        shutil.copy(s.build / "platform/windows" / exe, folder)
    return folder


@contextmanager
def user_places(s):
    """The prefix's %APPDATA%\\Kanalwerk and %ProgramData%\\Kanalwerk (Wine sets both itself),
    empty for the case and removed after it: the cases that follow share the prefix."""
    drive = s.prefix / "drive_c"
    appdata = drive / "users" / pwd.getpwuid(os.getuid()).pw_name / "AppData/Roaming/Kanalwerk"
    programdata = drive / "ProgramData/Kanalwerk"
    for p in (appdata, programdata):
        shutil.rmtree(p, ignore_errors=True)
    try:
        yield appdata, programdata
    finally:
        for p in (appdata, programdata):
            shutil.rmtree(p, ignore_errors=True)


def without_privileges(s):
    # Root writes into any folder; without its capabilities it meets the permission bits as a
    # user does. The server, started by the first command, opens the files: every command so.
    subprocess.run(["wineserver", "-w"], env=s.env, timeout=120)
    if os.geteuid() == 0:
        s.launcher = ["setpriv", "--bounding-set", "-all", "--"]


def card(value, address):
    return f"card {address:04X} <- {value} [" + "".join(
        "#" if value & (1 << i) else "." for i in range(8)) + "]"


@case
def portable_copies_apart(build):
    """Two portable copies whose folders cannot be written, each with its own kanalwerk.dat: each
    drives its own port; neither the other's nor a shared %APPDATA% file ever counts."""
    with WineSession(build, "portable_copies_apart", driver=None) as s, user_places(s) as (
            appdata, _):
        without_privileges(s)
        first, second = copy_of(s, "Erste"), copy_of(s, "Zweite")
        (first / "kanalwerk.dat").write_bytes(b"[General]\r\nPort=278\r\nDefault=1\r\n")
        (second / "kanalwerk.dat").write_bytes(b"[General]\r\nPort=3BC\r\nDefault=2\r\n")
        for folder in (first, second):
            folder.chmod(0o555)
        try:
            expect(run_once(s, first, [1, 1]), [card(1, 0x278)] * 2, "the first copy's writes")
            # The earlier rule copied the first one's file to %APPDATA% and the second copy
            # came up on 0278 from it.
            expect(run_once(s, second, [2, 2]), [card(2, 0x3BC)] * 2, "the second copy's writes")
            expect(appdata.exists(), False, "a %APPDATA% file made for a copy that has its own")
            # The edited file is what the next start shows: nothing of a run was saved over it.
            (second / "kanalwerk.dat").chmod(0o644)
            (second / "kanalwerk.dat").write_bytes(b"[General]\r\nPort=378\r\nDefault=4\r\n")
            expect(run_once(s, second, [4, 4]), [card(4, 0x378)] * 2, "after the edit")
        finally:
            for folder in (first, second):
                folder.chmod(0o755)


@case
def programdata_preset(build):
    """A copy without a file in a folder it cannot write: the user's %APPDATA% file, copied from
    the %ProgramData% preset at the first start only; the user's changes stay."""
    with WineSession(build, "programdata_preset", driver=None) as s, user_places(s) as (
            appdata, programdata):
        without_privileges(s)
        folder = copy_of(s, "Geteilt")
        folder.chmod(0o555)
        programdata.mkdir(parents=True)
        preset = b"[General]\r\nPort=278\r\nDefault=6\r\n[Captions]\r\nChn_1=Pumpe\r\n"
        (programdata / "kanalwerk.dat").write_bytes(preset)
        try:
            expect(run_once(s, folder, [2, 6, 6], name="Lampe"),
                   [card(2, 0x278), card(6, 0x278), card(6, 0x278)], "the first start's writes")
            saved = (appdata / "kanalwerk.dat").read_bytes().split(b"\r\n")
            expect((b"Chn_0=Lampe" in saved, b"Chn_1=Pumpe" in saved, b"Default=6" in saved),
                   (True, True, True), "the user's file: the preset and the typed name")
            (programdata / "kanalwerk.dat").write_bytes(b"[General]\r\nPort=3BC\r\nDefault=9\r\n")
            expect(run_once(s, folder, [2, 6, 6]),
                   [card(2, 0x278), card(6, 0x278), card(6, 0x278)],
                   "the second start: the user's file, not the edited preset")
            expect(sorted(p.name for p in folder.iterdir()), ["Kanalwerk.exe", "Ruhewacht.exe"],
                   "the program folder")
        finally:
            folder.chmod(0o755)


@case
def installed_as_administrator(build):
    """Copies an administrator can write into: beside the installer's Uninstall.exe, or under
    Program Files. Neither makes a kanalwerk.dat beside itself; the file is %APPDATA%'s. A copy
    elsewhere makes it beside itself, as before."""
    with WineSession(build, "installed_as_administrator", driver=None) as s, user_places(s) as (
            appdata, _):
        marked = copy_of(s, "Installiert")
        (marked / "Uninstall.exe").write_bytes(b"MZ")
        program_files = s.prefix / "drive_c/Program Files/Kanalwerk Probe"
        shutil.rmtree(program_files, ignore_errors=True)
        program_files.mkdir(parents=True)
        for exe in ("Kanalwerk.exe", "Ruhewacht.exe"):
            shutil.copy(s.build / "platform/windows" / exe, program_files)
        try:
            for folder, files in ((marked, ["Kanalwerk.exe", "Ruhewacht.exe", "Uninstall.exe"]),
                                  (program_files, ["Kanalwerk.exe", "Ruhewacht.exe"])):
                run_once(s, folder, [0], name="Flur")
                expect(sorted(p.name for p in folder.iterdir()), files,
                       f"{folder.name}: nothing made beside the installed program")
                expect(b"Chn_0=Flur" in (appdata / "kanalwerk.dat").read_bytes().split(b"\r\n"),
                       True, f"{folder.name}: the name in the user's file")
                shutil.rmtree(appdata)
            portable = copy_of(s, "Tragbar")
            run_once(s, portable, [0], name="Keller")
            expect(b"Chn_0=Keller" in (portable / "kanalwerk.dat").read_bytes().split(b"\r\n"),
                   True, "a portable copy's file beside it")
            expect(appdata.exists(), False, "no %APPDATA% file for the portable copy")
        finally:
            shutil.rmtree(program_files, ignore_errors=True)
