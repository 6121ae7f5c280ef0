#!/usr/bin/python3
# The Windows programs under Wine, case by case: wine_cases.py BUILD_DIR CASE. Each case starts
# the real .exe files in a program folder of its own, plays the user and the system through the
# driver program, and judges by the stand-in driver's log, the settings file, the windows and the
# processes.
import sys
import time

from wine_session import TRAY_CALLBACK, WM_POWERBROADCAST, WineSession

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
        s.drive("click", "Kanalwerk", "3")
        s.until("the write of 4", lambda: len(s.port_log()) >= 2)
        expect(s.port_log(), ["888,0", "888,4"], "writes after the click")
        expect(s.drive("check", "Kanalwerk", "3"), "1", "button 3 pressed")
        expect(s.drive("text", "Kanalwerk", "Edit", 9), "4", "output field")
        s.drive("click", "Kanalwerk", "3")
        s.until("the write of 0", lambda: len(s.port_log()) >= 3)
        expect(s.port_log()[2], "888,0", "second click")
        expect(s.drive("check", "Kanalwerk", "3"), "0", "button 3 released")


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
        time.sleep(0.5)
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
def wide_wparam(build):
    """On 64-bit Windows a wParam beyond 32 bits matches no power value."""
    with WineSession(build, "wide_wparam") as s:
        s.start()
        s.started()
        s.drive("send", "Kanalwerk", WM_POWERBROADCAST, 0x100000004)
        time.sleep(0.5)
        expect((s.procs("Kanalwerk.exe"), s.procs("Ruhewacht.exe")), (1, 0), "after 0x100000004")
        s.drive("send", "Kanalwerk", WM_POWERBROADCAST, 4)
        s.drive("find", "Ruhewacht")
        s.until("the end of Kanalwerk", lambda: s.procs("Kanalwerk.exe") == 0)
        s.drive("send", "Ruhewacht", WM_POWERBROADCAST, 0x100000007)
        time.sleep(0.5)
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
        time.sleep(0.3)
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
def no_driver(build):
    """Without dlportio.dll the program runs on the simulated card and says so once."""
    for driver, reason in ((None, "dlportio.dll nicht gefunden"),
                           ("without_function", "DlPortWritePortUchar fehlt in dlportio.dll")):
        with WineSession(build, f"no_driver_{driver}", driver=driver) as s:
            s.start()
            s.drive("find", "Kanalwerk", 20000)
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
    with WineSession(build, "forced_simulation") as s:
        s.start(env={"KW_SIMULATED_CARD": "1"})
        s.drive("find", "Kanalwerk", 20000)
        s.until("the card line", lambda: "card 0378 <- 0 [........]" in s.stderr())
        expect(s.port_log(), [], "writes to the driver while the simulation is forced")


@case
def low_port(build):
    """A port address below 0x100 belongs to the system board: nothing is written there."""
    with WineSession(build, "low_port") as s:
        s.write_settings("[General]\nPort=80\n")
        s.start()
        s.drive("find", "Kanalwerk", 20000)
        s.until("the report", lambda: "0080 gehört zur Hauptplatine" in s.stderr())
        s.drive("click", "Kanalwerk", "1")
        s.drive("settext", "Kanalwerk", "Edit", 8, "378")  # the port field
        s.drive("click", "Kanalwerk", "2")
        s.until("the write to 378", lambda: s.port_log() == ["888,3"])
        expect(s.stderr().count("gehört zur Hauptplatine"), 1, "reports")


def main():
    build, name = sys.argv[1], sys.argv[2]
    started = time.monotonic()
    CASES[name](build)
    print(f"{name}: passed in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
