# Pulses in the Windows Kanalwerk: a channel with a time in [Pulse] goes off again by the
# program's own timer after a click, one write, the button released with it; the end of the
# session switches a pending channel off and leaves [Pulse] as the user wrote it.
import time

from wine_cases import case, expect
from wine_session import WineSession

PULSE = "[Pulse]\n; Türöffner\nChn_2=400\nChn_3=60000\n"


@case
def pulse_stored_time(build):
    """A click on "3" (400 ms): on, then off no sooner than 400 ms later; "4" (a minute) and the
    end of the session: off with one write before the end."""
    with WineSession(build, "pulse_stored_time") as s:
        s.write_settings(PULSE)
        s.start()
        s.started()
        t0 = time.monotonic()
        s.drive("click", "Kanalwerk", "3")
        # Counted, not timed: a busy machine makes the timer late, never early.
        s.until("the pulse's end", lambda: len(s.port_log()) >= 3)
        took = time.monotonic() - t0
        expect(s.port_log(), ["888,0", "888,4", "888,0"], "on, then off by the program")
        expect(took >= 0.4, True, f"off after {took:.3f} s, not before 400 ms")
        expect(s.drive("check", "Kanalwerk", "3"), "0", "button 3 released")

        s.drive("click", "Kanalwerk", "4")
        s.until("the write of 8", lambda: len(s.port_log()) >= 4)
        s.drive("send", "Kanalwerk", 0x16, 1)  # WM_ENDSESSION
        s.until("the end", lambda: s.procs("Kanalwerk.exe") == 0)
        expect(s.port_log()[3:], ["888,8", "888,0"], "channel 4 off before the end")
        saved = s.settings().decode("cp1252")
        expect(saved.startswith(PULSE.replace("\n", "\r\n") + "["), True,
               f"[Pulse] kept as written: {saved[:80]!r}")
