# Kanalwerk.com, the console program for prompts and scripts, under Wine: it hands the control
# switches to the running window and ends with their exit code, a script run by cmd gets its
# quoted switches and %errorlevel% right, its answer redirected into a file keeps the names, and
# a start whose instance name is held by something without a window says so.
import subprocess

from control_cases import BOM, query_lines, shell
from wine_cases import case, expect, WineSession

NAME = "[Hier klicken um Namen zu ändern]"


def console(s, *args):
    return shell(s, *args, exe="Kanalwerk.com")


def cmd_script(s, name, lines):
    """A .cmd file in the program folder, run as a user's script: `wine cmd /c NAME`; what it
    printed, each line a string."""
    (s.folder / name).write_bytes(("@echo off\r\n" + "\r\n".join(lines) + "\r\n").encode())
    r = subprocess.run([*s.launcher, "wine", "cmd", "/c", name], cwd=s.folder, env=s.env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
    return r.stdout.decode("utf-8", "replace").replace("\r\n", "\n").splitlines()


@case
def console_hands_over_and_exits(build):
    """Kanalwerk.com -query prints the running program's answer and ends with 0; a bad switch,
    one in another letter case and one with / end with 2 and one line naming it, switching
    nothing; with none running -query ends with 3, and a plain start or one with switches starts
    Kanalwerk.exe and returns once it is ready, having handed it the switches."""
    with WineSession(build, "console_hands_over_and_exits") as s:
        rc, out, err = console(s, "-query")
        expect((rc, out, len(err.splitlines())), (3, "", 1), "-query with nothing running")
        expect(console(s), (0, "", ""), "a plain start")
        # Back once the program it started is ready: the script's next line finds it.
        rc, out, err = console(s, "-query")
        expect((rc, out.splitlines(), err), (0, query_lines(0), ""), "-query right after")
        expect(s.port_log(), ["888,0"], "the start-up's write")
        rc, out, err = console(s, "-on:2", "-query")
        expect((rc, out.splitlines(), err), (0, query_lines(2), ""), "-on:2 -query")
        for args, named in ((["-on:9"], "„-on:9“"),
                            (["-ON:4"], "„-ON:4“ ist kein Schalter; gemeint ist wohl „-on:4“"),
                            (["/on:4"], "„/on:4“ ist kein Schalter; gemeint ist wohl „-on:4“"),
                            (["-on:1", "-Query"], "gemeint ist wohl „-query“")):
            rc, out, err = console(s, *args)
            expect((rc, out, len(err.splitlines()), named in err), (2, "", 1, True),
                   f"{args}: exit 2 and the line ({err!r})")
        expect(s.port_log(), ["888,0", "888,2"], "nothing switched by the bad ones")
        expect(s.procs("Kanalwerk.exe"), 1, "one Kanalwerk")
    with WineSession(build, "console_starts_with_switches") as s:
        expect(console(s, "-on:3", "NOHIDE"), (0, "", ""), "-on:3 with nothing running")
        s.until("the write of 4", lambda: len(s.port_log()) >= 2)
        expect(s.port_log(), ["888,0", "888,4"], "the start-up's write, then -on:3")
        expect(s.arguments("Kanalwerk.exe")[1:], ["NOHIDE"],
               "the started program's arguments: -on:3 was handed over, not given along")
        expect(s.drive("visible", "Kanalwerk"), "visible", "NOHIDE passed on")


@case
def console_cmd_script(build):
    """A script run by cmd: "Kanalwerk" finds Kanalwerk.com before Kanalwerk.exe; switches
    quoted for cmd ("&" ends a command there) switch, and %errorlevel% tells each result."""
    with WineSession(build, "console_cmd_script") as s:
        s.start()
        s.started()
        lines = cmd_script(s, "relais.cmd", [
            'Kanalwerk "-on:1,3"', "echo on13=%errorlevel%",
            'Kanalwerk "-output:&H0F"', "echo output0F=%errorlevel%",
            'Kanalwerk -output:"&H81"', "echo output81=%errorlevel%",
            'Kanalwerk "-toggle:8" "-query"', "echo query=%errorlevel%",
            "Kanalwerk -ON:4", "echo ON4=%errorlevel%",
            "Kanalwerk /on:4", "echo slash=%errorlevel%",
            "Kanalwerk -on:9", "echo on9=%errorlevel%",
        ])
        expect([l for l in lines if "=" in l],
               ["on13=0", "output0F=0", "output81=0", "query=0", "ON4=2", "slash=2", "on9=2"],
               f"the exit codes the script saw ({lines})")
        expect([l for l in lines if "=" not in l], query_lines(1),
               "what -query printed between them")
        expect(s.port_log(), ["888,0", "888,1", "888,5", "888,15", "888,129", "888,1"],
               "the writes: 1,3 on, &H0F, &H81, then 8 toggled")


@case
def console_redirected_keeps_names(build):
    """-query redirected by cmd into a file: the UTF-8 mark, then the names in UTF-8; appended
    to (>>), no second mark; type passes the names on. Into a pipe: UTF-8 without the mark."""
    with WineSession(build, "console_redirected_keeps_names") as s:
        s.start()
        s.started()
        names = ["Küche", "Straße Süd", "Öl & Gas"]
        for i, name in enumerate(names):
            s.drive("settext", "Kanalwerk", "Edit", i, name)
        s.drive("click", "Kanalwerk", "2")
        s.until("the write of 2", lambda: s.port_log()[-1:] == ["888,2"])
        want = ["2", "1 off Küche", "2 on Straße Süd", "3 off Öl & Gas"] + [
            f"{k} off {NAME}" for k in range(4, 9)]
        lines = cmd_script(s, "stand.cmd", ["Kanalwerk -query > stand.txt",
                                            "echo rc=%errorlevel%", "type stand.txt",
                                            "Kanalwerk -query >> stand.txt"])
        expect(lines, ["rc=0", "\ufeff" + want[0]] + want[1:], "the script's output")
        text = (s.folder / "stand.txt").read_bytes()
        expect(text.startswith(BOM), True, f"the file starts with the UTF-8 mark ({text[:8]!r})")
        expect(text.count(BOM), 1, "one mark, also after >>")
        expect(text[3:].decode("utf-8").replace("\r\n", "\n").splitlines(), want + want,
               "the file's lines, names whole")
        r = subprocess.run([*s.launcher, "wine", str(s.folder / "Kanalwerk.com"), "-query"],
                           cwd=s.folder, env=s.env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=120)
        expect((r.returncode, r.stdout.decode("utf-8").replace("\r\n", "\n").splitlines()),
               (0, want), "into a pipe: no mark")


@case
def start_with_name_held_without_window(build):
    """The instance's name held by a program without a window (an impostor, or a copy that has
    none): Kanalwerk.exe ends, as a second start does, but says so in one line; Kanalwerk.com
    says it too and ends with 3, with switches or without. Once the name is free, both work."""
    with WineSession(build, "start_with_name_held_without_window") as s:
        stop = s.case_dir / "holder.stop"
        out = s.case_dir / "holder.out"
        with open(out, "w") as f:
            holder = subprocess.Popen(
                [*s.launcher, "wine", str(s.kwdrive), "holdmutex", "Local\\Kanalwerk.Relaiskarte",
                 "Z:" + str(stop).replace("/", "\\")],
                env=s.env, stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.DEVNULL)
        try:
            s.until("the holder", lambda: out.read_text().startswith("holding"))
            line = "läuft schon, aber kein Fenster von Kanalwerk dieses Benutzers"
            s.start().wait(timeout=60)
            said = s.stderr().splitlines()
            expect((len(said), line in s.stderr()), (1, True), f"Kanalwerk.exe's line ({said})")
            for args, code, text in (([], 3, line), (["-on:3"], 3, "läuft, aber kein Fenster"),
                                     (["-query"], 3, "läuft, aber kein Fenster")):
                rc, out_text, err = console(s, *args)
                expect((rc, out_text, len(err.splitlines()), text in err), (code, "", 1, True),
                       f"Kanalwerk.com {args} ({err!r})")
            expect((s.port_log(), s.settings(), s.procs("Kanalwerk.exe")), ([], None, 0),
                   "nothing written, nothing running")
        finally:
            stop.touch()
            holder.wait(timeout=60)
        expect(console(s, "-on:1"), (0, "", ""), "with the name free")
        s.started(port_writes=2)
        expect(s.port_log(), ["888,0", "888,1"], "the start and its -on:1")
