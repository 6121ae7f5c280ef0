# The session ends without anybody closing Kanalwerk: the system's end-of-session messages, and
# the program's windows closed or torn down from outside. Each time a name typed before must be
# saved as a close saves it, the relays left as they are.
from wine_cases import case, expect
from wine_session import WM_CLOSE, WineSession

WM_QUERYENDSESSION = 0x11
WM_ENDSESSION = 0x16
ENDSESSION_LOGOFF = 0x80000000
NAME = "[Hier klicken um Namen zu ändern]"


def typed_name(s, text="Pumpe Nord"):
    """A fresh Kanalwerk in the tray with a name typed into the third field; nothing saved yet."""
    s.start()
    s.started()
    s.drive("settext", "Kanalwerk", "Edit", 2, text)
    expect(s.drive("text", "Kanalwerk", "Edit", 2), text, "the typed name")
    expect(s.settings(), None, "settings before the end")


def saved_and_ended(s, what, text="Pumpe Nord"):
    s.until(f"the end of the process ({what})", lambda: s.procs("Kanalwerk.exe") == 0)
    settings = s.settings()
    expect(settings is not None, True, f"{what}: a settings file")
    lines = settings.decode("cp1252").split("\r\n")
    for line in (f"Chn_2={text}", f"Chn_3={NAME}", "Port=378", "Speed=1000"):
        expect(line in lines, True, f"{what}: {line!r} in the settings file")
    expect(s.port_log(), ["888,0"], f"{what}: no port write at the end")


@case
def session_end(build):
    """The log-off asked and cancelled changes nothing; the log-off that happens saves and ends.
    A forced end (no question first) saves the same way."""
    with WineSession(build, "session_end") as s:
        typed_name(s)
        expect(s.drive("send", "Kanalwerk", WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), "1",
               "the answer to the log-off's question")
        # Another program refused: the session goes on, and so does Kanalwerk.
        s.drive("send", "Kanalwerk", WM_ENDSESSION, 0, ENDSESSION_LOGOFF)
        s.drive("send", "class:KanalwerkTray", WM_ENDSESSION, 0, ENDSESSION_LOGOFF)
        expect((s.procs("Kanalwerk.exe"), s.settings()), (1, None),
               "after a cancelled log-off (processes, settings)")
        s.drive("click", "Kanalwerk", "1")
        s.until("the write of 1", lambda: len(s.port_log()) >= 2)
        s.drive("click", "Kanalwerk", "1")
        s.until("the write of 0", lambda: len(s.port_log()) >= 3)
        expect(s.port_log(), ["888,0", "888,1", "888,0"], "clicks after the cancelled log-off")
        s.drive("send", "Kanalwerk", WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF)
        s.drive("send", "Kanalwerk", WM_ENDSESSION, 1, ENDSESSION_LOGOFF)
        s.until("the end of the process", lambda: s.procs("Kanalwerk.exe") == 0)
        lines = s.settings().decode("cp1252").split("\r\n")
        expect("Chn_2=Pumpe Nord" in lines, True, "the typed name saved at the log-off")
        expect(s.port_log(), ["888,0", "888,1", "888,0"], "no port write at the log-off")

    # The system sends the end to each top-level window; the hidden owner may come first.
    with WineSession(build, "session_end_owner") as s:
        typed_name(s)
        s.drive("send", "class:KanalwerkTray", WM_ENDSESSION, 1, 0)
        saved_and_ended(s, "a shut-down, the owner window told first")


@case
def windows_closed_from_outside(build):
    """A close sent to the hidden owner window (taskkill without /f sends one to each top-level
    window of a program) ends the program as "Ende" does, saved; it must not destroy both windows
    and leave the process running without a window, nothing saved."""
    with WineSession(build, "owner_closed") as s:
        typed_name(s)
        s.drive("post", "class:KanalwerkTray", WM_CLOSE, 0)
        saved_and_ended(s, "a close of the owner window")

