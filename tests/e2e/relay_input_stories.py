"""What the user types into "Ausgabe:" in the real kanalwerk: a number that is no byte reaches no
relay, neither at the next click nor over a standby."""

import os

import kw_e2e as e2e
from kw_e2e import card_line, expect, startup_writes, until

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
QUIET = 0.3


def _centre(m, window, left, top, width, height):
    """The screen point at the middle of a control placed in twips."""
    x, y, _, _ = m.geometry(window)
    t = e2e.TWIPS_PER_PIXEL
    return x + (left + width // 2) // t, y + (top + height // 2) // t


def _output_field(m, window):
    return _centre(m, window, 3000, 6240, 495, 285)


def _button(m, window, index):
    return _centre(m, window, 120, 120 + 600 * index, 615, 615)


def _writes(kw, mark, count=0):
    if count:
        kw.log.wait_cards(count, since=mark, timeout=WAIT)
    kw.log.quiet(QUIET)
    return [v for _, v in kw.log.cards(mark)]


def _type(m, *keys):
    expect(m.xdotool("type", "--delay", "40", *keys) is not None, f"xdotool types {keys}",
           "typed", "xdotool failed")


def story_typed_no_byte(m, ctx):
    """30 typed, then 300: the card keeps 30; a click on "1" switches exactly relay 1 (31); 310
    typed then and a suspend: the restart brings back 31, the byte the card had."""
    folder = m.folder("typed")
    kw = m.start(folder)
    expect(kw.log.wait_cards(1, timeout=WAIT) == [0], "a first start writes 0", [0],
           kw.log.tail())
    window = m.window_of(kw.pid)
    expect(window is not None, "kanalwerk's window is shown", "a window", kw.log.tail())

    mark = kw.log.mark()
    m.click(*_output_field(m, window))
    expect(m.xdotool("key", "--clearmodifiers", "ctrl+a") is not None, "the field's text is "
           "selected", "ctrl+a", "xdotool failed")
    _type(m, "30")
    got = _writes(kw, mark, 2)
    expect(got == [3, 30], "each keystroke writes what the field holds", [card_line(3),
           card_line(30)], [card_line(v) for v in got] or kw.log.lines(mark))

    mark = kw.log.mark()
    _type(m, "0")
    got = _writes(kw, mark)
    expect(got == [], "300 is no byte: nothing reaches the card", "no write",
           [card_line(v) for v in got])

    mark = kw.log.mark()
    m.click(*_button(m, window, 0))
    got = _writes(kw, mark, 1)
    expect(got == [31], "a click on 1 switches relay 1 alone, on the card's 30", card_line(31),
           [card_line(v) for v in got] or kw.log.lines(mark))

    # The field shows 31 now; 310 typed behind it is no byte either.
    m.click(*_output_field(m, window))
    expect(m.xdotool("key", "--clearmodifiers", "End") is not None, "the cursor at the end",
           "End", "xdotool failed")
    mark = kw.log.mark()
    _type(m, "0")
    got = _writes(kw, mark)
    expect(got == [], "310 is no byte: nothing reaches the card", "no write",
           [card_line(v) for v in got])

    # A suspend with 310 in the field hands over the byte the card has.
    expect(len(until(m.sleep_delay_locks, WAIT) or []) == 1, "kanalwerk holds its delay lock",
           "one lock", m.inhibitors())
    mark = kw.log.mark()
    m.prepare_for_sleep(True)
    companion = m.find(os.path.join(folder, "ruhewacht"), kw.log, folder)
    expect(companion is not None, "ruhewacht starts at the suspend", "a ruhewacht",
           kw.log.lines(mark))
    argv = until(companion.cmdline, WAIT)
    handed = [os.path.join(folder, "kanalwerk"), "-state:31"]
    expect(argv is not None and argv[1:] == handed, "ruhewacht is handed the card's byte",
           handed, argv)
    kw.wait_exit(WAIT)
    expect(until(lambda: not m.sleep_delay_locks(), WAIT), "no delay lock is left once "
           "ruhewacht listens", "none", m.inhibitors())

    m.prepare_for_sleep(False)
    back = m.find(os.path.join(folder, "kanalwerk"), kw.log, folder, exclude=[kw.pid])
    expect(back is not None, "kanalwerk is back after the resume", "a new kanalwerk",
           kw.log.lines(mark))
    want = startup_writes(31)
    got = _writes(kw, mark, len(want))
    expect(got == want, "the relays come back as the card had them", want, got)


STORIES = [
    ("typed-no-byte", story_typed_no_byte, None),
]
