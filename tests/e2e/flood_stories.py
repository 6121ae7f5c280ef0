"""A flood of commands on a real broker: mosquitto_pub sends as fast as it can to the set topics
of a running kanalwerk. The window keeps answering, memory stays near idle, no channel changes
more than once in 10 ms, the card ends on what the last commands asked for, and a standby
notice in the middle of it is handed off at once. KW_FLOOD sets the number of commands per topic
(odd, so that the toggles end on)."""

import os
import subprocess
import time

from kw_e2e import card_line, expect, startup_writes, until
from mqtt_stories import (BASE, HA_PASSWORD, HA_USER, WAIT, HomeAssistant, _button,
                          _online, _settings, _with_broker)

FLOOD = int(os.environ.get("KW_FLOOD", "200001"))
PAUSE = 0.010  # a channel's least time between two changes from outside
LATE = 0.100  # how far behind the harness may be in reading the lines, at most


def _flood(broker, topic, payload, count):
    """mosquitto_pub sending `payload` `count` times at QoS 0, without a pause."""
    return subprocess.Popen(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port),
                             "-u", HA_USER, "-P", HA_PASSWORD, "-q", "0", "-t", topic,
                             "-m", payload, "--repeat", str(count)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _rss_kb(kw):
    value = kw.status("VmRSS")
    return int(value.split()[0]) if value else 0


def _changes(cards, start, k):
    moments, byte = [], start
    for t, value in cards:
        if (byte ^ value) >> k & 1:
            moments.append(t)
        byte = value
    return moments


def _most_per_window(cards, start, window):
    """The most changes of one channel's bit in any `window` seconds, by the lines' moments."""
    most = 0
    for k in range(8):
        moments = _changes(cards, start, k)
        first = 0
        for last, t in enumerate(moments):
            while t - moments[first] >= window:
                first += 1
            most = max(most, last - first + 1)
    return most


def _pace_deficit(cards, start, pause):
    """How much earlier than one pause apart the changes of a channel came, the worst run of
    them (0 when none did). A line is stamped when the harness reads it, never before it was
    written, and a reader behind for a while stamps a few lines late; over many changes a
    channel changing faster than the pace shows as a deficit that grows with their number."""
    worst = 0.0
    for k in range(8):
        highest = None
        for n, t in enumerate(_changes(cards, start, k)):
            u = t - n * pause
            if highest is not None:
                worst = max(worst, highest - u)
            highest = u if highest is None else max(highest, u)
    return worst


def _click_answer(m, kw, window, channel):
    """Milliseconds from a click on a channel's button to the card line that switches it."""
    mark = kw.log.mark()
    before = kw.log.cards()[-1][1]
    sent = time.monotonic()
    m.click(*_button(m, window, channel))

    def switched():
        byte = before
        for t, value in kw.log.cards(mark):
            if (byte ^ value) >> channel & 1:
                return t
            byte = value
        return None
    at = until(switched, WAIT)
    expect(at is not None, "the click is written", "a card line", kw.log.lines(mark)[-5:])
    return (at - sent) * 1000


def _quiet_card(kw, seconds, timeout):
    """Waits until no card line has come for `seconds`; gives whether that happened."""
    def still():
        cards = kw.log.cards()
        return cards and time.monotonic() - cards[-1][0] >= seconds
    return until(still, timeout, step=0.05)



@_with_broker
def story_flood(m, ctx, broker):
    """TOGGLE on channel 1 and ON/OFF in turn on channel 2, as fast as the broker takes them:
    the card ends on 3, no channel changes twice in 10 ms, memory stays within 10 MB of idle,
    a click is written at once meanwhile, and the skipped commands are said once."""
    folder = m.folder("flood", companion=False)
    _settings(folder, broker)
    ha = HomeAssistant(broker)
    kw = m.start(folder)
    expect(kw.log.wait_cards(1) == [0], "the start-up writes", [0], kw.log.tail())
    expect(_online(ha, 0), "kanalwerk is online", "online", ha.last())
    ha.close()  # a listener of its own would only slow the broker down
    window = m.window_of(kw.pid)
    expect(window is not None, "the window is there", "a window", kw.log.tail())
    idle_click = _click_answer(m, kw, window, 7)
    _click_answer(m, kw, window, 7)  # off again
    kw.log.quiet(1.0)
    idle = _rss_kb(kw)
    mark = kw.log.mark()
    start_byte = kw.log.cards()[-1][1]
    # Channel 2 gets ON and OFF at once, in no known order, and one ON after both.
    floods = [_flood(broker, BASE + "kanal/1/set", "TOGGLE", FLOOD),
              _flood(broker, BASE + "kanal/2/set", "ON", FLOOD // 2),
              _flood(broker, BASE + "kanal/2/set", "OFF", FLOOD // 2)]
    expect(kw.log.wait(lambda log: len(log.cards(mark)) > 20, WAIT), "the flood arrives",
           "card lines", kw.log.lines(mark)[-5:])
    peak, clicks = idle, []
    while any(f.poll() is None for f in floods):
        peak = max(peak, _rss_kb(kw))
        if len(clicks) < 6:
            clicks.append(_click_answer(m, kw, window, 7))
        time.sleep(0.05)
    for f in floods:
        expect(f.returncode == 0, "mosquitto_pub sent everything", 0, f.stderr.read())
    tail = _flood(broker, BASE + "kanal/2/set", "ON", 1)
    tail.wait(WAIT)
    sent_at = time.monotonic()
    expect(_quiet_card(kw, 1.0, WAIT), "the writes end soon after the commands",
           "no card line for 1 s", kw.log.lines()[-5:])
    peak = max(peak, _rss_kb(kw))
    cards = kw.log.cards(mark)
    settled = max(0.0, cards[-1][0] - sent_at)
    end = cards[-1][1]
    # The clicks on channel 8 are the user's own and are not slowed: they are left out.
    want = 3 | (start_byte & 0x80 if len(clicks) % 2 == 0 else (start_byte ^ 0x80) & 0x80)
    expect(end == want, "the card ends on what the last commands asked for", card_line(want),
           card_line(end))
    outside = [(t, v & 0x7F) for t, v in cards]
    raw = _most_per_window(outside, start_byte & 0x7F, PAUSE)
    deficit = _pace_deficit(outside, start_byte & 0x7F, PAUSE)
    gap = min((b - a for k in range(8)
               for a, b in zip(_changes(outside, start_byte & 0x7F, k),
                               _changes(outside, start_byte & 0x7F, k)[1:])), default=1.0)
    # A few changes' worth, for a reader that fell behind; before the bounded inbox a channel
    # changed up to 2 195 times in 10 ms.
    expect(deficit <= LATE, "no channel changes more than once in 10 ms",
           f"changes at least 10 ms apart, but for {LATE * 1000:.0f} ms of late reading",
           f"{deficit * 1000:.1f} ms short of the pace")
    expect(peak - idle <= 10 * 1024, "memory stays within 10 MB of idle",
           f"<= {idle + 10 * 1024} kB", f"{peak} kB (idle {idle} kB)")
    answer = max(clicks)
    # 100 ms is the aim; on a machine shared with builds the bound is loose.
    expect(answer < 500, "the window answers a click during the flood", "< 500 ms",
           f"{answer:.0f} ms")
    said = [ln for ln in kw.log.lines() if "schneller, als ein Relais schaltet" in ln]
    expect(len(said) == 1, "the skipped commands are said once", "one report", said)
    return (f"{FLOOD} + 2 x {FLOOD // 2} + 1 commands: {len(cards)} card lines; per channel at "
            f"most {raw} changes in a 10 ms window of the lines' moments, least gap "
            f"{gap * 1000:.2f} ms, {deficit * 1000:.1f} ms short of the pace; VmRSS idle {idle} kB, "
            f"peak {peak} kB (+{peak - idle} kB), "
            f"click to card line idle {idle_click:.0f} ms, during the flood "
            f"{min(clicks):.0f}-{answer:.0f} ms; last write {settled * 1000:.0f} ms after the "
            f"last command was sent; end byte {end}")


@_with_broker
def story_flood_standby(m, ctx, broker):
    """PrepareForSleep(true) in the middle of a flood: Ruhewacht starts within a second with the
    byte the card had, the flood switches nothing after the notice, and after the resume the
    relays come back with that byte."""
    folder = m.folder("flood-sleep")
    _settings(folder, broker)
    ha = HomeAssistant(broker)
    kw = m.start(folder, args=["-state:4"])
    expect(kw.log.wait_cards(len(startup_writes(4))) == startup_writes(4), "the start-up writes",
           startup_writes(4), kw.log.tail())
    expect(_online(ha, 4), "kanalwerk is online", "online, state 4", ha.last())
    ha.close()
    expect(until(m.sleep_delay_locks, WAIT), "kanalwerk holds its delay lock", "a lock",
           m.inhibitors())
    mark = kw.log.mark()
    flood = _flood(broker, BASE + "kanal/1/set", "TOGGLE", FLOOD)
    try:
        expect(kw.log.wait(lambda log: len(log.cards(mark)) > 20, WAIT), "the flood arrives",
               "card lines", kw.log.lines(mark)[-5:])
        # All of it sent: what the program has not done yet waits in it or in the broker.
        flood.wait(WAIT)
        expect(flood.returncode == 0, "mosquitto_pub sent everything", 0, flood.stderr.read())
        notice = time.monotonic()
        m.prepare_for_sleep(True)
        after = kw.log.mark()
        companion = m.find(os.path.join(folder, "ruhewacht"), kw.log, folder, timeout=WAIT)
        started = time.monotonic() - notice
        expect(companion is not None, "ruhewacht starts", "a ruhewacht", kw.log.tail())
        expect(started < 1.0, "the handoff comes within a second of the notice", "< 1 s",
               f"{started:.2f} s")
        expect(kw.wait_exit(WAIT) is not None or not kw.alive(), "kanalwerk ends", "ended",
               kw.log.tail())
        expect(until(lambda: not m.sleep_delay_locks(), WAIT), "its delay lock is gone",
               "none", m.inhibitors())
        late = kw.log.cards(after)
        # Lines written just before the notice may still be in the pipe.
        expect(len(late) <= 2, "the flood switches nothing after the notice", "at most 2 lines "
               "on their way", [v for _, v in late][:20])
    finally:
        flood.kill()
        flood.wait()
    held = kw.log.cards(mark)[-1][1]
    # The first -state: is the handoff's; the program's own argument text follows it.
    handed = [a for a in (companion.cmdline() or []) if a.startswith("-state:")]
    expect(handed[:1] == [f"-state:{held}"], "ruhewacht holds the card's last byte",
           f"-state:{held}", companion.cmdline())
    refused = [ln for ln in kw.log.lines(mark) if "Befehle von außen werden nicht mehr" in ln]
    expect(len(refused) <= 1, "the refused commands are said once at most", "one line", refused)
    mark = kw.log.mark()
    m.prepare_for_sleep(False)
    back = m.find(os.path.join(folder, "kanalwerk"), kw.log, folder, exclude=[kw.pid])
    expect(back is not None, "kanalwerk is back after the resume", "a new kanalwerk",
           kw.log.lines(mark))
    want = startup_writes(held)
    got = kw.log.wait_cards(len(want), since=mark)
    expect(got[:len(want)] == want, "the relays come back with the byte of the notice", want, got)
    return f"handoff {started * 1000:.0f} ms after PrepareForSleep(true), byte {held}"


STORIES = [
    ("flood", story_flood, None),
    ("flood-standby", story_flood_standby, None),
]
