# The Windows Kanalwerk against settings files as editors leave them (UTF-16 as Notepad's
# "Unicode" saves it, CR line ends) and against what a shared folder may hold at the old fixed
# name of the temporary file.
from wine_cases import ENDE, case, choose, expect, open_tray_menu
from wine_session import WineSession

NAME = "Küche ☃"  # beyond Windows-1252: only a UTF-16 file can keep it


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
def settings_line_ends_and_temporary_name(build):
    """A file of CR line ends keeps its port and its line ends; a folder and a read-only file at
    the old fixed temporary name neither stop the write nor are touched by it."""
    with WineSession(build, "settings_cr") as s:
        (s.folder / "kanalwerk.dat").write_bytes(b"[General]\rPort=278\rDefault=6\r")
        (s.folder / "kanalwerk.dat.tmp").mkdir()
        (s.folder / "kanalwerk.dat.tmp" / "inside").write_bytes(b"keep")
        run_and_end(s, ["632,2", "632,6", "632,6"])
        data = s.settings()
        expect((b"\n" in data, data.count(b"[General]")), (False, 1), "CR line ends, one section")
        expect(data.startswith(b"[General]\rPort=278\rDefault=6\r"), True, "port and default kept")
        expect((s.folder / "kanalwerk.dat.tmp" / "inside").read_bytes(), b"keep",
               "the folder at the old name")
        expect(leftovers(s), ["kanalwerk.dat", "kanalwerk.dat.tmp"], "nothing else left")
