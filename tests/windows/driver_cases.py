# Which port driver's library the program takes, and from where: the program's folder or the
# system folder, never the folder it was started in; the InpOut library of its word size before
# dlportio.dll; a library that cannot drive the card is passed over with its reason.
import shutil
from pathlib import Path

from wine_cases import case, expect
from wine_session import WineSession, prefix_of, program_bits

EDIT_PORT = 8  # the port field among the Edit controls


class Drivers:
    """The stand-in libraries of this build, by flavour."""

    def __init__(self, build):
        self.bits = program_bits(build)
        self.inpout = "inpoutx64.dll" if self.bits == 64 else "inpout32.dll"
        # The library of the other build, which the InpOut interface's zip holds beside it.
        self.other_inpout = "inpout32.dll" if self.bits == 64 else "inpoutx64.dll"
        self.other_bits = 32 if self.bits == 64 else 64
        built = Path(build).resolve() / "tests/windows"
        self.files = {
            "dlportio": built / "dlportio_stand_in/dlportio.dll",
            "without_function": built / "dlportio_without_function/dlportio.dll",
            "inpout": built / f"inpout_stand_in/{self.inpout}",
            "inpout_closed": built / f"inpout_closed/{self.inpout}",
            "other_inpout": built / f"inpout_stand_in/{self.inpout}",
        }
        self.none_found = (f"Kein Porttreiber gefunden ({self.inpout} oder dlportio.dll im "
                           "Programmordner oder im Systemordner)")
        self.closed = (f"{self.inpout}: ihr Treiber ist nicht geöffnet (IsInpOutDriverOpen "
                       "meldet 0, einrichten kann ihn nur ein Administrator)")

    def name(self, flavour):
        return self.other_inpout if flavour == "other_inpout" else self.files[flavour].name

    def put(self, flavour, folder):
        shutil.copy(self.files[flavour], folder / self.name(flavour))


def log(folder, library):
    """The calls a stand-in library in `folder` recorded, in its own log beside it."""
    f = folder / (Path(library).stem + ".log")
    return f.read_text().split() if f.exists() else []


def win(path):
    return "Z:" + str(path).replace("/", "\\")


def port_lines(s):
    return [line for line in s.stderr().splitlines() if line.startswith("port: ")]


def report_of(reason):
    return f"Kanalwerk: {reason}; die Relais werden nicht geschaltet"


def on_simulated_card(s):
    s.drive("find", "Kanalwerk", s.START_MS)
    s.until("the card line", lambda: "card 0378 <- 0 [........]" in s.stderr())
    s.drive("click", "Kanalwerk", "3")
    s.until("the card line of 4", lambda: "card 0378 <- 4 [..#.....]" in s.stderr())


@case
def driver_from_safe_places(build):
    """Started from a Downloads folder that holds driver libraries, the program takes none of
    them; with a library beside it, or in the system folder, that one drives the card, its full
    path named."""
    d = Drivers(build)
    # Only the working folder holds drivers: the simulated card, and nothing written there.
    with WineSession(build, "driver_downloads_only", driver=None) as s:
        downloads = s.case_dir / "Downloads"
        downloads.mkdir()
        for flavour in ("dlportio", "inpout"):
            d.put(flavour, downloads)
        s.start(cwd=downloads)
        s.drive("find", "Kanalwerk", s.START_MS)
        s.until("the port line", lambda: port_lines(s))
        expect(port_lines(s), [f"port: simulated card ({d.none_found})"], "the port line")
        on_simulated_card(s)
        expect(sorted(p.name for p in downloads.iterdir()), sorted(["dlportio.dll", d.inpout]),
               "the Downloads folder (no log of a driver taken from there)")
        expect(s.stderr().count(report_of(d.none_found)), 1, "the report")
    # The program's own dlportio.dll, though InpOut, which comes first, lies in the working folder.
    with WineSession(build, "driver_beside_program", driver=None) as s:
        downloads = s.case_dir / "Downloads"
        downloads.mkdir()
        d.put("inpout", downloads)
        d.put("dlportio", s.folder)
        s.start(cwd=downloads)
        s.drive("find", "Kanalwerk", s.START_MS)
        s.until("the port line", lambda: port_lines(s))
        expect(port_lines(s), [f"port: {win(s.folder)}\\dlportio.dll"], "the port line")
        s.until("the start-up write", lambda: log(s.folder, "dlportio.dll"))
        s.drive("click", "Kanalwerk", "3")
        s.until("the write of 4", lambda: len(log(s.folder, "dlportio.dll")) >= 2)
        expect(log(s.folder, "dlportio.dll"), ["888,0", "888,4"], "the program folder's driver")
        expect(log(downloads, d.inpout), [], "the working folder's driver")
    # In the system folder (the 32-bit one for the 32-bit build), as a driver's installer puts it.
    windows = prefix_of(build) / "drive_c/windows"
    system = windows / ("syswow64" if d.bits == 32 and (windows / "syswow64").is_dir()
                        else "system32")
    try:
        d.put("inpout", system)
        with WineSession(build, "driver_in_system_folder", driver=None) as s:
            s.start()
            s.started(port_writes=0)
            s.until("the start-up write", lambda: log(system, d.inpout))
            s.drive("click", "Kanalwerk", "8")
            s.until("the write of 128", lambda: len(log(system, d.inpout)) >= 2)
            expect(log(system, d.inpout), ["888,0", "888,128"], "the system folder's driver")
            # Named as the program sees it: a 32-bit program's system32 is syswow64.
            expect([line.lower() for line in port_lines(s)],
                   [f"port: c:\\windows\\system32\\{d.inpout}"], "the port line")
    finally:
        # The prefix is shared by the cases that follow.
        for f in (system / d.inpout, system / (Path(d.inpout).stem + ".log")):
            f.unlink(missing_ok=True)


@case
def driver_order(build):
    """InpOut first, then dlportio.dll: the first that can drive the card takes every write, at
    the port and with the byte the relay bank computed, under the port rule; a library that
    cannot is passed over, with its reason on the port line, or in the one report when none can."""
    d = Drivers(build)
    closed = (d.closed, d.inpout)
    rows = [
        # (libraries in the program folder, the one taken, why those found were not: each reason
        # with the library it was loaded from, if it was)
        (("inpout",), d.inpout, []),
        (("inpout", "dlportio"), d.inpout, []),
        (("inpout_closed", "dlportio"), "dlportio.dll", [closed]),
        (("inpout_closed",), None, [closed]),
        (("inpout_closed", "without_function"), None,
         [closed, ("DlPortWritePortUchar fehlt in dlportio.dll", "dlportio.dll")]),
        (("other_inpout",), None, [(f"{d.other_inpout} gehört zu Kanalwerk für {d.other_bits} "
                                    f"Bit, dieses braucht {d.inpout}", None)]),
    ]
    for present, taken, why in rows:
        with WineSession(build, "driver_order_" + "_".join(present), driver=None) as s:
            names = [d.name(flavour) for flavour in present]
            for flavour in present:
                d.put(flavour, s.folder)
            noted = "; ".join(text + (f" [{win(s.folder)}\\{at}]" if at else "")
                              for text, at in why)
            s.start()
            # The way is chosen at the start-up's write, and said at once: judged first, so
            # that a wrong choice is named rather than waited for.
            s.drive("find", "Kanalwerk", s.START_MS)
            s.until("the port line", lambda: port_lines(s))
            if taken is None:
                expect(port_lines(s), [f"port: simulated card ({noted})"],
                       f"{present}: the port line")
                on_simulated_card(s)
                reason = "; ".join(text for text, _ in why)
                expect(s.stderr().count(report_of(reason)), 1, f"{present}: the report")
                expect([log(s.folder, n) for n in names], [[] for _ in names],
                       f"{present}: calls of the libraries")
                continue
            note = f" (not used: {noted})" if why else ""
            expect(port_lines(s), [f"port: {win(s.folder)}\\{taken}{note}"],
                   f"{present}: the port line")
            s.until("the start-up write", lambda: log(s.folder, taken))
            s.drive("click", "Kanalwerk", "3")
            s.until("the write of 4", lambda: len(log(s.folder, taken)) >= 2)
            # The port rule holds for every library: a reset port gets nothing, 278 does.
            s.drive("settext", "Kanalwerk", "Edit", EDIT_PORT, "CF9")
            s.drive("click", "Kanalwerk", "1")
            s.until("the report of CF9", lambda: "Kanalwerk: Port 0CF9 " in s.stderr())
            s.drive("settext", "Kanalwerk", "Edit", EDIT_PORT, "278")
            s.drive("click", "Kanalwerk", "1")
            s.until("the write to 278", lambda: len(log(s.folder, taken)) >= 3)
            expect({n: log(s.folder, n) for n in names},
                   {n: ["888,0", "888,4", "632,4"] if n == taken else [] for n in names},
                   f"{present}: calls of the libraries")
            expect(len(port_lines(s)), 1, f"{present}: port lines (the way is chosen once)")
            expect("die Relais werden nicht geschaltet" in s.stderr(), False,
                   f"{present}: a report of the simulated card")
