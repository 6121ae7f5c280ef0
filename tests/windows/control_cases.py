# The relays switched from a shell while Kanalwerk.exe runs, under Wine: the control switches of a
# second start go to the running window with WM_COPYDATA, -query prints its state, a bad switch
# and a start with nothing running have their exit codes, and a message that does not come with
# the token the window handed out switches nothing.
import subprocess
import tempfile

from wine_cases import WineSession, case, expect

PLACEHOLDER = "[Hier klicken um Namen zu ändern]"
HELLO, COMMANDS = 0x4B570001, 0x4B570003


def shell(s, *args):
    """Kanalwerk.exe as a script runs it: exit code, standard output, standard error."""
    with tempfile.TemporaryFile("w+b") as out, tempfile.TemporaryFile("w+b") as err:
        r = subprocess.run([*s.launcher, "wine", str(s.folder / "Kanalwerk.exe"), *args],
                           cwd=s.folder, env=s.env, stdin=subprocess.DEVNULL, stdout=out,
                           stderr=err, timeout=120)
        out.seek(0)
        err.seek(0)
        return (r.returncode, out.read().decode("utf-8", "replace").replace("\r\n", "\n"),
                err.read().decode("utf-8", "replace").replace("\r\n", "\n"))


def writes(s, since):
    return [int(w.split(",")[1]) for w in s.port_log()[since:]]


@case
def control_switches_to_running(build):
    """Each switch one click of its own, in the order given; nothing printed, exit 0; -query
    gives the card's byte and the channels; one Kanalwerk stays."""
    with WineSession(build, "control_switches_to_running") as s:
        s.start()
        s.started()
        rc, out, err = shell(s, "-on:1,3", "-toggle:2", "-off:1", "-allon", "-alloff",
                             "-output:&H81")
        expect((rc, out, err), (0, "", ""), "the hand-over's exit code and output")
        want = [1, 5, 7, 6, 7, 15, 31, 63, 127, 255, 254, 252, 248, 240, 224, 192, 128, 0, 129]
        s.until("the switches' writes", lambda: len(s.port_log()) >= 1 + len(want))
        expect(writes(s, 1), want, "the running window's writes, switch by switch")
        rc, out, err = shell(s, "-toggle:8", "-query")
        lines = [str(129 | 128)] + [
            f"{k} {'on' if k == 8 else 'off'} {PLACEHOLDER}" for k in range(1, 9)]
        expect((rc, out.splitlines(), err), (0, lines, ""), "-query after the switch before it")
        expect(s.procs("Kanalwerk.exe"), 1, "instances")
        expect(s.settings(), None, "nothing saved by a hand-over")


@case
def control_bad_switch_and_none_running(build):
    """A bad switch: one line, exit 2, nothing handed over, with a program running or not. With
    none running -query ends with 3; other switches start the program, which then acts."""
    with WineSession(build, "control_bad_switch_and_none_running") as s:
        rc, out, err = shell(s, "-query")
        expect((rc, out, len(err.splitlines())), (3, "", 1), "-query with nothing running")
        rc, out, err = shell(s, "-on:9")
        expect((rc, out, len(err.splitlines()), "„-on:9“" in err), (2, "", 1, True),
               "a bad switch with nothing running")
        expect(s.procs("Kanalwerk.exe"), 0, "nothing started")
        s.start("Kanalwerk.exe", "-on:3", "-state:1")
        s.started(port_writes=3)
        expect(s.port_log(), ["888,1", "888,1", "888,5"], "the start-up's writes, then -on:3")
        for args in (["-on:2", "-off:1,9"], ["-toggle:x"], ["-output:"], ["-output:256"]):
            rc, out, err = shell(s, *args)
            expect((rc, out, len(err.splitlines())), (2, "", 1), f"{args}: exit 2, one line")
        expect(s.port_log(), ["888,1", "888,1", "888,5"], "nothing handed over")


@case
def control_copydata_needs_the_token(build):
    """WM_COPYDATA without the token the window sent, with a token used up, or naming a window of
    the receiving program itself as its sender, is refused (3) and switches nothing; the same
    messages with the token are taken (1)."""
    with WineSession(build, "control_copydata_needs_the_token") as s:
        s.start()
        s.started()
        refused = [
            ("own", [COMMANDS, "0123{nl}0-on:1"]),
            ("own", [HELLO, "", COMMANDS, "0123456789abcdef0123456789abcdef{nl}0-on:1"]),
            ("own", [HELLO, "", COMMANDS, "{token}{nl}0-on:9"]),
            ("Kanalwerk", [HELLO, ""]),
            ("class:KanalwerkTray", [HELLO, ""]),
        ]
        for sender, messages in refused:
            got = s.drive("copydata", "Kanalwerk", sender, *messages)
            expect(got.split()[-1] in ("2", "3"), True, f"{sender} {messages}: refused ({got})")
        expect(s.port_log(), ["888,0"], "nothing switched by them")
        got = s.drive("copydata", "Kanalwerk", "own", HELLO, "", COMMANDS, "{token}{nl}0-on:2",
                      COMMANDS, "{token}{nl}0-on:3")
        expect(got, "1 1 3", "with the token: taken once, the used token refused")
        s.until("the write of 2", lambda: len(s.port_log()) >= 2)
        expect(s.port_log(), ["888,0", "888,2"], "one switch taken")
