#!/usr/bin/python3
# The Windows programs under Wine, case by case: wine_cases.py BUILD_DIR CASE. Each case starts
# the real .exe files in a program folder of its own, plays the user and the system through the
# driver program, and judges by the stand-in driver's log, the settings file, the windows and the
# processes.
import importlib
import os
import pwd
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of a run lands in the source tree
from check_resources import shipping_problems  # noqa: E402
from wine_session import (TRAY_CALLBACK, WM_CLOSE, WM_POWERBROADCAST, WineSession,  # noqa: E402
                          hold_prefix, prefix_of, program_bits)

WM_LBUTTONDBLCLK = 0x203
WM_RBUTTONDOWN = 0x204
CASES = {}


def case(fn):
    CASES[fn.__name__] = fn
    return fn


def expect(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}: expected {expected!r}, got {actual!r}")


def open_tray_menu(s):
    s.drive("post", "class:KanalwerkTray", TRAY_CALLBACK, 1, WM_RBUTTONDOWN)
    return s.drive("menu")


KANAL_2, OEFFNEN, ENDE = 1, 8, 9  # among the items the keys stop at: separators are passed


def choose(s, item):
    """Picks a menu item with the keys, as a user without a mouse would."""
    s.drive("menukeys", *(["down"] * (item + 1)), "return")
    s.drive("gone", "class:#32768")


def visible(s, caption="Kanalwerk"):
    return s.drive("visible", caption)


@case
def click_writes_port(build):
    """First start without settings: one write of 0 to 888; a click on "3" writes 4."""
    with WineSession(build, "click_writes_port") as s:
        s.start()
        s.started()
        expect(s.port_log(), ["888,0"], "start-up writes")
        expect(visible(s), "hidden", "window after start-up (in the tray)")
        # Off the task bar by its hidden owner, with the normal fixed frame: title, system
        # menu, minimise and close; neither maximise nor a sizing border.
        owner, style, exstyle = s.drive("frame", "Kanalwerk").split()
        style, exstyle = int(style, 16), int(exstyle, 16)
        WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX = 0xC00000, 0x80000, 0x20000
        WS_MAXIMIZEBOX, WS_THICKFRAME, WS_EX_APPWINDOW, WS_EX_TOOLWINDOW = 0x10000, 0x40000, \
            0x40000, 0x80
        expect((owner, style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
                style & (WS_MAXIMIZEBOX | WS_THICKFRAME),
                exstyle & (WS_EX_APPWINDOW | WS_EX_TOOLWINDOW)),
               ("KanalwerkTray", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0), "the frame")
        s.drive("click", "Kanalwerk", "3")
        s.until("the write of 4", lambda: len(s.port_log()) >= 2)
        expect(s.port_log(), ["888,0", "888,4"], "writes after the click")
        expect(s.drive("check", "Kanalwerk", "3"), "1", "button 3 pressed")
        expect(s.drive("text", "Kanalwerk", "Edit", 9), "4", "output field")
        s.drive("click", "Kanalwerk", "3")
        s.until("the write of 0", lambda: len(s.port_log()) >= 3)
        expect(s.port_log()[2], "888,0", "second click")
        expect(s.drive("check", "Kanalwerk", "3"), "0", "button 3 released")
        # Typed into the output field, each change goes to the port as it stands; the buttons
        # stay as they are, and the next click works on the typed number.
        for text in ("1", "12", "5"):
            s.drive("settext", "Kanalwerk", "Edit", 9, text)
        s.drive("click", "Kanalwerk", "2")
        s.until("the write of 7", lambda: len(s.port_log()) >= 7)
        expect(s.port_log()[3:], ["888,1", "888,12", "888,5", "888,7"], "typed output, then 2")
        expect([s.drive("check", "Kanalwerk", b) for b in "123"], ["0", "1", "0"], "buttons")


@case
def tray_menu(build):
    """Right press on the icon opens the menu with check marks; its items switch, open, end."""
    with WineSession(build, "tray_menu") as s:
        s.start()
        s.started()
        # A single left click and a plain move do nothing; only the right press opens the menu.
        for m in (0x200, 0x201, 0x202, 0x205):
            s.drive("post", "class:KanalwerkTray", TRAY_CALLBACK, 1, m)
        if s.wine(str(s.kwdrive), "menu", "500").returncode == 0:
            raise AssertionError("a menu opened without the right button")
        expect(visible(s), "hidden", "window after single clicks")
        open_tray_menu(s)
        choose(s, KANAL_2)
        s.until("the write of 2", lambda: len(s.port_log()) >= 2)
        expect(s.port_log(), ["888,0", "888,2"], "writes after choosing Kanal 2")
        expect(s.drive("check", "Kanalwerk", "2"), "1", "button 2 after the menu")
        open_tray_menu(s)
        choose(s, KANAL_2)
        s.until("the write of 0", lambda: len(s.port_log()) >= 3)
        expect(s.drive("check", "Kanalwerk", "2"), "0", "button 2 after the second choice")
        open_tray_menu(s)
        choose(s, OEFFNEN)
        s.until("the window", lambda: visible(s) == "visible")
        # Minimising hides it; the double click on the icon brings it back in normal state.
        s.drive("send", "Kanalwerk", 0x112, 0xF020)  # WM_SYSCOMMAND, SC_MINIMIZE
        # Hidden, its state left to the next showing, which restores it.
        s.until("the hidden window", lambda: visible(s).startswith("hidden"))
        s.drive("post", "class:KanalwerkTray", TRAY_CALLBACK, 1, WM_LBUTTONDBLCLK)
        s.until("the window again", lambda: visible(s) == "visible")
        open_tray_menu(s)
        choose(s, ENDE)
        s.drive("gone", "Kanalwerk")
        s.until("the end of the process", lambda: s.procs("Kanalwerk.exe") == 0)
        settings = s.settings().decode("cp1252")
        for line in ("[Captions]", "Chn_7=[Hier klicken um Namen zu ändern]", "[General]",
                     "Port=378", "[Blinker_1]", "Speed=1000"):
            if line not in settings.splitlines():
                raise AssertionError(f"settings lack {line!r}:\n{settings}")
        expect(s.port_log(), ["888,0", "888,2", "888,0"], "no write at the end")


@case
def standby_cycle(build):
    """Suspend hands the byte to Ruhewacht and ends Kanalwerk; resume brings it back."""
    with WineSession(build, "standby_cycle", folder_name="Relais Steuerung Ä") as s:
        s.start("Kanalwerk.exe", "NOHIDE")
        s.started()
        s.drive("click", "Kanalwerk", "1")
        s.drive("click", "Kanalwerk", "3")
        s.until("the write of 5", lambda: s.port_log()[-1:] == ["888,5"])
        # Resume values and the rest reach a running program and change nothing.
        for w in (6, 7, 8, 10, 18, 0):
            s.drive("send", "Kanalwerk", WM_POWERBROADCAST, w)
        expect(s.procs("Kanalwerk.exe"), 1, "Kanalwerk after resume values")
        s.drive("send", "Kanalwerk", WM_POWERBROADCAST, 4)
        s.drive("gone", "Kanalwerk")
        s.until("the end of Kanalwerk", lambda: s.procs("Kanalwerk.exe") == 0)
        s.drive("find", "Ruhewacht")
        expect(s.procs("Ruhewacht.exe"), 1, "Ruhewacht running")
        expect(visible(s, "Ruhewacht"), "hidden", "Ruhewacht's window")
        # The handoff line, as the companion's C runtime splits it: both paths whole.
        folder = "Z:" + str(s.folder).replace("/", "\\")
        expect(s.arguments("Ruhewacht.exe"),
               [f"{folder}\\Ruhewacht.exe", f"{folder}\\Kanalwerk.exe", "-state:5", "NOHIDE"],
               "Ruhewacht's arguments")
        settings = s.settings().decode("cp1252")
        if "Port=378" not in settings.splitlines() or "[Icons]" not in settings.splitlines():
            raise AssertionError(f"the shutdown's writes are missing:\n{settings}")
        writes = len(s.port_log())
        # Neither suspend values nor the automatic resume wake the companion.
        for w in (4, 5, 18, 10):
            s.drive("send", "Ruhewacht", WM_POWERBROADCAST, w)
        s.round_trip("Ruhewacht")
        expect((s.procs("Ruhewacht.exe"), s.procs("Kanalwerk.exe")), (1, 0), "after 4, 5, 18, 10")
        s.drive("post", "Ruhewacht", WM_POWERBROADCAST, 7)
        s.drive("gone", "Ruhewacht")
        s.started(port_writes=writes + 3)
        expect(s.procs("Ruhewacht.exe"), 0, "Ruhewacht after the resume")
        # Start state 5: channel 1 (1), channel 3 (5), then the final write.
        expect(s.port_log()[writes:], ["888,1", "888,5", "888,5"], "writes of the restart")
        expect([s.drive("check", "Kanalwerk", b) for b in "123"], ["1", "0", "1"], "buttons")
        expect(s.arguments("Kanalwerk.exe"), [f"{folder}\\Kanalwerk.exe", "-state:5", "NOHIDE"],
               "the restarted program's arguments")
        expect(visible(s), "visible", "NOHIDE travelled along")


@case
def resume_burst(build):
    """Resume values 6, 7 and 8 queued at once: Kanalwerk comes back once, with the byte it had."""
    with WineSession(build, "resume_burst") as s:
        s.start()
        s.started()
        s.drive("click", "Kanalwerk", "2")
        s.drive("click", "Kanalwerk", "4")
        s.until("the write of 10", lambda: s.port_log()[-1:] == ["888,10"])
        s.drive("send", "Kanalwerk", WM_POWERBROADCAST, 4)
        s.drive("find", "Ruhewacht")
        s.until("the end of Kanalwerk", lambda: s.procs("Kanalwerk.exe") == 0)
        writes = len(s.port_log())
        # Posted in one go, so all three wait in the queue before the companion handles the first.
        s.drive("postall", "Ruhewacht", WM_POWERBROADCAST, 6, 7, 8)
        s.drive("gone", "Ruhewacht")
        s.started(port_writes=writes + 3)
        # Any second start would be Ruhewacht's, made before it ends.
        s.until("the end of Ruhewacht", lambda: s.procs("Ruhewacht.exe") == 0)
        s.round_trip()
        expect((s.procs("Kanalwerk.exe"), s.procs("Ruhewacht.exe")), (1, 0), "programs after")
        expect(s.port_log()[writes:], ["888,2", "888,10", "888,10"], "writes of the one restart")


@case
def wide_wparam(build):
    """On 64-bit Windows a wParam beyond 32 bits matches no power value."""
    with WineSession(build, "wide_wparam") as s:
        s.start()
        s.started()
        s.drive("send", "Kanalwerk", WM_POWERBROADCAST, 0x100000004)
        s.round_trip()
        expect((s.procs("Kanalwerk.exe"), s.procs("Ruhewacht.exe")), (1, 0), "after 0x100000004")
        s.drive("send", "Kanalwerk", WM_POWERBROADCAST, 4)
        s.drive("find", "Ruhewacht")
        s.until("the end of Kanalwerk", lambda: s.procs("Kanalwerk.exe") == 0)
        s.drive("send", "Ruhewacht", WM_POWERBROADCAST, 0x100000007)
        s.round_trip("Ruhewacht")
        expect((s.procs("Ruhewacht.exe"), s.procs("Kanalwerk.exe")), (1, 0), "after 0x100000007")


@case
def taskbar_created(build):
    """A shell restart: the icon comes back (removed first, so the add succeeds), the window
    goes back to the tray."""
    with WineSession(build, "taskbar_created") as s:
        s.start()
        s.started()
        s.drive("post", "class:KanalwerkTray", TRAY_CALLBACK, 1, WM_LBUTTONDBLCLK)
        s.until("the window", lambda: visible(s) == "visible")
        s.drive("send", "Kanalwerk", "TaskbarCreated", 0)
        s.until("the hidden window", lambda: visible(s) == "hidden")
        open_tray_menu(s)
        s.drive("menukeys", "escape")
        s.drive("gone", "class:#32768")
        if "NIM_ADD failed" in s.stderr():
            raise AssertionError("the icon was added while it existed: " + s.stderr())
    with WineSession(build, "taskbar_created_nohide") as s:
        s.start("Kanalwerk.exe", "nohide")
        s.started()
        expect(visible(s), "visible", "with nohide")
        s.drive("send", "Kanalwerk", "TaskbarCreated", 0)
        s.round_trip()
        expect(visible(s), "visible", "with nohide after TaskbarCreated")


@case
def second_instance(build):
    """A second start while one runs ends at once and touches neither port nor file."""
    with WineSession(build, "second_instance") as s:
        s.start()
        s.started()
        second = s.start("Kanalwerk.exe", "-state:255", "-wait")
        second.wait(timeout=8)  # it must not wait the ten seconds
        expect(s.procs("Kanalwerk.exe"), 1, "instances")
        expect(s.port_log(), ["888,0"], "writes")
        expect(s.settings(), None, "settings file")
        s.drive("click", "Kanalwerk", "2")
        s.until("the first instance still working", lambda: s.port_log()[-1:] == ["888,2"])


@case
def show_switch_opens_window(build):
    """A second start without control switches (from the menu, or the restart after standby)
    leaves the window in the tray; -show opens it as "Öffnen" does."""
    with WineSession(build, "show_switch_opens_window") as s:
        s.start()
        s.started()
        expect(visible(s), "hidden", "in the tray after the start")
        for args in (("-state:5",), ()):
            s.start("Kanalwerk.exe", *args).wait(timeout=8)
            expect(visible(s), "hidden", f"after a second start with {args or 'nothing'}")
        s.start("Kanalwerk.exe", "-show").wait(timeout=8)
        s.until("the window opened by -show", lambda: visible(s) == "visible")
        expect(s.procs("Kanalwerk.exe"), 1, "instances")
        expect(s.port_log(), ["888,0"], "writes")


@case
def no_driver(build):
    """Without a driver the program runs on the simulated card and says so once."""
    inpout = "inpoutx64.dll" if program_bits(build) == 64 else "inpout32.dll"
    for driver, reason in ((None, f"Kein Porttreiber gefunden ({inpout} oder dlportio.dll im "
                                  "Programmordner oder im Systemordner)"),
                           ("without_function", "DlPortWritePortUchar fehlt in dlportio.dll")):
        with WineSession(build, f"no_driver_{driver}", driver=driver) as s:
            s.start()
            s.drive("find", "Kanalwerk", s.START_MS)
            s.until("the card line", lambda: "card 0378 <- 0 [........]" in s.stderr())
            s.drive("click", "Kanalwerk", "3")
            s.drive("click", "Kanalwerk", "8")
            s.until("the card lines", lambda: "card 0378 <- 132 [..#....#]" in s.stderr())
            lines = s.stderr().splitlines()
            reports = [l for l in lines if l.startswith("Kanalwerk: " + reason)]
            expect(len(reports), 1, "reports")
            expect([l for l in lines if l.startswith("card ")],
                   ["card 0378 <- 0 [........]", "card 0378 <- 4 [..#.....]",
                    "card 0378 <- 132 [..#....#]"], "card lines")
            expect(s.procs("Kanalwerk.exe"), 1, "Kanalwerk running on")
            # The user sees it as a balloon on the tray icon, under the program's name as its
            # title: the text does not say it again.
            s.until("the balloon", lambda: any(
                w.startswith(reason + "; die Relais werden nicht geschaltet")
                for w in s.drive("windows", "tooltips_class32").splitlines()))
    # The classic driver is a 32-bit library: beside the 64-bit build (or a 64-bit one beside
    # the 32-bit build) the user is told to take the other build. The stand-in, marked as built
    # for the other machine, is what the loader would find.
    with WineSession(build, "no_driver_other_machine") as s:
        dll = bytearray((s.folder / "dlportio.dll").read_bytes())
        pe = int.from_bytes(dll[0x3C:0x40], "little")
        own = int.from_bytes(dll[pe + 4:pe + 6], "little")
        other, bits = (0x014C, 32) if own == 0x8664 else (0x8664, 64)
        dll[pe + 4:pe + 6] = other.to_bytes(2, "little")
        (s.folder / "dlportio.dll").write_bytes(dll)
        s.start()
        s.drive("find", "Kanalwerk", s.START_MS)
        s.until("the card line", lambda: "card 0378 <- 0 [........]" in s.stderr())
        expect(s.stderr().count(f"Kanalwerk: dlportio.dll ist eine {bits}-Bit-Bibliothek; sie "
                                f"braucht Kanalwerk für {bits} Bit"), 1, "the report")
    with WineSession(build, "forced_simulation") as s:
        s.start(env={"KW_SIMULATED_CARD": "1"})
        s.drive("find", "Kanalwerk", s.START_MS)
        s.until("the card line", lambda: "card 0378 <- 0 [........]" in s.stderr())
        expect(s.port_log(), [], "writes to the driver while the simulation is forced")


@case
def low_port(build):
    """A port address below 0x100 belongs to the system board: nothing is written there."""
    with WineSession(build, "low_port") as s:
        s.write_settings("[General]\nPort=80\n")
        s.start()
        s.drive("find", "Kanalwerk", s.START_MS)
        s.until("the report", lambda: "0080 gehört zur Hauptplatine" in s.stderr())
        s.drive("click", "Kanalwerk", "1")
        s.drive("settext", "Kanalwerk", "Edit", 8, "378")  # the port field
        s.drive("click", "Kanalwerk", "2")
        s.until("the write to 378", lambda: s.port_log() == ["888,3"])
        expect(s.stderr().count("gehört zur Hauptplatine"), 1, "reports")


BS_ICON = 0x40


def channel_buttons(s):
    """(caption, shows a picture) of the eight channel buttons, in order."""
    rows = [r.split("\t") for r in s.drive("children", "Kanalwerk").splitlines()]
    buttons = [r for r in rows if r[0] == "Button"][:8]
    return [(r[1], bool(int(r[2], 16) & BS_ICON)) for r in buttons]


def pick_symbol(s, path):
    s.drive("postclick", "Kanalwerk", "Symbol ändern")
    s.drive("find", "Icon laden")
    s.drive("filedialog", "Icon laden", path)
    s.drive("gone", "Icon laden")


@case
def symbols(build):
    """Symbol ändern loads icons and GIF pictures onto the focused channel's button; the paths
    survive a restart; a file that is no picture keeps its path and shows a stand-in."""
    data = __import__("pathlib").Path(__file__).resolve().parents[1] / "data"
    with WineSession(build, "symbols") as s:
        pictures = s.case_dir / "Bilder Ordner"
        pictures.mkdir()
        (pictures / "lampe.ico").write_bytes(
            (data.parent.parent / "platform/icon/kanalwerk.ico").read_bytes())
        (pictures / "pumpe.gif").write_bytes((data / "windows/symbol.gif").read_bytes())
        (pictures / "kaputt.gif").write_text("no picture")
        win = lambda name: "Z:" + str(pictures / name).replace("/", "\\")
        s.start()
        s.started()
        s.drive("post", "class:KanalwerkTray", TRAY_CALLBACK, 1, WM_LBUTTONDBLCLK)
        s.until("the window", lambda: visible(s) == "visible")
        for n, name in ((1, "lampe.ico"), (2, "pumpe.gif"), (3, "kaputt.gif")):
            s.drive("click", "Kanalwerk", str(n))  # focuses it, and switches it on
            pick_symbol(s, win(name))
        # Cancelling changes nothing.
        s.drive("postclick", "Kanalwerk", "Symbol ändern")
        dialog = s.drive("find", "Icon laden")
        filters = s.drive("children", "Icon laden")
        if "Alle unterstützten Typen (*.ico, *.gif)" not in filters:
            raise AssertionError("the dialog's filter is not the model's:\n" + filters)
        s.drive("post", "Icon laden", 0x111, 2)  # WM_COMMAND IDCANCEL
        s.drive("gone", "Icon laden")
        expect(channel_buttons(s)[:4], [("", True), ("", True), ("", True), ("4", False)],
               "buttons with symbols")
        s.drive("post", "Kanalwerk", 0x10, 0)  # WM_CLOSE
        s.until("the end", lambda: s.procs("Kanalwerk.exe") == 0)
        settings = s.settings().decode("cp1252").splitlines()
        for n, name in enumerate(("lampe.ico", "pumpe.gif", "kaputt.gif")):
            expect(f"Chn_{n}={win(name)}" in settings, True, f"stored path of {name}")
        s.start("Kanalwerk.exe", "NOHIDE")
        s.started(port_writes=len(s.port_log()) + 1)
        expect(channel_buttons(s)[:4], [("", True), ("", True), ("", True), ("4", False)],
               "buttons after the restart")
        # Symbol löschen gives the focused button its number back.
        s.drive("clickat", "Kanalwerk", "Button", 1)
        s.drive("click", "Kanalwerk", "Symbol löschen")
        expect(channel_buttons(s)[1], ("2", False), "button 2 after Symbol löschen")
        del dialog


@case
def window_fits(build):
    """At 96, 120 and 144 dpi the window has the table's size in pixels and every caption fits."""
    for dpi in (96, 120, 144):
        with WineSession(build, f"window_fits_{dpi}", log_pixels=dpi) as s:
            r = s.wine(str(s.build / "tests/windows/main_window_windows_test.exe"))
            last = r.stdout.strip().splitlines()[-1:] or ["(no output)"]
            print(r.stdout.strip())
            if not last[0].startswith(f"{dpi} dpi:") or not last[0].endswith("passed"):
                raise AssertionError(f"at {dpi} dpi:\n{r.stdout}{r.stderr}")


NAME = "[Hier klicken um Namen zu ändern]"


@case
def tab_order_and_names(build):
    """Tab visits the controls in the table's order; a name field reached by Tab is in edit mode
    with its text selected; names typed are saved in Windows-1252 and come back."""
    with WineSession(build, "tab_order_and_names") as s:
        s.start("Kanalwerk.exe", "NOHIDE")
        s.started()
        walk = [r.split("\t") for r in s.drive("tabwalk", "Kanalwerk", 41).splitlines()]
        expected = ([("Button", str(n)) for n in range(1, 9)] + [("Edit", NAME)] * 8 +
                    [("Button", t) for t in ("Als Standard festlegen", "Alle einschalten",
                                             "Alle ausschalten", "Symbol ändern",
                                             "Symbol löschen")] +
                    [("Edit", "378"), ("Edit", "0")] + [("Button", "Blinker 1")] * 8 +
                    [("Button", "Blinker 2")] * 8 + [("msctls_trackbar32", "")] * 2 +
                    [("Button", "1")])
        expect([(w[0], w[1]) for w in walk], expected, "Tab order")
        for w in walk[8:16]:
            expect((w[2], w[3]), (f"0-{len(NAME)}", "border"), "a name field reached by Tab")
        expect(walk[16][3], "flat", "the name field left behind")  # the button has no frame
        # A click on the window's background puts the focused name field into display mode.
        walk = [r.split("\t") for r in s.drive("tabwalk", "Kanalwerk", 8).splitlines()]
        expect((walk[-1][0], walk[-1][3]), ("Edit", "border"), "txtName(0) in edit mode")
        at = (100 << 16) | 2  # left of the buttons, inside the client area
        s.drive("post", "Kanalwerk", 0x201, 1, at)  # WM_LBUTTONDOWN
        s.drive("post", "Kanalwerk", 0x202, 0, at)  # WM_LBUTTONUP
        try:
            s.until("the name field in display mode",
                    lambda: s.drive("tabwalk", "Kanalwerk", 0).endswith("\tflat"), timeout=10.0)
        except AssertionError:
            pass  # the check below shows what the field is instead
        cls, _, selection, frame = s.drive("tabwalk", "Kanalwerk", 0).split("\t")
        start, end = selection.split("-")
        expect((cls, start == end, frame), ("Edit", True, "flat"),
               "the focused name field after the background click (class, nothing selected, frame)")
        # Typing a name (each change reaches the model as typing does) and clearing one.
        s.drive("settext", "Kanalwerk", "Edit", 3, "Pumpe Süd & Ost")
        s.drive("settext", "Kanalwerk", "Edit", 4, "")
        s.drive("post", "Kanalwerk", 0x10, 0)  # WM_CLOSE
        s.until("the end", lambda: s.procs("Kanalwerk.exe") == 0)
        lines = s.settings().split(b"\r\n")
        expect(b"Chn_3=Pumpe S\xfcd & Ost" in lines, True, "name in Windows-1252")
        expect(b"Chn_4=<EMPTY>" in lines, True, "the empty name")
        s.start("Kanalwerk.exe", "NOHIDE")
        s.started(port_writes=2)
        expect([s.drive("text", "Kanalwerk", "Edit", i) for i in (2, 3, 4)],
               [NAME, "Pumpe Süd & Ost", ""], "names after the restart")


@case
def blinking(build):
    """Both groups blink at their speeds, also while the tray menu is open; All off stops them,
    the next channel change starts them again; the end of the session saves the settings."""
    with WineSession(build, "blinking") as s:
        s.write_settings("[Blinker_1]\nSpeed=100\nChn_0=1\n[Blinker_2]\nSpeed=250\nChn_1=1\n")
        s.start()
        s.started()

        def toggles():
            values = [int(w.split(",")[1]) for w in s.port_log()[1:]]
            return values, [a ^ b for a, b in zip([0] + values, values)]

        # Counted, not timed: on a busy machine the timers come late, not wrong.
        s.until("ten blinks of group 1 and four of group 2",
                lambda: toggles()[1].count(1) >= 10 and toggles()[1].count(2) >= 4)
        values, changes = toggles()
        if set(changes) != {1, 2}:
            raise AssertionError(f"blink writes {values}")
        before = len(s.port_log())
        open_tray_menu(s)
        s.until("eight writes with the menu open", lambda: len(s.port_log()) - before >= 8)
        if s.wine(str(s.kwdrive), "menu", "0").returncode != 0:
            raise AssertionError("the menu closed by itself")
        s.drive("menukeys", "escape")
        s.drive("gone", "class:#32768")
        # The sliders as the table sets them; a key moves the speed by a small or a large step.
        expect(s.drive("slider", "Kanalwerk", 0), "10..20000 step 100 page 500 tics 5 pos 100",
               "sldSpeed")
        expect(s.drive("slider", "Kanalwerk", 1), "10..60000 step 500 page 2000 tics 13 pos 250",
               "sldSpeed1")
        s.drive("keys", "Kanalwerk", "msctls_trackbar32", 0, "right")
        s.drive("keys", "Kanalwerk", "msctls_trackbar32", 1, "pagedown", "pagedown")
        s.drive("click", "Kanalwerk", "Alle ausschalten")
        s.round_trip()
        stopped = s.port_log()
        # A blink timer left running shows only as its next tick: three periods of the faster
        # group, as its slider now stands, with nothing written.
        period = int(s.drive("slider", "Kanalwerk", 0).rsplit(" ", 1)[1]) / 1000
        s.watch(3 * period)
        expect(s.port_log(), stopped, "writes after Alle ausschalten")
        expect(stopped[-1], "888,0", "the last write of Alle ausschalten")
        s.drive("click", "Kanalwerk", "3")
        s.until("blinking again", lambda: len(s.port_log()) > len(stopped) + 5)
        s.drive("send", "Kanalwerk", 0x16, 1)  # WM_ENDSESSION
        s.until("the end", lambda: s.procs("Kanalwerk.exe") == 0)
        settings = s.settings().decode("cp1252").split("\r\n")
        for line in ("Speed=200", "Speed=4250", "Chn_0=1", "Port=378"):
            expect(line in settings, True, f"{line} saved at the end of the session")


@case
def missing_companion(build):
    """Without Ruhewacht.exe the suspend cannot hand off: Kanalwerk stays, says so once, and
    keeps the relays as they are."""
    with WineSession(build, "missing_companion") as s:
        (s.folder / "Ruhewacht.exe").unlink()
        s.start()
        s.started()
        s.drive("click", "Kanalwerk", "4")
        for _ in range(2):
            s.drive("send", "Kanalwerk", WM_POWERBROADCAST, 4)
        s.round_trip()
        expect(s.procs("Kanalwerk.exe"), 1, "Kanalwerk after the failed handoff")
        expect(s.stderr().count("Ruhewacht konnte nicht gestartet werden"), 1, "reports")
        expect(s.port_log(), ["888,0", "888,8"], "writes")
        expect(s.settings(), None, "settings file (no shutdown ran)")


@case
def profile_reference(build):
    """The settings cases against GetPrivateProfileStringA and WritePrivateProfileStringA: only
    the differences the program listed with their reasons, no other."""
    with WineSession(build, "profile_reference", driver=None) as s:
        fixtures = "Z:" + str(Path(__file__).resolve().parents[1] / "data" / "profile")
        r = s.wine(str(s.build / "tests/windows/profile_reference.exe"), fixtures, timeout=120)
        print(r.stdout)
        lines = r.stdout.strip().splitlines()
        # Wine's exit code says nothing: the program's own last line does.
        expect(lines[-1] if lines else "", "profile reference: ok", "the reference run")


def shortcut(path):
    """(target, arguments, working folder) of a shell link, read as the shell reads it
    ([MS-SHLLINK]: the header, the item list, the location's local path, then the strings)."""
    data = path.read_bytes()
    u16 = lambda at: int.from_bytes(data[at:at + 2], "little")
    u32 = lambda at: int.from_bytes(data[at:at + 4], "little")
    flags, at = u32(0x14), 0x4C
    if flags & 0x1:  # the item list
        at += 2 + u16(at)
    target = ""
    if flags & 0x2:  # the location
        if u32(at + 8) & 0x1:
            start = at + u32(at + 0x10)
            target = data[start:data.index(b"\0", start)].decode("cp1252")
        at += u32(at)
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "folder"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            n = u16(at) * (2 if flags & 0x80 else 1)
            raw = data[at + 2:at + 2 + n]
            # Wine counts the closing zero, Windows does not.
            strings[name] = raw.decode("utf-16-le" if flags & 0x80 else "cp1252").rstrip("\0")
            at += 2 + n
    return target, strings.get("arguments", ""), strings.get("folder", "")


def win_path(drive, path):
    return "C:\\" + str(path.relative_to(drive)).replace("/", "\\")


UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kanalwerk"


def registry(s, view):
    """The values of the uninstall entry in one registry view, None when the key is missing."""
    r = s.wine("reg", "query", UNINSTALL_KEY, f"/reg:{view}")
    values = {}
    for line in r.stdout.splitlines():
        m = re.match(r"\s+(\S+)\s+REG_\w+\s+(.*)$", line)
        if m:
            values[m.group(1)] = m.group(2).strip()
    return values or None


@case
def installer(build, setup):
    """The installer's silent run: both programs into Program Files, the Start-menu entry, the
    entry under installed programs, the start at log-in only when chosen. The installed program
    keeps its settings in the user's file while its folder cannot be written. The uninstaller
    removes what the installer put there and leaves the settings."""
    setup = Path(setup)
    if not setup.exists():
        raise AssertionError(f"no installer {setup}: is makensis installed (Debian package nsis)?")
    with WineSession(build, "installer", driver=None) as s:
        subprocess.run(["wineserver", "-w"], env=s.env, timeout=120)
        if os.geteuid() == 0:
            # Root writes into any folder; without its capabilities it meets the permission
            # bits as a user does. The server, started by the first command, is the one that
            # opens the files, so every command goes this way.
            s.launcher = ["setpriv", "--bounding-set", "-all", "--"]
        built = s.build / "platform/windows"
        exe = (built / "Kanalwerk.exe").read_bytes()
        pe = int.from_bytes(exe[0x3C:0x40], "little")
        bits = 64 if int.from_bytes(exe[pe + 4:pe + 6], "little") == 0x8664 else 32
        program_files = "Program Files" if bits == 64 else "Program Files (x86)"
        drive = s.prefix / "drive_c"
        folder = drive / program_files / "Kanalwerk"
        win = f"C:\\{program_files}\\Kanalwerk"
        menu = drive / "ProgramData/Microsoft/Windows/Start Menu/Programs/Kanalwerk.lnk"
        user = drive / "users" / pwd.getpwuid(os.getuid()).pw_name / "AppData/Roaming"
        startup = user / "Microsoft/Windows/Start Menu/Programs/StartUp/Kanalwerk.lnk"
        own_settings = user / "Kanalwerk/kanalwerk.dat"
        shutil.rmtree(own_settings.parent, ignore_errors=True)
        installed = ["Kanalwerk.com", "Kanalwerk.exe", "Ruhewacht.exe", "Uninstall.exe"]

        def install(*args):
            s.wine(str(setup), "/S", *args)  # the silent run ends when it is done

        def listing():
            return sorted(p.name for p in folder.iterdir()) if folder.exists() else None

        def uninstall(left):
            # As the list of installed programs starts it: it copies itself away and returns at
            # once, the copy does the work. Waits until the folder holds `left` and the entry is
            # gone, or the time is up; what the caller expects then says what is missing.
            s.wine(f"{win}\\Uninstall.exe", "/S")
            end = time.monotonic() + 60  # the copy's work takes long on a busy machine
            while listing() != left or registry(s, bits) is not None:
                if time.monotonic() > end:
                    break
                time.sleep(0.1)

        # The other build installed: this one stays out, so that neither takes the other's
        # entries.
        other = 32 if bits == 64 else 64
        s.wine("reg", "add", UNINSTALL_KEY, "/v", "DisplayName", "/d", "Kanalwerk", f"/reg:{other}",
               "/f")
        install()
        expect(listing(), None, "the program folder beside the other build")
        s.wine("reg", "delete", UNINSTALL_KEY, f"/reg:{other}", "/f")

        install()
        expect(listing(), installed, "the program folder")
        for name in ("Kanalwerk.exe", "Kanalwerk.com", "Ruhewacht.exe"):
            expect((folder / name).read_bytes() == (built / name).read_bytes(), True,
                   f"{name} as built")
            expect(shipping_problems(name, (folder / name).read_bytes(), debug_file=False), [],
                   f"{name} as shipped")
        expect(shortcut(menu), (f"{win}\\Kanalwerk.exe", "", win), "the Start-menu entry")
        expect(startup.exists(), False, "a start at log-in nobody chose")
        entry = registry(s, bits)
        expect({k: entry.get(k) for k in ("DisplayName", "DisplayVersion", "Publisher",
                                          "UninstallString", "DisplayIcon", "InstallLocation",
                                          "AutostartShortcut")},
               {"DisplayName": "Kanalwerk (64 Bit)" if bits == 64 else "Kanalwerk",
                "DisplayVersion": "1.00", "Publisher": "Kanalwerk",
                "UninstallString": f'"{win}\\Uninstall.exe"',
                "DisplayIcon": f"{win}\\Kanalwerk.exe,0", "InstallLocation": win,
                "AutostartShortcut": None}, "the uninstall entry")
        expect(registry(s, other), None, "an entry in the other view")

        # The start at log-in: chosen, kept by an update that does not ask, then not chosen.
        install("/AUTOSTART=1")
        expect(shortcut(startup), (f"{win}\\Kanalwerk.exe", "-wait", win), "the Startup entry")
        expect(registry(s, bits).get("AutostartShortcut"), win_path(drive, startup),
               "the Startup entry noted")
        install()
        expect(startup.exists(), True, "the Startup entry after an update")
        install("/AUTOSTART=0")
        expect((startup.exists(), registry(s, bits).get("AutostartShortcut")), (False, None),
               "the Startup entry after /AUTOSTART=0")

        uninstall(None)
        expect((listing(), menu.exists(), registry(s, bits)), (None, False, None),
               "folder, Start-menu entry and uninstall entry after uninstalling")

        install("/AUTOSTART=1")
        s.folder = folder
        folder.chmod(0o555)
        try:
            # Started from the Start menu; a name typed, the window closed.
            s.wine("start", win_path(drive, menu))
            s.drive("find", "Kanalwerk", s.START_MS)
            s.drive("settext", "Kanalwerk", "Edit", 0, "Lampe Flur")
            s.drive("post", "Kanalwerk", WM_CLOSE, 0)
            s.until("the end", lambda: s.procs("Kanalwerk.exe") == 0)
            expect(listing(), installed, "the program folder after a run")
            saved = own_settings.read_bytes()
            expect(b"Chn_0=Lampe Flur" in saved.split(b"\r\n"), True, "the user's file")
            # Again, directly: the name comes back from the user's file.
            s.start()
            s.drive("find", "Kanalwerk", s.START_MS)
            s.until("the card line", lambda: "card 0378 <- 0 [........]" in s.stderr())
            expect(s.drive("text", "Kanalwerk", "Edit", 0), "Lampe Flur", "the name again")
            # The console program beside it asks the installed program.
            r = s.wine(f"{win}\\Kanalwerk.com", "-query")
            expect((r.returncode, r.stdout.replace("\r\n", "\n").splitlines()[1:2]),
                   (0, ["1 off Lampe Flur"]), "Kanalwerk.com -query from the program folder")
        finally:
            folder.chmod(0o755)
        # While it runs, the uninstaller leaves everything as it is. Run in place (_?=, which
        # must stand unquoted at the end of the line: a batch file keeps it so), its end is
        # the end of the command.
        batch = s.case_dir / "uninstall.cmd"
        batch.write_bytes(f'"{win}\\Uninstall.exe" /S _?={win}\r\n'.encode())
        s.wine("cmd", "/c", "Z:" + str(batch).replace("/", "\\"))
        expect((listing(), menu.exists(), startup.exists(), registry(s, bits) is not None),
               (installed, True, True, True), "after uninstalling while Kanalwerk runs")
        s.drive("post", "Kanalwerk", WM_CLOSE, 0)
        s.until("the end", lambda: s.procs("Kanalwerk.exe") == 0)
        saved = own_settings.read_bytes()

        # What the user put beside the programs stays, and the folder with it.
        preset = b"[General]\r\nPort=278\r\n"
        (folder / "kanalwerk.dat").write_bytes(preset)
        shutil.copy(s.build / "tests/windows/dlportio_stand_in/dlportio.dll", folder)
        uninstall(["dlportio.dll", "kanalwerk.dat"])
        expect(listing(), ["dlportio.dll", "kanalwerk.dat"], "the folder after uninstalling")
        expect((folder / "kanalwerk.dat").read_bytes(), preset, "the program folder's settings")
        expect((menu.exists(), startup.exists(), registry(s, bits)), (False, False, None),
               "Start-menu entry, Startup entry and uninstall entry after uninstalling")
        expect(own_settings.read_bytes(), saved, "the user's settings after uninstalling")


def load_case_files():
    """Cases of a topic live in NAME_cases.py beside this file and register with @case."""
    here = Path(__file__).resolve().parent
    sys.modules.setdefault("wine_cases", sys.modules[__name__])
    for path in sorted(here.glob("*_cases.py")):
        if path.name != "wine_cases.py":
            importlib.import_module(path.stem)


def main():
    load_case_files()
    build, name = sys.argv[1], sys.argv[2]
    # The whole case in one prefix, what it puts there outside its sessions too.
    hold_prefix(prefix_of(build))
    started = time.monotonic()
    CASES[name](build, *sys.argv[3:])
    print(f"{name}: passed in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
