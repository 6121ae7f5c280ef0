# The port rule under Wine: a stored address that is no parallel port reaches the driver with
# nothing, and the user learns why; a parallel port's address still does. Wine lists no
# parallel-port devices, so only the classic bases count here.
from wine_cases import case, expect
from wine_session import WineSession

EDIT_PORT, EDIT_OUTPUT = 8, 9  # the port and output fields among the Edit controls


@case
def reset_port_never_written(build):
    """Port=CF9 with Default=6 (a hard reset on the chipset) writes nothing there, nor at 10CF9,
    which would wrap to CF9; changed to 378 the card gets the byte."""
    with WineSession(build, "reset_port_never_written") as s:
        s.write_settings("[General]\nPort=CF9\nDefault=6\n")
        s.start()
        s.drive("find", "Kanalwerk", s.START_MS)
        s.until("the report", lambda: "Kanalwerk: Port 0CF9 ist kein Parallelport" in s.stderr())
        expect(s.drive("text", "Kanalwerk", "Edit", EDIT_OUTPUT), "6", "output field")
        s.drive("settext", "Kanalwerk", "Edit", EDIT_PORT, "10CF9")
        s.drive("click", "Kanalwerk", "1")
        s.until("the report on 10CF9", lambda: "Kanalwerk: Port 10CF9 " in s.stderr())
        s.drive("settext", "Kanalwerk", "Edit", EDIT_PORT, "CF9")
        s.drive("click", "Kanalwerk", "1")
        s.drive("settext", "Kanalwerk", "Edit", EDIT_PORT, "378")
        s.drive("click", "Kanalwerk", "1")
        s.until("the write to 378", lambda: s.port_log())
        expect(s.port_log(), ["888,7"], "the driver's calls")
        err = s.stderr()
        expect(err.count("Kanalwerk: Port 0CF9 "), 1, "reports of 0CF9 (once per address)")
        expect(err.count("Kanalwerk: Port 10CF9 "), 1, "reports of 10CF9")
        expect("/proc/ioports" in err and "Geräte-Manager" in err, True,
               "the report says where to look up the card's address")
