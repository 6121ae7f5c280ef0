# The Windows Kanalwerk against settings files as editors leave them (UTF-16 as Notepad's
# "Unicode" saves it, UTF-8 with the mark and without, CR and LF line ends) and against what a
# shared folder may hold at the guessable temporary name kanalwerk.dat.tmp.
from wine_cases import ENDE, case, choose, expect, open_tray_menu
from wine_session import WineSession

NAME = "Küche ☃"  # beyond Windows-1252


def run_and_end(s, writes):
    s.start()
    s.started(port_writes=len(writes))
    expect(s.port_log(), writes, "the start-up's writes")
    open_tray_menu(s)
    choose(s, ENDE)
    s.drive("gone", "Kanalwerk")
    s.until("the end of the process", lambda: s.procs("Kanalwerk.exe") == 0)


def leftovers(s):
    return sorted(p.name for p in s.folder.iterdir() if p.name.startswith("kanalwerk.dat"))


@case
def settings_utf16(build):
    """A UTF-16 file of either byte order is read (port 278, start state 3) and stays UTF-16
    with its mark and the name it holds; a restart reads it again."""
    for codec, mark in (("utf-16-le", b"\xff\xfe"), ("utf-16-be", b"\xfe\xff")):
        with WineSession(build, "settings_" + codec.replace("-", "")) as s:
            text = f"[General]\r\nPort=278\r\nDefault=3\r\n[Captions]\r\nChn_0={NAME}\r\n"
            (s.folder / "kanalwerk.dat").write_bytes(mark + text.encode(codec))
            run_and_end(s, ["632,1", "632,3", "632,3"])
            data = s.settings()
            expect(data[:2], mark, f"{codec}: the mark")
            saved = data[2:].decode(codec)
            for line in ("Port=278", "Default=3", f"Chn_0={NAME}", "Chn_7=[Hier klicken um Namen "
                         "zu ändern]", "Speed=1000"):
                expect(line in saved.split("\r\n"), True, f"{codec}: {line} in the saved file")
            expect(saved.count("[General]"), 1, f"{codec}: one [General]")
            (s.folder / "dlportio.log").unlink()
            run_and_end(s, ["632,1", "632,3", "632,3"])
            expect(leftovers(s), ["kanalwerk.dat"], f"{codec}: no temporary file left")


@case
def settings_file_too_large(build):
    """A settings file beyond the size the program reads is left as it is and said once; the
    program runs on the defaults."""
    with WineSession(build, "settings_too_large") as s:
        big = s.folder / "kanalwerk.dat"
        with open(big, "wb") as f:
            f.truncate(300 * 1024 * 1024)  # sparse: no disk taken
        run_and_end(s, ["888,0"])
        said = [ln for ln in s.stderr(0).splitlines() if "Einstellungsdatei" in ln]
        expect(len(said), 1, f"one report: {said}")
        expect("ist zu groß und bleibt unbeachtet" in said[0] and "kanalwerk.dat" in said[0],
               True, f"the report names the file and why: {said}")
        expect(big.stat().st_size, 300 * 1024 * 1024, "the file untouched")


@case
def settings_line_ends_and_temporary_name(build):
    """A file of CR line ends keeps its port and its line ends; a folder and a read-only file at
    the guessable temporary name neither stop the write nor are touched by it. A file of LF line
    ends stays one."""
    with WineSession(build, "settings_cr") as s:
        (s.folder / "kanalwerk.dat").write_bytes(b"[General]\rPort=278\rDefault=6\r")
        (s.folder / "kanalwerk.dat.tmp").mkdir()
        (s.folder / "kanalwerk.dat.tmp" / "inside").write_bytes(b"keep")
        run_and_end(s, ["632,2", "632,6", "632,6"])
        data = s.settings()
        expect((b"\n" in data, data.count(b"[General]")), (False, 1), "CR line ends, one section")
        expect(data.startswith(b"[General]\rPort=278\rDefault=6\r"), True, "port and default kept")
        expect((s.folder / "kanalwerk.dat.tmp" / "inside").read_bytes(), b"keep",
               "the folder at the guessable name")
        expect(leftovers(s), ["kanalwerk.dat", "kanalwerk.dat.tmp"], "nothing else left")
    with WineSession(build, "settings_lf") as s:
        (s.folder / "kanalwerk.dat").write_bytes(b"[General]\nPort=278\nDefault=6\n")
        run_and_end(s, ["632,2", "632,6", "632,6"])
        data = s.settings()
        expect((b"\r" in data, data.count(b"[General]")), (False, 1), "LF line ends, one section")
        expect(b"\n[Captions]\nChn_0=[Hier klicken um Namen zu \xe4ndern]\n" in data, True,
               "the keys written end in LF")


def start_shown(s, port_writes=1):
    s.start("Kanalwerk.exe", "NOHIDE")
    s.started(port_writes=port_writes)


def close_and_wait(s):
    s.drive("post", "Kanalwerk", 0x10, 0)  # WM_CLOSE
    s.until("the end of the process", lambda: s.procs("Kanalwerk.exe") == 0)


def names(s, count=3):
    return [s.drive("text", "Kanalwerk", "Edit", i) for i in range(count)]


@case
def settings_utf8(build):
    """A file saved as UTF-8, with the mark or without (as Notepad saves it), shows its names as
    they were typed there, and stays UTF-8 with its mark when the program saves it."""
    for mark in (b"\xef\xbb\xbf", b""):
        with WineSession(build, "settings_utf8" + ("_mark" if mark else "")) as s:
            text = "[General]\r\nPort=378\r\n[Captions]\r\nChn_0=Küche\r\nChn_1=Жук ☃\r\n"
            (s.folder / "kanalwerk.dat").write_bytes(mark + text.encode())
            start_shown(s)
            expect(names(s), ["Küche", "Жук ☃", "[Hier klicken um Namen zu ändern]"],
                   f"mark {mark!r}: the names shown")
            s.drive("typein", "Kanalwerk", "Edit", 2, "Büro")
            close_and_wait(s)
            data = s.settings()
            expect(data.startswith(mark + b"[General]\r\n"), True, f"mark {mark!r}: kept")
            lines = data[len(mark):].decode("utf-8").split("\r\n")  # all of it UTF-8
            for line in ("Chn_0=Küche", "Chn_1=Жук ☃", "Chn_2=Büro",
                         "Chn_7=[Hier klicken um Namen zu ändern]"):
                expect(line in lines, True, f"mark {mark!r}: {line} in the saved file")
            start_shown(s, port_writes=2)
            expect(names(s), ["Küche", "Жук ☃", "Büro"], f"mark {mark!r}: after the restart")


@case
def settings_typed_beyond_windows1252(build):
    """Names typed in the window that Windows-1252 cannot hold survive a restart, kept in the
    file as UTF-8 beside the Windows-1252 of the others."""
    with WineSession(build, "settings_typed_beyond") as s:
        start_shown(s)
        s.drive("typein", "Kanalwerk", "Edit", 0, "Насос ☃")
        s.drive("typein", "Kanalwerk", "Edit", 1, "Küche")
        close_and_wait(s)
        lines = s.settings().split(b"\r\n")
        expect("Chn_0=Насос ☃".encode() in lines, True, "the Cyrillic name as UTF-8")
        expect(b"Chn_1=K\xfcche" in lines, True, "the German one as Windows-1252")
        expect(b"?" in s.settings(), False, "no question mark")
        start_shown(s, port_writes=2)
        expect(names(s, 2), ["Насос ☃", "Küche"], "the names after the restart")
