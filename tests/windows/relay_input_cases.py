# The relays over a standby that falls into the pause of -wait, under Wine.
from wine_cases import WM_POWERBROADCAST, WineSession, case, expect


@case
def suspend_during_wait(build):
    """4 and 7 posted during the pause: after it Kanalwerk writes its start byte and stays, with
    no Ruhewacht; the next suspend hands off as ever."""
    with WineSession(build, "suspend_during_wait") as s:
        s.start("Kanalwerk.exe", "-wait", "-state:5")
        s.drive("find", "Kanalwerk", s.START_MS)  # the window exists, hidden, before the pause
        s.drive("post", "Kanalwerk", WM_POWERBROADCAST, 4)
        s.drive("post", "Kanalwerk", WM_POWERBROADCAST, 7)
        expect(s.port_log(), [], "nothing written before both were posted (still the pause)")
        s.until("the start-up's writes", lambda: len(s.port_log()) >= 3)
        s.round_trip()
        expect(s.port_log(), ["888,1", "888,5", "888,5"], "the start-up's writes, once")
        expect((s.procs("Kanalwerk.exe"), s.procs("Ruhewacht.exe")), (1, 0),
               "Kanalwerk and Ruhewacht after the pause")
        s.drive("send", "Kanalwerk", WM_POWERBROADCAST, 4)
        s.drive("find", "Ruhewacht")
        s.until("the end of Kanalwerk", lambda: s.procs("Kanalwerk.exe") == 0)
        expect(s.arguments("Ruhewacht.exe")[2:], ["-state:5", "-wait", "-state:5"],
               "the handoff after the pause")
