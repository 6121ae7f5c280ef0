# The standby handoff under Wine when the resume follows the suspend notice at once.
from wine_cases import case, expect
from wine_session import WineSession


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
