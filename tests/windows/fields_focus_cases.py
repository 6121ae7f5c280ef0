# What the text fields show and which window is active, under Wine.
from wine_cases import WineSession, case, expect

# Longer than the name field in the font the window fits to its placeholder.
LONG = "Außenbeleuchtung Garten Nordseite links, Wegelampen am Tor"
NAME, OUTPUT = 0, 9  # among the window's edit controls: the names first, then port and output


def first_char(s, index):
    shown, _, text = s.drive("firstchar", "Kanalwerk", "Edit", index).partition("\t")
    return int(shown), text


def shows_start(s, index, what):
    """The field begins with its text's first character (waits for the field to settle)."""
    seen = []

    def probe():
        seen[:] = [first_char(s, index)]
        return seen[0][0] == 0
    try:
        s.until(what, probe, timeout=5.0)
    except AssertionError:
        raise AssertionError(f"{what}: the field begins at character {seen[0][0]}: "
                             f"{seen[0][1]!r}") from None


@case
def long_text_shows_start(build):
    """A long name loaded, a long name typed and left with Tab, and "&HFF" typed into the
    narrow output field and left so: each field begins with the first character of its text.
    While the name is typed, the field follows the caret to the end."""
    with WineSession(build, "long_text_shows_start") as s:
        s.write_settings(f"[Captions]\nChn_2={LONG}\n")
        s.start("Kanalwerk.exe", "NOHIDE")
        s.started()
        expect(s.drive("text", "Kanalwerk", "Edit", 2), LONG, "the loaded name")
        shows_start(s, 2, "the loaded name")

        s.drive("typein", "Kanalwerk", "Edit", NAME, LONG)
        shown, _ = first_char(s, NAME)
        expect(shown > 0, True, f"while typing the view follows the caret (begins at {shown})")
        s.drive("tab", "Kanalwerk", "Edit", NAME)
        expect(s.drive("text", "Kanalwerk", "Edit", NAME), LONG, "the typed name")
        shows_start(s, NAME, "the typed name after Tab")

        s.drive("typein", "Kanalwerk", "Edit", OUTPUT, "&HFF")
        shown, _ = first_char(s, OUTPUT)
        expect(shown > 0, True, f"\"&HFF\" is wider than the output field (begins at {shown})")
        s.drive("tab", "Kanalwerk", "Edit", OUTPUT)
        expect(s.drive("text", "Kanalwerk", "Edit", OUTPUT), "&HFF", "the output field")
        shows_start(s, OUTPUT, "the output field after Tab")
