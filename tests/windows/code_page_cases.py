# The Windows Kanalwerk on a system of another ANSI code page: a Russian one (1251), as Wine
# makes it from the locale of its environment.
import subprocess
import time
from pathlib import Path

from settings_file_cases import close_and_wait, names, start_shown
from wine_cases import case, expect
from wine_session import WineSession


def russian_locale(build):
    """The environment of a Russian system (ANSI code page 1251) for Wine: the locale is made
    into the build folder on first use, so no system locale needs to be generated."""
    folder = Path(build).resolve() / "locales"
    if not (folder / "ru_RU.UTF-8" / "LC_CTYPE").exists():
        folder.mkdir(exist_ok=True)
        r = subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8",
                            str(folder / "ru_RU.UTF-8")], capture_output=True, text=True)
        if not (folder / "ru_RU.UTF-8" / "LC_CTYPE").exists():
            raise AssertionError("localedef could not make ru_RU.UTF-8 (Debian package locales): "
                                 + r.stderr.strip())
    return {"LOCPATH": str(folder), "LC_ALL": "ru_RU.UTF-8"}


@case
def settings_cp1251(build):
    """On a system of code page 1251 an old file's Cyrillic names read as such, not as
    "Íàñîñ", and keep their bytes; a Cyrillic name typed goes in 1251 too, and what 1251 cannot
    hold (the "ä" of the placeholder) is kept as UTF-8."""
    with WineSession(build, "settings_cp1251") as s:
        s.env.update(russian_locale(build))
        old = "[General]\r\nPort=378\r\n[Captions]\r\nChn_0=Насос\r\n".encode("cp1251")
        (s.folder / "kanalwerk.dat").write_bytes(old)
        start_shown(s)
        expect(names(s, 2), ["Насос", "[Hier klicken um Namen zu ändern]"], "the names shown")
        s.drive("typein", "Kanalwerk", "Edit", 1, "Жук")
        close_and_wait(s)
        lines = s.settings().split(b"\r\n")
        for line, what in ((b"Chn_0=\xcd\xe0\xf1\xee\xf1", "the old name's bytes"),
                           (b"Chn_1=\xc6\xf3\xea", "the typed name in 1251"),
                           ("Chn_7=[Hier klicken um Namen zu ändern]".encode(), "the placeholder")):
            expect(line in lines, True, what)
        start_shown(s, port_writes=2)
        expect(names(s, 2), ["Насос", "Жук"], "the names after the restart")


@case
def tray_tip_cp1251(build):
    """On a system of code page 1251 the tray icon's tip keeps its German letters: "gültige",
    not "gьltige"."""
    tip = "Kanalwerk – Relais nicht geschaltet (keine gültige Portadresse)"
    with WineSession(build, "tray_tip_cp1251") as s:
        s.env.update(russian_locale(build))
        s.write_settings("[General]\nPort=80\n")  # no port there: the tip says so
        s.start()
        s.drive("find", "Kanalwerk", s.START_MS)
        s.until("the report", lambda: "0080 gehört zur Hauptplatine" in s.stderr())

        def tray_window():
            # Wine's own tray window, on a display without a tray host: once the icon is there.
            r = subprocess.run(["xwininfo", "-name", "Wine System Tray"], env=s.env,
                               capture_output=True, text=True)
            found = {}
            for ln in r.stdout.splitlines():
                key, _, value = ln.strip().partition(":")
                if key in ("Absolute upper-left X", "Absolute upper-left Y", "Height"):
                    found[key] = int(value)
            return found if r.returncode == 0 and len(found) == 3 else None

        tray = s.until("Wine's tray window", tray_window)
        left, top = tray["Absolute upper-left X"], tray["Absolute upper-left Y"]
        height = tray["Height"]
        shown = []

        def tips():
            shown[:] = [w.split("\t")[0] for w in
                        s.drive("windows", "tooltips_class32").splitlines()]
            return any(w.startswith("Kanalwerk") for w in shown)

        def hovered():
            # Off the icon and back onto it: each arrival starts the tooltip's delay anew.
            for x in (left + 100, left + 12):
                subprocess.run(["xdotool", "mousemove", str(x), str(top + height - 15)],
                               env=s.env)
            end = time.monotonic() + 3
            while not tips():
                if time.monotonic() > end:
                    return False
                time.sleep(0.1)
            return True
        s.until("the icon's tip", hovered)
        expect([w for w in shown if w.startswith("Kanalwerk")], [tip], "the tip")


@case
def code_page_conversions(build):
    """The legacy code page on Wine's own tables: 1252 and 1251 both ways, nothing by best fit,
    every byte of either kept through a round trip."""
    with WineSession(build, "code_page_conversions", driver=None) as s:
        r = s.wine(str(s.build / "tests/windows/code_page_windows_test.exe"))
        print(r.stdout.strip())
        last = r.stdout.strip().splitlines()[-1:] or ["(no output)"]
        expect(last[0], "code pages: passed", "the conversions")
