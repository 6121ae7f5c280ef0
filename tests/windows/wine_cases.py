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
    return [line.split("\t") for line in s.drive("menu").splitlines()]


def choose(s, position):
    """Picks the menu item at `position` with the keys, as a user without a mouse would."""
    s.drive("menukeys", *(["down"] * (position + 1)), "return")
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


def main():
    build, name = sys.argv[1], sys.argv[2]
    started = time.monotonic()
    CASES[name](build)
    print(f"{name}: passed in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
