# The relays switched from a shell while Kanalwerk.exe runs, under Wine: the control switches of a
# second start go to the running window with WM_COPYDATA, -query prints its state, a bad switch
# and a start with nothing running have their exit codes, a message that does not come with
# the token the window handed out switches nothing, and another process on the desktop can
# neither forge what the second start hears nor cancel what it sends.
import contextlib
import subprocess
import tempfile

from wine_cases import WineSession, case, expect

PLACEHOLDER = "[Hier klicken um Namen zu ändern]"
HELLO, TOKEN, COMMANDS, ANSWER = 0x4B570001, 0x4B570002, 0x4B570003, 0x4B570004
# Nonces as a sender chooses them (32 hex digits); a token is the same shape.
NONCE_A, NONCE_B = "0123456789abcdef" * 2, "fedcba9876543210" * 2
WRONG = "5" * 32


BOM = b"\xef\xbb\xbf"


def shell(s, *args, exe="Kanalwerk.exe"):
    """The program as a script runs it, its output into files: exit code, standard output,
    standard error. A file the program begins starts with the UTF-8 mark."""
    with tempfile.TemporaryFile("w+b") as out, tempfile.TemporaryFile("w+b") as err:
        r = subprocess.run([*s.launcher, "wine", str(s.folder / exe), *args],
                           cwd=s.folder, env=s.env, stdin=subprocess.DEVNULL, stdout=out,
                           stderr=err, timeout=120)
        texts = []
        for f, what in ((out, "standard output"), (err, "standard error")):
            f.seek(0)
            raw = f.read()
            if raw and not raw.startswith(BOM):
                raise AssertionError(f"{what} without the UTF-8 mark: {raw!r}")
            texts.append(raw.removeprefix(BOM).decode("utf-8", "replace").replace("\r\n", "\n"))
        return (r.returncode, *texts)


def writes(s, since):
    return [int(w.split(",")[1]) for w in s.port_log()[since:]]


class Flood:
    rounds = 0
    results = ()  # per message: {result: how often}


@contextlib.contextmanager
def flood(s, name, to, sender, *messages):
    """Another process sending the messages round after round to the window TO while the block
    runs; afterwards how many rounds it had and what each message got back."""
    stop = s.case_dir / f"{name}.stop"
    out = s.case_dir / f"{name}.out"
    with open(out, "w") as f:
        p = subprocess.Popen(
            [*s.launcher, "wine", str(s.kwdrive), "flood", to, sender,
             "Z:" + str(stop).replace("/", "\\"), *map(str, messages)],
            env=s.env, stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.DEVNULL)
    got = Flood()
    try:
        s.until(f"the flood {name}", lambda: out.read_text().startswith("flooding"))
        yield got
    finally:
        stop.touch()
        p.wait(timeout=60)
    lines = out.read_text().replace("\r\n", "\n").splitlines()
    got.rounds = int(lines[1])
    got.results = [{r: int(n) for r, n in (kv.split(":") for kv in line.split())}
                   for line in lines[2:]]


def query_lines(byte):
    """What -query prints for the card's byte, the names untouched."""
    return [str(byte)] + [f"{k} {'on' if byte >> (k - 1) & 1 else 'off'} {PLACEHOLDER}"
                          for k in range(1, 9)]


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
        # 129 typed leaves the buttons off; the toggle flips the card's bit 8, which is on, and
        # -query tells the card's bits, not the buttons.
        rc, out, err = shell(s, "-toggle:8", "-query")
        expect((rc, out.splitlines(), err), (0, query_lines(1), ""),
               "-query after the switch before it")
        s.until("the toggle's write", lambda: len(s.port_log()) >= 2 + len(want))
        expect(writes(s, 1 + len(want)), [1], "the toggle is one write")
        rc, out, err = shell(s, "-query", "-toggle:2", "-query")
        expect((rc, out.splitlines(), err), (0, query_lines(1) + query_lines(3), ""),
               "each -query at its place: before the toggle and after it")
        s.until("the second toggle's write", lambda: len(s.port_log()) >= 3 + len(want))
        expect(writes(s, 2 + len(want)), [3], "the toggle between them is one write")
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
    """WM_COPYDATA without the token the window sent, with a token used up, with a greeting
    without a proper nonce, or naming a window of the receiving program itself as its sender, is
    refused (3) and switches nothing; the same messages with the token are taken (1). Tokens are
    kept per nonce: another greeting or a wrong message leaves a pending token usable; of more
    greetings than the window keeps, the oldest token goes."""
    with WineSession(build, "control_copydata_needs_the_token") as s:
        s.start()
        s.started()
        wrong_token = f"{NONCE_A}{{nl}}{WRONG}{{nl}}0-on:1"
        refused = [
            ("own", [COMMANDS, "0123{nl}0-on:1"]),
            ("own", [HELLO, NONCE_A, COMMANDS, wrong_token]),
            ("own", [HELLO, NONCE_A, COMMANDS, "{token}{nl}0-on:9"]),
            ("own", [HELLO, NONCE_A, COMMANDS, "{token}"]),  # no query flag
            ("own", [HELLO, ""]),
            ("own", [HELLO, NONCE_A[:-1]]),
            ("own", [HELLO, NONCE_A.upper()]),
            ("own", [HELLO, NONCE_A + "{nl}"]),
            ("Kanalwerk", [HELLO, NONCE_A]),
            ("class:KanalwerkTray", [HELLO, NONCE_A]),
        ]
        for sender, messages in refused:
            got = s.drive("copydata", "Kanalwerk", sender, *messages)
            expect(got.split()[-1] in ("2", "3"), True, f"{sender} {messages}: refused ({got})")
        expect(s.port_log(), ["888,0"], "nothing switched by them")
        got = s.drive("copydata", "Kanalwerk", "own", HELLO, NONCE_A, HELLO, NONCE_B,
                      COMMANDS, wrong_token, COMMANDS, "0-on:1",
                      COMMANDS, "{token1}{nl}0-on:2", COMMANDS, "{token1}{nl}0-on:3",
                      COMMANDS, "{token2}{nl}0-on:4")
        expect(got, "1 1 3 3 1 3 1",
               "two greetings, wrong commands, then each token: taken once, the used one refused")
        s.until("the write of 10", lambda: len(s.port_log()) >= 3)
        expect(s.port_log(), ["888,0", "888,2", "888,10"], "the two switches taken")
        nonces = [f"{n:032x}" for n in range(1, 10)]
        got = s.drive("copydata", "Kanalwerk", "own", *sum(([HELLO, n] for n in nonces), []),
                      COMMANDS, "{token1}{nl}0-off:2", COMMANDS, "{token2}{nl}0-off:4")
        expect(got, " ".join(["1"] * 9 + ["3", "1"]), "nine greetings: the first token gone")
        s.until("the write of 2", lambda: len(s.port_log()) >= 4)
        expect(s.port_log(), ["888,0", "888,2", "888,10", "888,2"], "only the kept token's switch")


@case
def control_query_not_forged(build):
    """Another process finds the message-only window of each -query and keeps sending it a
    forged token and a forged answer, in the running window's name: every -query prints the
    true state and ends with 0."""
    with WineSession(build, "control_query_not_forged") as s:
        s.start()
        s.started()
        rc, out, err = shell(s, "-on:2,5")
        expect((rc, out, err), (0, "", ""), "-on:2,5")
        s.until("the write of 18", lambda: s.port_log()[-1:] == ["888,18"])
        lines = ["18"] + [
            f"{k} {'on' if k in (2, 5) else 'off'} {PLACEHOLDER}" for k in range(1, 9)]
        forged = "255\n" + "".join(f"{k} on gefälscht\n" for k in range(1, 9))
        with flood(s, "forger", "message:KanalwerkControl", "Kanalwerk", TOKEN, WRONG,
                   ANSWER, forged, ANSWER, NONCE_A + "\n" + forged) as forger:
            for n in range(10):
                rc, out, err = shell(s, "-query")
                expect((rc, out.splitlines(), err), (0, lines, ""), f"-query {n}")
        # Delivered and turned down: the forger met the window while it was there.
        expect(all(set(r) <= {"0", "-"} for r in forger.results), True,
               f"the forged messages turned down ({forger.results})")
        expect(forger.results[0].get("0", 0) > 0, True, f"the forger reached ({forger.results})")
        expect(s.port_log()[-1:], ["888,18"], "nothing switched")


@case
def control_flood_does_not_cancel(build):
    """While other processes flood the running window with greetings and wrong commands, some
    naming the window of the second start as their sender, each -on of a script still lands
    (exit 0, its write on the card) and nothing of the flood switches anything."""
    with WineSession(build, "control_flood_does_not_cancel") as s:
        s.start()
        s.started()
        wrong = [COMMANDS, f"{NONCE_A}\n{WRONG}\n0-on:8", COMMANDS, "0-alloff",
                 COMMANDS, f"{WRONG}\n{WRONG}\n0-on:8"]
        with flood(s, "greeter", "Kanalwerk", "own", HELLO, NONCE_A, *wrong) as greeter, \
                flood(s, "claimer", "Kanalwerk", "message:KanalwerkControl", HELLO, NONCE_B,
                      *wrong) as claimer:
            for k in range(1, 6):
                rc, out, err = shell(s, f"-on:{k}")
                expect((rc, out, err), (0, "", ""), f"-on:{k} during the flood")
        s.until("the five writes", lambda: len(s.port_log()) >= 6)
        # The floods have ended, each message of theirs answered: what they switched is written.
        s.round_trip()
        expect(writes(s, 1), [1, 3, 7, 15, 31], "the scripts' switches, and nothing else")
        for who in (greeter, claimer):
            expect(who.rounds > 0 and all(set(r) == {"3"} for r in who.results[1:]), True,
                   f"the wrong commands refused ({who.rounds} rounds, {who.results})")
        expect(greeter.results[0], {"1": greeter.rounds}, "the greeter's greetings taken")
