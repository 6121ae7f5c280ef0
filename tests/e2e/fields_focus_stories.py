"""What a name field shows in the real kanalwerk under openbox: a name longer than its field is
read from its start once the user has typed it and moved on, and again after the next start
loaded it. Judged by the screen's pixels: the long name's field must begin exactly as the field
of a short name that begins with the same word."""

import os
import subprocess
import signal

import kw_e2e as e2e
from kw_e2e import expect, until

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
LONG = "Außenbeleuchtung Garten Nordseite links"
WORD = "Außenbeleuchtung"  # fits its field: shown from its start whatever the field does
# What xdotool can type on the X server's keymap (it has no key for "ß").
TYPED = "Aussenbeleuchtung Garten Nordseite links"
TYPED_WORD = "Aussenbeleuchtung"


def _field(m, window, index):
    """A name field on the screen: left, top, width, height in pixels."""
    x, y, _, _ = m.geometry(window)
    t = e2e.TWIPS_PER_PIXEL
    return x + 840 // t, y + (165 + 600 * index) // t, 2655 // t, 285 // t


def _crop(m, window, box, path):
    x0, y0, _, _ = m.geometry(window)
    shot = m.screenshot(window, path)
    if not shot:
        return None
    x, y, w, h = box
    return [row[x - x0:x - x0 + w] for row in shot[y - y0:y - y0 + h]]


def _ink_columns(crop):
    """The columns that hold text: any pixel far from the field's background."""
    background = crop[0][-1]
    return [x for x in range(len(crop[0]))
            if any(max(abs(a - b) for a, b in zip(row[x], background)) > 96 for row in crop)]


def _begins_like(m, window, long_index, word_index, name):
    """The long name's field against the word's field, over the columns of the word's text."""
    path = os.path.join(m.root, "logs", name + ".png")
    last = ["no picture"]

    def probe():
        long_crop = _crop(m, window, _field(m, window, long_index), path)
        word_crop = _crop(m, window, _field(m, window, word_index), path)
        if not long_crop or not word_crop:
            return False
        ink = _ink_columns(word_crop)
        if not ink:
            last[0] = "no text in the short name's field"
            return False
        differ = [x for x in range(ink[0], ink[-1] + 1)
                  if [r[x] for r in long_crop] != [r[x] for r in word_crop]]
        last[0] = f"{len(differ)} of {ink[-1] - ink[0] + 1} columns differ"
        return not differ
    expect(until(probe, WAIT, step=0.1), f"field {long_index + 1} shows its start ({name})",
           f"its first pixels as those of field {word_index + 1}", last[0])


def _write_names(folder, names):
    lines = ["[Captions]"] + [f"Chn_{i}={n}" for i, n in names.items()]
    with open(os.path.join(folder, "kanalwerk.dat"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("utf-8"))


def _key(m, *keys):
    expect(m.xdotool("key", "--clearmodifiers", *keys) is not None, f"xdotool presses {keys}",
           "pressed", "xdotool failed")


def _type_into_first(m, window, text):
    """A click into the first name field, which selects the whole placeholder, the name typed
    over it, then Tab."""
    x, y, w, h = _field(m, window, 0)
    m.click(x + w // 2, y + h // 2)
    expect(m.xdotool("type", "--delay", "10", text) is not None, "xdotool types the name",
           "typed", "xdotool failed")
    _key(m, "Tab")


def story_long_name_shows_start(m, ctx):
    """A long name loaded into field 3 begins as field 4 ("Außenbeleuchtung") does. One typed
    into field 1, then Tab: it begins as field 5 with its first word; closed and started again,
    the loaded name still does."""
    folder = m.folder("longname")
    _write_names(folder, {2: LONG, 3: WORD, 4: TYPED_WORD})
    kw = m.start(folder)
    window = m.window_of(kw.pid)
    expect(window is not None, "kanalwerk's window is shown (no notification area)", "a window",
           kw.log.tail())
    _begins_like(m, window, 2, 3, "loaded")

    _type_into_first(m, window, TYPED)
    _begins_like(m, window, 0, 4, "typed, then Tab")

    os.kill(kw.pid, signal.SIGTERM)
    code = kw.wait_exit(WAIT)
    expect(code == 0, "SIGTERM ends kanalwerk through its shutdown", 0, code)
    with open(os.path.join(folder, "kanalwerk.dat"), "rb") as f:
        saved = f.read().decode("cp1252")
    expect(f"Chn_0={TYPED}\r\n" in saved, "the typed name is saved", TYPED, saved)

    kw = m.start(folder)
    window = m.window_of(kw.pid)
    expect(window is not None, "kanalwerk's window is shown again", "a window", kw.log.tail())
    _begins_like(m, window, 0, 4, "saved, then loaded")


CYRILLIC = "Насос Жук"


def _layout(m, layout):
    out = subprocess.run(["setxkbmap", "-layout", layout], capture_output=True, text=True,
                         timeout=10, env=m._tool_env())
    expect(out.returncode == 0, f"setxkbmap sets the {layout} layout", "exit 0",
           (out.returncode, out.stderr.strip()))


def story_cyrillic_name_survives_restart(m, ctx):
    """A name typed in Cyrillic into field 1 is saved as UTF-8 beside the Windows-1252 of the
    others and, after a restart, shows as field 5 does, which holds the same name from the file."""
    folder = m.folder("cyrillic")
    # A file of Windows-1252 with one UTF-8 name in it, as the Linux program leaves one.
    with open(os.path.join(folder, "kanalwerk.dat"), "wb") as f:
        f.write(b"[Captions]\r\nChn_3=K\xfcche\r\nChn_4=" + CYRILLIC.encode() + b"\r\n")
    # A Russian keyboard, as the user who types such a name has, before the program reads the
    # keymap: xdotool would otherwise bind each letter to a spare key just before pressing it,
    # and a busy program may read the key before the new binding (38 of 49 columns wrong once,
    # on two cores).
    _layout(m, "ru")
    try:
        kw = m.start(folder)
        window = m.window_of(kw.pid)
        expect(window is not None, "kanalwerk's window is shown (no notification area)",
               "a window", kw.log.tail())
        _type_into_first(m, window, CYRILLIC)
        _begins_like(m, window, 0, 4, "Cyrillic typed, then Tab")
    finally:
        _layout(m, "us")

    os.kill(kw.pid, signal.SIGTERM)
    code = kw.wait_exit(WAIT)
    expect(code == 0, "SIGTERM ends kanalwerk through its shutdown", 0, code)
    with open(os.path.join(folder, "kanalwerk.dat"), "rb") as f:
        lines = f.read().split(b"\r\n")
    for line, what in ((f"Chn_0={CYRILLIC}".encode(), "the typed name, in UTF-8"),
                       (f"Chn_4={CYRILLIC}".encode(), "the name from the file, as it was"),
                       (b"Chn_3=K\xfcche", "the old name, in Windows-1252"),
                       (b"Chn_1=[Hier klicken um Namen zu \xe4ndern]", "the placeholder")):
        expect(line in lines, f"saved: {what}", line, lines)

    kw = m.start(folder)
    window = m.window_of(kw.pid)
    expect(window is not None, "kanalwerk's window is shown again", "a window", kw.log.tail())
    _begins_like(m, window, 0, 4, "Cyrillic saved, then loaded")


STORIES = [
    ("long-name-shows-start", story_long_name_shows_start, None),
    ("cyrillic-name-survives-restart", story_cyrillic_name_survives_restart, None),
]
