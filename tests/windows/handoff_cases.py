# The standby handoff under Wine: a resume right after the suspend notice, and companions that
# never come to listen.
import shutil

from wine_cases import case, expect
from wine_session import WM_POWERBROADCAST, WineSession


def startup_writes(byte):
    """What a start with -state:BYTE writes: channel by channel, then the final write."""
    writes, value = [], 0
    for i in range(8):
        if byte & (1 << i):
            value |= 1 << i
            writes.append(value)
    return [f"888,{v}" for v in writes + [byte]]


@case
def quick_resume(build):
    """A suspend that returns at once: the resume 0, 20 or 80 ms after the notice, before the
    companion's window can exist, and 150 ms after, about when it comes up. Whichever program
    hears it, the card gets its byte back once, and in the end one Kanalwerk runs and no
    Ruhewacht is left waiting."""
    with WineSession(build, "quick_resume") as s:
        s.start()
        s.started()
        s.drive("click", "Kanalwerk", "1")
        s.drive("click", "Kanalwerk", "3")
        s.until("the write of 5", lambda: s.port_log()[-1:] == ["888,5"])
        # Kanalwerk staying writes the byte once more; a restart writes the start-up's writes.
        outcomes = {("888,5",): "Kanalwerk stayed", tuple(startup_writes(5)): "restarted"}
        for ms in (0, 20, 80, 150):
            mark = len(s.port_log())
            reached = s.drive("quickresume", "class:Kanalwerk", ms)

            def settled():
                # No companion left means none can start anything any more; a Kanalwerk that
                # one started before it ended is counted until it has ended as the second.
                return (s.procs("Ruhewacht.exe") == 0 and s.procs("Kanalwerk.exe") == 1
                        and tuple(s.port_log()[mark:]) in outcomes)

            try:
                s.until(f"the relays back after {ms} ms", settled, timeout=30)
            except AssertionError:
                raise AssertionError(
                    f"resume after {ms} ms (reached: {reached}): Kanalwerk "
                    f"{s.procs('Kanalwerk.exe')}, Ruhewacht {s.procs('Ruhewacht.exe')}, "
                    f"writes {s.port_log()[mark:]}") from None
            print(f"{ms} ms: resume reached {reached}; {outcomes[tuple(s.port_log()[mark:])]}")
            s.drive("find", "class:Kanalwerk", s.START_MS)
            expect(s.drive("text", "class:Kanalwerk", "Edit", 9), "5", "the output field")
            expect((s.procs("Kanalwerk.exe"), s.procs("Ruhewacht.exe")), (1, 0),
                   f"programs after {ms} ms")
        if "Ruhewacht meldete sich nicht" in s.stderr():
            raise AssertionError("the wait ran out: " + s.stderr())


@case
def companion_never_listens(build):
    """A companion that never listens (no window, no messages read) keeps Kanalwerk in charge:
    past the bound it says so, one that ends before says that; the companion is gone either way,
    the relays stay as they are until the resume writes the byte once more, and a click still
    switches."""
    for stand_in, said in (("deaf", "Ruhewacht meldete sich nicht innerhalb von 2 Sekunden"),
                           ("crashing", "Ruhewacht endete vor dem Ruhezustand")):
        with WineSession(build, f"companion_{stand_in}") as s:
            shutil.copy(s.build / f"tests/windows/companion_{stand_in}.exe",
                        s.folder / "Ruhewacht.exe")
            s.start()
            s.started()
            s.drive("click", "Kanalwerk", "4")
            s.until("the write of 8", lambda: s.port_log()[-1:] == ["888,8"])
            s.drive("send", "Kanalwerk", WM_POWERBROADCAST, 4)
            s.until(f"{stand_in}: the report", lambda: said in s.stderr())
            s.until(f"{stand_in}: the companion ended", lambda: s.procs("Ruhewacht.exe") == 0)
            expect(s.procs("Kanalwerk.exe"), 1, f"{stand_in}: Kanalwerk stays")
            expect(s.port_log(), ["888,0", "888,8"], f"{stand_in}: the relays as they are")
            expect(s.settings(), None, f"{stand_in}: no shutdown ran")
            # The machine may have slept meanwhile: the resume gives the card its byte, once.
            for _ in range(2):
                s.drive("send", "Kanalwerk", WM_POWERBROADCAST, 7)
            s.drive("click", "Kanalwerk", "4")
            s.until(f"{stand_in}: the click", lambda: s.port_log()[-1:] == ["888,0"])
            expect(s.port_log(), ["888,0", "888,8", "888,8", "888,0"],
                   f"{stand_in}: the resume's write, then the click's")
            expect(s.stderr().count(said), 1, f"{stand_in}: reports")
