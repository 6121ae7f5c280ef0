"""The real kanalwerk on a real broker: Debian's mosquitto on 127.0.0.1 of the run's own network,
with a password file and an ACL, and a paho-mqtt client in the part of Home Assistant. It reads
the discovery records, switches through the command topics and watches the card's lines and the
state topics; the broker goes away and comes back; a wrong password, a password file others can
read, a megabyte and other things that are no command; the handoff before standby."""

import glob
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import threading
import time

import kw_e2e as e2e
from kw_e2e import card_line, expect, startup_writes, until

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
QUIET = 0.4
NODE = "werkbank"
BASE = f"kanalwerk/{NODE}/"
KW_USER, KW_PASSWORD = "kanalwerk", "relais-geheim"
HA_USER, HA_PASSWORD = "homeassistant", "ha-geheim"


def _loopback_up():
    """The run's own network namespace starts with its loopback down."""
    if shutil.which("ip"):
        subprocess.run(["ip", "link", "set", "lo", "up"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    """mosquitto with its own config, password file and ACL, on a free port of 127.0.0.1. It
    drops to the user mosquitto, so its files lie in a folder that user can read."""

    def __init__(self, tls=False):
        for tool in ("mosquitto", "mosquitto_passwd"):
            if not shutil.which(tool):
                raise e2e.Unavailable(f"no {tool} (Debian: mosquitto)")
        _loopback_up()
        self.dir = tempfile.mkdtemp(prefix="kw-broker-")
        os.chmod(self.dir, 0o755)
        self.port = _free_port()
        passwords = os.path.join(self.dir, "passwd")
        for i, (user, password) in enumerate([(KW_USER, KW_PASSWORD), (HA_USER, HA_PASSWORD)]):
            subprocess.run(["mosquitto_passwd", "-b"] + (["-c"] if i == 0 else []) +
                           [passwords, user, password], check=True, capture_output=True)
        acl = os.path.join(self.dir, "acl")
        with open(acl, "w") as f:
            # Kanalwerk writes its own topics and the discovery records; Home Assistant reads
            # those and writes the commands.
            f.write(f"user {KW_USER}\ntopic readwrite kanalwerk/{NODE}/#\n"
                    "topic write homeassistant/#\n"
                    f"user {HA_USER}\ntopic readwrite kanalwerk/#\ntopic read homeassistant/#\n")
        self.conf = os.path.join(self.dir, "mosquitto.conf")
        with open(self.conf, "w") as f:
            f.write(f"per_listener_settings false\nallow_anonymous false\n"
                    f"password_file {passwords}\nacl_file {acl}\npersistence false\n"
                    "log_dest stderr\nlog_type error\nlog_type warning\nlog_type notice\n"
                    f"listener {self.port} 127.0.0.1\n")
            if tls:
                self.tls_port = _free_port()
                self.ca = self._certificates()
                f.write(f"listener {self.tls_port} 127.0.0.1\ncafile {self.ca}\n"
                        f"certfile {self.dir}/server.crt\nkeyfile {self.dir}/server.key\n")
        for name in os.listdir(self.dir):
            os.chmod(os.path.join(self.dir, name), 0o644)
        self.proc = None
        self.start()

    def _certificates(self):
        """A CA of the run's own and a certificate for 127.0.0.1 signed by it."""
        if not shutil.which("openssl"):
            raise e2e.Unavailable("no openssl")
        d = self.dir

        def run(*args):
            subprocess.run(["openssl", *args], check=True, capture_output=True)
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=kw-ca",
            "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.crt")
        run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
            "-keyout", f"{d}/server.key", "-out", f"{d}/server.csr")
        with open(f"{d}/san.ext", "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\n")
        run("x509", "-req", "-in", f"{d}/server.csr", "-CA", f"{d}/ca.crt", "-CAkey",
            f"{d}/ca.key", "-CAcreateserial", "-days", "2", "-extfile", f"{d}/san.ext",
            "-out", f"{d}/server.crt")
        return f"{d}/ca.crt"

    def start(self):
        self.log = open(os.path.join(self.dir, "broker.log"), "ab")
        self.proc = subprocess.Popen(["mosquitto", "-c", self.conf], stdout=self.log,
                                     stderr=self.log, stdin=subprocess.DEVNULL)

        def listening():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    return True
            except OSError:
                return False
        if not until(listening, WAIT, step=0.02):
            raise e2e.Failed("mosquitto does not listen on 127.0.0.1:%d" % self.port)

    def refusals(self):
        """How many logins the broker refused (its notice of each, in its log)."""
        with open(os.path.join(self.dir, "broker.log"), "rb") as f:
            return f.read().count(b"disconnected, not authorised")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        self.proc = None
        self.log.close()

    def close(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class HomeAssistant:
    """A paho-mqtt client that keeps every message it hears, in order, and the last of each
    topic."""

    def __init__(self, broker, user=HA_USER, password=HA_PASSWORD):
        try:
            import paho.mqtt.client as mqtt
        except ImportError:
            raise e2e.Unavailable("no paho-mqtt (Debian: python3-paho-mqtt)")
        self.cond = threading.Condition()
        self.messages = []  # (monotonic, topic, payload bytes, retain)
        self.client = mqtt.Client(client_id=f"ha-{os.getpid()}-{time.monotonic_ns()}")
        self.client.username_pw_set(user, password)
        self.client.on_message = self._heard
        self.client.on_connect = lambda c, *_: c.subscribe([("kanalwerk/#", 1),
                                                            ("homeassistant/#", 1)])
        self.client.connect("127.0.0.1", broker.port, keepalive=30)
        self.client.loop_start()

    def _heard(self, client, userdata, msg):
        with self.cond:
            self.messages.append((time.monotonic(), msg.topic, msg.payload, bool(msg.retain)))
            self.cond.notify_all()

    def mark(self):
        with self.cond:
            return len(self.messages)

    def since(self, mark=0):
        with self.cond:
            return list(self.messages[mark:])

    def last(self, mark=0):
        return {t: p.decode(errors="replace") for _, t, p, _ in self.since(mark)}

    def wait_for(self, probe, timeout=WAIT, mark=0):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                got = probe(self.last_locked(mark))
                if got or time.monotonic() >= deadline:
                    return got
                self.cond.wait(0.05)

    def last_locked(self, mark):
        return {t: p.decode(errors="replace") for _, t, p, _ in self.messages[mark:]}

    def publish(self, topic, payload, retain=False):
        info = self.client.publish(topic, payload, qos=1, retain=retain)
        info.wait_for_publish(WAIT)

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


def _settings(folder, broker, password=KW_PASSWORD, mode=0o600, extra="", port=None):
    secret = os.path.join(folder, "mqtt-passwort")
    with open(secret, "w") as f:
        f.write(password + "\n")
    os.chmod(secret, mode)
    # Channel 3's name needs escaping in JSON: quotes and an umlaut (Windows-1252 in the file).
    text = ("[Captions]\r\nChn_2=Pumpe \"S\xfcd\"\r\n[MQTT]\r\nHost=127.0.0.1\r\n"
            f"Port={port or broker.port}\r\nNode={NODE}\r\nUser={KW_USER}\r\n"
            f"PasswordFile={secret}\r\n{extra}")
    with open(os.path.join(folder, "kanalwerk.dat"), "wb") as f:
        f.write(text.encode("cp1252"))


def _discovered(last):
    configs = {t: v for t, v in last.items()
               if t.startswith(f"homeassistant/switch/kanalwerk_{NODE}_") and v}
    return configs if len(configs) == 8 else None


def _online(ha, state, mark=0, timeout=WAIT):
    """Everything of a connected kanalwerk with `state` on the broker: discovery, states, output,
    online."""
    def probe(last):
        if last.get(BASE + "availability") != "online" or not _discovered(last):
            return None
        for k in range(1, 9):
            if last.get(f"{BASE}kanal/{k}/state") != ("ON" if state & (1 << (k - 1)) else "OFF"):
                return None
        return last.get(BASE + "output/state") == str(state)
    return ha.wait_for(probe, timeout, mark)


def _reports(kw, mark=0):
    return [ln for ln in kw.log.lines(mark) if ln.startswith("Kanalwerk: ") and "MQTT" in ln]


def _with_broker(story):
    def run(m, ctx):
        broker = Broker()
        try:
            return story(m, ctx, broker)
        finally:
            m.end_programs()
            broker.close()
    run.__doc__ = story.__doc__
    return run


@_with_broker
def story_home_assistant(m, ctx, broker):
    """Discovery as Home Assistant reads it, then switching through its command topics: each
    command is one card line, and the state topics follow."""
    folder = m.folder("mqtt-ha", companion=False)
    _settings(folder, broker)
    ha = HomeAssistant(broker)
    kw = m.start(folder, args=["-state:5"])
    expect(kw.log.wait_cards(len(startup_writes(5))) == startup_writes(5), "the start-up writes",
           startup_writes(5), kw.log.tail())
    expect(_online(ha, 5), "kanalwerk is on the broker with its records and states",
           "8 records, states of 5, online", ha.last())
    configs = {json.loads(v)["unique_id"]: json.loads(v) for v in _discovered(ha.last()).values()}
    c3 = configs[f"kanalwerk_{NODE}_3"]
    expect(c3["name"] == 'Pumpe "Süd"', "the name comes as the tray shows it, escaped",
           'Pumpe "Süd"', c3["name"])
    expect(configs[f"kanalwerk_{NODE}_1"]["name"] == "Kanal 1", "an empty name is the tray's",
           "Kanal 1", configs[f"kanalwerk_{NODE}_1"]["name"])
    expect(c3["command_topic"] == BASE + "kanal/3/set" and
           c3["state_topic"] == BASE + "kanal/3/state" and
           c3["availability_topic"] == BASE + "availability" and
           c3["payload_on"] == "ON" and c3["payload_off"] == "OFF" and
           c3["device"]["name"] == f"Kanalwerk {NODE}", "the record's topics and device",
           "topics under " + BASE, c3)
    # What a Home Assistant that starts later finds: all of it retained.
    later = HomeAssistant(broker)
    expect(_online(later, 5), "a later subscriber gets everything", "retained", later.last())
    retained = {t for _, t, _, r in later.since() if r}
    expect(set(later.last()) <= retained, "records, states and availability are retained",
           sorted(later.last()), sorted(retained))
    later.close()

    # Home Assistant switches: each command one card line, the state topic after it.
    steps = [(configs[f"kanalwerk_{NODE}_2"]["command_topic"], "ON", 7, {"2": "ON"}),
             (BASE + "kanal/1/set", "TOGGLE", 6, {"1": "OFF"}),
             (BASE + "kanal/3/set", "off", 2, {"3": "OFF"})]
    for topic, payload, byte, states in steps:
        mark, hmark = kw.log.mark(), ha.mark()
        ha.publish(topic, payload)
        got = kw.log.wait_cards(1, since=mark)
        expect(got == [byte], f"{payload} on {topic} is one card line", card_line(byte),
               kw.log.lines(mark))
        for k, want in states.items():
            expect(ha.wait_for(lambda last: last.get(f"{BASE}kanal/{k}/state") == want,
                               mark=hmark), f"kanal/{k}/state follows", want, ha.last(hmark))
        expect(ha.wait_for(lambda last: last.get(BASE + "output/state") == str(byte),
                           mark=hmark), "output/state follows", byte, ha.last(hmark))
    mark = kw.log.mark()
    ha.publish(BASE + "kanal/2/set", "ON")
    kw.log.quiet(QUIET)
    expect(kw.log.cards(mark) == [], "ON for a channel that is on writes nothing", "no write",
           kw.log.lines(mark))
    mark, hmark = kw.log.mark(), ha.mark()
    ha.publish(BASE + "output/set", "129")
    expect(kw.log.wait_cards(1, since=mark) == [129], "output/set as if typed", card_line(129),
           kw.log.lines(mark))
    expect(ha.wait_for(lambda last: last.get(BASE + "output/state") == "129", mark=hmark),
           "output/state 129", "129", ha.last(hmark))
    expect(_reports(kw) == [], "no report on the way", "none", _reports(kw))
    # Killed, the broker says it for the program: its will.
    hmark = ha.mark()
    os.kill(kw.pid, signal.SIGKILL)
    expect(ha.wait_for(lambda last: last.get(BASE + "availability") == "offline", mark=hmark),
           "the will says offline", "offline", ha.last(hmark))
    ha.close()


@_with_broker
def story_pulse(m, ctx, broker):
    """Home Assistant's button of a channel with a stored time, pressed as Home Assistant does:
    on, then off by the program; the button is there for that channel alone."""
    folder = m.folder("mqtt-pulse", companion=False)
    _settings(folder, broker, extra="[Pulse]\r\nChn_4=300\r\n")
    ha = HomeAssistant(broker)
    kw = m.start(folder)
    expect(kw.log.wait_cards(1) == [0], "the start-up's write", [card_line(0)], kw.log.tail())
    expect(_online(ha, 0), "kanalwerk is on the broker", "online", ha.last())
    prefix = f"homeassistant/button/kanalwerk_{NODE}_"
    buttons = ha.wait_for(lambda last: {t: v for t, v in last.items()
                                        if t.startswith(prefix) and v} or None)
    expect(buttons is not None and list(buttons) == [prefix + "5_puls/config"],
           "one button, for channel 5", [prefix + "5_puls/config"], buttons)
    button = json.loads(buttons[prefix + "5_puls/config"])
    expect(button["command_topic"] == BASE + "kanal/5/pulse" and button["payload_press"] == "300",
           "the button pulses channel 5 for its stored time", "kanal/5/pulse, 300", button)
    mark, hmark = kw.log.mark(), ha.mark()
    ha.publish(button["command_topic"], button["payload_press"])
    kw.log.wait_cards(2, since=mark)
    cards = kw.log.cards(mark)
    expect([v for _, v in cards] == [16, 0], "pressed: on, then off by the program",
           [card_line(16), card_line(0)], kw.log.lines(mark))
    expect(cards[1][0] - cards[0][0] >= 0.2, "off about 300 ms later", ">= 0.2 s",
           cards[1][0] - cards[0][0])
    states = [p.decode() for _, t, p, _ in ha.since(hmark) if t == BASE + "kanal/5/state"]
    expect(ha.wait_for(lambda last: last.get(BASE + "kanal/5/state") == "OFF", mark=hmark),
           "kanal/5/state ends OFF", "OFF", states)
    ha.close()


@_with_broker
def story_no_command(m, ctx, broker):
    """A megabyte, JSON-like payloads, a channel 9, a number that is no byte and a retained
    command: no relay moves, one report per kind, and the next real command still works."""
    folder = m.folder("mqtt-bad", companion=False)
    _settings(folder, broker)
    ha = HomeAssistant(broker)
    # Left on the broker before the start: an old command, which kanalwerk hears at its
    # subscription as retained. (Published while it listens, it would be a command given now.)
    ha.publish(BASE + "kanal/4/set", "ON", retain=True)
    kw = m.start(folder, args=["-state:3"])
    expect(_online(ha, 3), "kanalwerk is online", "online, state 3", ha.last())
    mark = kw.log.mark()
    for _ in range(2):
        ha.publish(BASE + "kanal/1/set", b"O" * (1 << 20))
        for payload in ['{"state": "ON"}', '{"state": "OFF"', "ON}", '["ON"]', "", "\x00ON",
                        "null"]:
            ha.publish(BASE + "kanal/2/set", payload)
        ha.publish(BASE + "kanal/9/set", "ON")
        ha.publish(BASE + "kanal/0/set", "OFF")
        for payload in ["abc", "256", "-1", "{\"value\": 7}", "1" * 4096]:
            ha.publish(BASE + "output/set", payload)
    kw.log.quiet(QUIET)
    expect(kw.log.cards(mark) == [], "nothing of it reaches the card", "no write",
           kw.log.lines(mark))
    expect([v for _, v in kw.log.cards()] == startup_writes(3),
           "the retained ON switched nothing", startup_writes(3), kw.log.lines())
    reports = _reports(kw)
    kinds = ["kein Schaltbefehl", "keinen Kanal von 1 bis 8", "keine Zahl von 0 bis 255",
             "retained"]
    expect(len(reports) == 4 and all(sum(k in r for r in reports) == 1 for k in kinds),
           "one report per kind", kinds, reports)
    expect(max(len(r) for r in reports) < 400, "a megabyte is not repeated in a report",
           "short lines", [len(r) for r in reports])
    mark = kw.log.mark()
    ha.publish(BASE + "kanal/4/set", "", retain=True)  # gone from the broker
    ha.publish(BASE + "kanal/8/set", "ON")
    expect(kw.log.wait_cards(1, since=mark) == [131], "a real command still works",
           card_line(131), kw.log.lines(mark))
    ha.close()


@_with_broker
def story_broker_away(m, ctx, broker):
    """The broker down at the start, then up; going away while the program runs and coming back
    empty: each time kanalwerk returns with availability, states and records, and the window
    never waits meanwhile."""
    broker.stop()
    folder = m.folder("mqtt-away", companion=False)
    _settings(folder, broker)
    kw = m.start(folder, args=["-state:1"])
    expect(kw.log.wait_cards(len(startup_writes(1))) == startup_writes(1),
           "the start-up does not wait for the broker", startup_writes(1), kw.log.tail())
    time.sleep(1.5)
    broker.start()
    ha = HomeAssistant(broker)
    expect(_online(ha, 1), "a broker up later gets everything", "online, state 1", ha.last())
    # Away, and back without anything retained (no persistence): everything again.
    broker.stop()
    ha.close()
    window = m.window_of(kw.pid)
    expect(window is not None, "the window is there", "a window", kw.log.tail())
    mark = kw.log.mark()
    m.click(*_button(m, window, 1))
    expect(kw.log.wait_cards(1, since=mark) == [3], "a click while the broker is away",
           card_line(3), kw.log.lines(mark))
    broker.start()
    ha = HomeAssistant(broker)
    expect(_online(ha, 3), "back with what changed meanwhile", "online, state 3", ha.last())
    expect(_reports(kw) == [], "a broker away is no fault to report", "none", _reports(kw))
    ha.close()


def _button(m, window, index):
    x, y, _, _ = m.geometry(window)
    t = e2e.TWIPS_PER_PIXEL
    return x + (120 + 615 // 2) // t, y + (120 + 600 * index + 615 // 2) // t


@_with_broker
def story_login(m, ctx, broker):
    """A wrong password: one report, however often it tries, and nothing on the broker. A
    password file others can read: MQTT stays off, with one report, and no attempt at all."""
    folder = m.folder("mqtt-wrong", companion=False)
    _settings(folder, broker, password="falsch")
    ha = HomeAssistant(broker)
    kw = m.start(folder)
    expect(kw.log.wait_cards(1) == [0], "the start-up writes", [0], kw.log.tail())
    until(lambda: _reports(kw), WAIT)
    # Counted once the broker has refused the first attempt and the two after it.
    expect(until(lambda: broker.refusals() >= 3, WAIT), "three attempts refused", ">= 3",
           broker.refusals())
    kw.log.quiet(0.5)
    reports = _reports(kw)
    expect(len(reports) == 1 and "lehnt die Anmeldung ab" in reports[0],
           "a refused login is reported once", "one report", reports)
    expect(BASE + "availability" not in ha.last(), "nothing reaches the broker", "no topic",
           ha.last())
    m.end_programs()

    folder = m.folder("mqtt-open", companion=False)
    _settings(folder, broker, mode=0o644)
    kw = m.start(folder)
    expect(kw.log.wait_cards(1) == [0], "the start-up writes", [0], kw.log.tail())
    until(lambda: _reports(kw), WAIT)
    kw.log.quiet(1.0)
    reports = _reports(kw)
    expect(len(reports) == 1 and "andere Benutzer lesen" in reports[0],
           "a password file others can read is refused", "one report", reports)
    expect(ha.last() == {}, "no attempt with it", "nothing on the broker", ha.last())
    ha.close()


@_with_broker
def story_handoff(m, ctx, broker):
    """Before the handoff to Ruhewacht, "offline"; after the resume the restarted program comes
    back as at a start."""
    folder = m.folder("mqtt-sleep")
    _settings(folder, broker)
    ha = HomeAssistant(broker)
    kw = m.start(folder, args=["-state:9"])
    expect(_online(ha, 9), "kanalwerk is online", "online, state 9", ha.last())
    hmark = ha.mark()
    m.prepare_for_sleep(True)
    expect(ha.wait_for(lambda last: last.get(BASE + "availability") == "offline", mark=hmark),
           "offline before the handoff", "offline", ha.last(hmark))
    expect(kw.wait_exit(WAIT) is not None, "kanalwerk ends for the handoff", "ended",
           kw.log.tail())
    offline_at = [t for t, topic, p, _ in ha.since(hmark) if topic == BASE + "availability"]
    hmark = ha.mark()
    m.prepare_for_sleep(False)
    expect(_online(ha, 9, mark=hmark), "back after the resume with everything", "online, 9",
           ha.last(hmark))
    expect(len(offline_at) == 1, "one offline", 1, offline_at)
    ha.close()


@_with_broker
def story_set_against_click(m, ctx, broker):
    """The time from a remote set to the card line, beside a click's (figures for
    docs/PERFORMANCE.md; printed, bounded only loosely)."""
    folder = m.folder("mqtt-time", companion=False)
    _settings(folder, broker)
    ha = HomeAssistant(broker)
    kw = m.start(folder)
    expect(_online(ha, 0), "kanalwerk is online", "online", ha.last())
    window = m.window_of(kw.pid)
    expect(window is not None, "the window is there", "a window", kw.log.tail())
    remote, click = [], []
    for i in range(15):
        mark = kw.log.mark()
        sent = time.monotonic()
        ha.publish(BASE + "kanal/1/set", "TOGGLE")
        kw.log.wait_cards(1, since=mark)
        cards = kw.log.cards(mark)
        expect(len(cards) == 1, "one card line per set", 1, kw.log.lines(mark))
        remote.append((cards[0][0] - sent) * 1000)
        mark = kw.log.mark()
        point = _button(m, window, 1)
        sent = time.monotonic()
        m.click(*point)
        kw.log.wait_cards(1, since=mark)
        cards = kw.log.cards(mark)
        expect(len(cards) == 1, "one card line per click", 1, kw.log.lines(mark))
        click.append((cards[0][0] - sent) * 1000)
    r, c = statistics.median(remote), statistics.median(click)
    expect(r < 1000, "a remote set reaches the card within a second", "< 1000 ms", r)
    # What the connection costs while nothing happens: the network thread's turns.
    ticks = os.sysconf("SC_CLK_TCK")
    before, t0 = _cpu_ticks(kw.pid), time.monotonic()
    time.sleep(5)
    idle = (_cpu_ticks(kw.pid) - before) / ticks / (time.monotonic() - t0) * 100
    ha.close()
    return (f"remote set to card line {r:.1f} ms median of {len(remote)} "
            f"({min(remote):.1f}-{max(remote):.1f}); xdotool click {c:.1f} ms "
            f"({min(click):.1f}-{max(click):.1f}); idle CPU while connected {idle:.2f} %")


def _cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def story_tls(m, ctx):
    """CAFile turns TLS on: kanalwerk reaches the broker's TLS listener, whose certificate its
    CA signed; with a CA that signed nothing of the broker's it never gets there."""
    with Broker(tls=True) as broker:
        folder = m.folder("mqtt-tls", companion=False)
        _settings(folder, broker, port=broker.tls_port, extra=f"CAFile={broker.ca}\r\n")
        ha = HomeAssistant(broker)  # on the plain listener of the same broker
        kw = m.start(folder, args=["-state:2"])
        expect(_online(ha, 2), "online through TLS", "online, state 2", ha.last())
        mark = kw.log.mark()
        ha.publish(BASE + "kanal/1/set", "ON")
        expect(kw.log.wait_cards(1, since=mark) == [3], "a command through TLS", card_line(3),
               kw.log.lines(mark))
        m.end_programs()
        expect(ha.wait_for(lambda last: last.get(BASE + "availability") == "offline"),
               "its end leaves offline (the will)", "offline", ha.last())
        # What kanalwerk left retained (the commands it heard were not; an empty record takes a
        # retained one away and is not kept itself).
        retained = {t: p for t, p in ha.last().items() if not t.endswith("/set") and p}
        ha.close()

        other = os.path.join(m.root, "other-ca")
        os.makedirs(other)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=other", "-keyout", f"{other}/ca.key", "-out",
                        f"{other}/ca.crt"], check=True, capture_output=True)
        folder = m.folder("mqtt-tls-other", companion=False)
        _settings(folder, broker, port=broker.tls_port, extra=f"CAFile={other}/ca.crt\r\n")
        ha = HomeAssistant(broker)
        # The broker hands the retained topics to a new subscriber when it likes: all of them
        # are in before the mark, or they count as news from the second kanalwerk.
        expect(ha.wait_for(lambda last: last == retained), "the retained topics are heard",
               retained, ha.last())
        mark = ha.mark()
        kw = m.start(folder)
        expect(kw.log.wait_cards(1) == [0], "the start-up writes", [0], kw.log.tail())
        # The report marks the first failed handshake; the quiet after it leaves room for more.
        until(lambda: _reports(kw), WAIT)
        kw.log.quiet(2.5)
        expect(ha.last(mark) == {} and ha.last().get(BASE + "availability") == "offline",
               "a broker the CA did not sign gets nothing", "nothing new", ha.last(mark))
        reports = _reports(kw)
        expect(len(reports) == 1 and "TLS" in reports[0], "the failed handshake is reported once",
               "one report", reports)
        ha.close()


def _name_field(m, window, index):
    x, y, _, _ = m.geometry(window)
    t = e2e.TWIPS_PER_PIXEL
    return x + (840 + 2655 // 2) // t, y + (165 + 600 * index + 285 // 2) // t


@_with_broker
def story_name_typed(m, ctx, broker):
    """ "Heizung Keller" typed letter by letter into the first name field, then Tab: Home
    Assistant gets one discovery record with the name, not one per letter."""
    folder = m.folder("mqtt-name", companion=False)
    _settings(folder, broker)
    ha = HomeAssistant(broker)
    kw = m.start(folder)
    expect(_online(ha, 0), "kanalwerk is online", "online, all off", ha.last())
    window = m.window_of(kw.pid)
    expect(window is not None, "the window is there", "a window", kw.log.tail())
    record = f"homeassistant/switch/kanalwerk_{NODE}_1/config"
    hmark = ha.mark()
    m.click(*_name_field(m, window, 0))
    expect(m.xdotool("type", "--delay", "30", "Heizung Keller") is not None,
           "xdotool types the name", "typed", "xdotool failed")
    expect(m.xdotool("key", "--clearmodifiers", "Tab") is not None, "Tab leaves the field",
           "pressed", "xdotool failed")
    expect(ha.wait_for(lambda last: record in last and
                       json.loads(last[record])["name"] == "Heizung Keller", mark=hmark),
           "the record with the name comes once the field is left", "Heizung Keller",
           ha.last(hmark).get(record))
    # A round trip after it: what kanalwerk sent before its answer has arrived by then.
    ha.publish(BASE + "kanal/2/set", "ON")
    expect(ha.wait_for(lambda last: last.get(BASE + "kanal/2/state") == "ON", mark=hmark),
           "a command's state comes after it", "ON", ha.last(hmark))
    records = [p for _, t, p, _ in ha.since(hmark) if t == record]
    expect(len(records) == 1, "one record for the name, not one per letter", 1,
           [json.loads(p)["name"] for p in records])
    ha.close()


@_with_broker
def story_blink_paced(m, ctx, broker):
    """Six channels blinking every 10 ms and two every 30 ms switch the card hundreds of times a
    second; the broker gets each state and the output at most once a second, and
    kanal/K/blink names the group, retained."""
    folder = m.folder("mqtt-blink", companion=False)
    groups = ("[Blinker_1]\r\nSpeed=10\r\n" +
              "".join(f"Chn_{i}=1\r\n" for i in range(6)) +
              "[Blinker_2]\r\nSpeed=30\r\nChn_6=1\r\nChn_7=1\r\n")
    _settings(folder, broker, extra=groups)
    ha = HomeAssistant(broker)
    kw = m.start(folder)
    blink = {f"{BASE}kanal/{k}/blink": "1" if k <= 6 else "2" for k in range(1, 9)}
    expect(ha.wait_for(lambda last: all(last.get(t) == v for t, v in blink.items())),
           "kanal/K/blink names each channel's group", blink, ha.last())
    later = HomeAssistant(broker)
    expect(later.wait_for(lambda last: all(last.get(t) == v for t, v in blink.items())),
           "a later subscriber finds the groups retained", blink, later.last())
    later.close()
    hmark, cmark = ha.mark(), kw.log.mark()
    t0 = time.monotonic()
    # Measured over 2000 of the card's changes (about 3 s: six a tick of 10 ms, two of 30 ms).
    writes = len(kw.log.wait_cards(2000, since=cmark))
    took = time.monotonic() - t0
    heard = ha.since(hmark)
    expect(writes >= 2000, "the card blinks all the while", ">= 2000 writes", writes)
    states = {}
    for t, topic, _, _ in heard:
        if topic.endswith("/state"):
            states.setdefault(topic, []).append(t)
    expect(all(len(v) <= took + 1.5 for v in states.values()),
           "at most one state per topic and second (with the slack of the network)",
           f"<= {took + 1.5:.1f} in {took:.1f} s", {k: len(v) for k, v in states.items()})
    gaps = [b - a for v in states.values() for a, b in zip(v, v[1:])]
    expect(all(g > 0.8 for g in gaps), "no two states of a topic within a second",
           "gaps > 0.8 s", sorted(gaps)[:5])
    expect(len(heard) <= 9 * (took + 1.5), "nothing else goes out meanwhile",
           "a state per topic and second", len(heard))
    ha.close()


@_with_broker
def story_same_node(m, ctx, broker):
    """One kanalwerk.dat copied to a second account's program folder (as if to a second PC): two
    programs under one Node. Each gets a client id of its own, so neither throws the other off
    the broker; the first says once that a second one came."""
    user = (1000, 1000)
    first = m.folder("mqtt-first", companion=False)
    second = m.folder("mqtt-second", companion=False)
    _settings(first, broker)
    _settings(second, broker)
    home = os.path.join(m.root, "second-home")
    os.makedirs(home, mode=0o700)
    for path in (second, home, *(os.path.join(second, n) for n in os.listdir(second))):
        os.chown(path, *user)
    os.chmod(m.root, 0o711)
    run = e2e.login_folder(*user)
    ha = HomeAssistant(broker)
    one = m.start(first)
    expect(_online(ha, 0), "the first is online", "online", ha.last())

    def ids():
        return {p for _, t, p, _ in ha.since() if t == BASE + "client"}
    two = m.start(second, env=m.env(HOME=home, XDG_RUNTIME_DIR=run),
                  prefix=("setpriv", "--reuid=1000", "--regid=1000", "--clear-groups", "--"))
    expect(until(lambda: len(ids()) == 2, WAIT), "the second connects with an id of its own",
           "two ids", (ids(), two.log.tail()))
    expect(until(lambda: _reports(one), WAIT), "the first reports the second", "a report",
           one.log.tail())
    # Both stay: a client id taken twice would have the broker end the older connection.
    marks = one.log.mark(), two.log.mark()
    ha.publish(BASE + "kanal/1/set", "ON")
    expect(one.log.wait_cards(1, since=marks[0]) == [1] and
           two.log.wait_cards(1, since=marks[1]) == [1],
           "both are connected and both hear the command", "a card line each",
           (one.log.lines(marks[0]), two.log.lines(marks[1])))
    with open(os.path.join(broker.dir, "broker.log"), "rb") as f:
        kicked = f.read().count(b"already connected")
    expect(kicked == 0, "the broker never ends one for the other", 0, kicked)
    one.log.quiet(0.5)
    said = _reports(one)
    expect(len(said) == 1 and "zweites Programm" in said[0], "said once", "one report", said)
    os.chmod(m.root, 0o700)
    ha.close()
NOT_SWITCHED_TIP = "Kanalwerk – Relais nicht geschaltet (kein Parallelport)"
NOT_SWITCHED_TITLE = "Kanalwerk ohne Karte"  # the window's title bar holds no more
MESSAGE_SHOWN = 10  # seconds Qt keeps a StatusNotifier icon's message in its tip


def _sni_get(m, host, prop):
    """A property of the last item that registered with the StatusNotifier watcher, as gdbus
    prints it; Qt registers a service name or its object path (the item lives at the sender)."""
    items = [ln.split(" ", 2) for ln in host.lines() if ln.startswith("item ")]
    if not items:
        return "error: no item"
    _, sender, service = items[-1]
    dest, path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
    return m.bus_call(dest, path, "org.freedesktop.DBus.Properties.Get",
                      "org.kde.StatusNotifierItem", prop, address=m.session_bus)


def _red_pixels(pixmaps):
    """Pixels of the icon's pictures (ARGB, bytes in network order) that are of the mark's red."""
    count = 0
    for block in re.findall(r"\[byte ([^\]]*)\]", pixmaps):
        b = [int(v, 16) for v in re.findall(r"0x([0-9a-f]{2})", block)]
        count += sum(1 for i in range(0, len(b) - 3, 4)
                     if b[i] > 0x80 and b[i + 1] > 0xb0 and b[i + 2] < 0x50 and b[i + 3] < 0x50)
    return count


def _card_property(m):
    out = m.bus_call("de.kanalwerk.Kanalwerk", "/de/kanalwerk/Kanalwerk",
                     "org.freedesktop.DBus.Properties.Get", "de.kanalwerk.Kanalwerk", "Card",
                     address=m.session_bus)
    found = re.match(r"^\(<'(.*)'>,\)$", out)
    return json.loads(found.group(1)) if found else out


@_with_broker
def story_no_port(m, ctx, broker):
    """Without a port that can be reached the simulated card stands in and switches nothing: the
    icon keeps a mark and its tip says so, the title of the shown window too; Home Assistant's
    switches are unavailable (availability offline) and the retained card record and the D-Bus
    property Card say why. The simulated card asked for is no news: online, no mark."""
    if glob.glob("/dev/parport*") or glob.glob("/proc/sys/dev/parport/parport*"):
        raise e2e.Unavailable("this machine has a parallel port")
    host = m.start_sni_host()
    seen = {}
    try:
        for name, changes in (("asked for", {}), ("no port", {"KW_SIMULATED_CARD": None})):
            folder = m.folder("mqtt-card-" + name.replace(" ", "-"), companion=False)
            _settings(folder, broker)
            # What the run before left retained is not this run's word: cleared (acknowledged by
            # the broker) before Home Assistant subscribes, it hears only this run's.
            cleaner = HomeAssistant(broker)
            for topic in ("card", "availability"):
                cleaner.publish(BASE + topic, "", retain=True)
            cleaner.close()
            ha = HomeAssistant(broker)
            hmark = ha.mark()
            since = sum(1 for ln in host.lines() if ln.startswith("item "))
            # On the bus before the start-up's write: the way it chooses is announced.
            announced = os.path.join(m.root, "logs", f"card-{len(seen)}.log")
            with open(announced, "w") as f:
                monitor = subprocess.Popen(
                    ["dbus-monitor", "--address", m.session_bus,
                     "type='signal',member='PropertiesChanged',path='/de/kanalwerk/Kanalwerk'"],
                    stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.DEVNULL,
                    env=m._tool_env())
            m._children.append(monitor)
            until(lambda: os.path.getsize(announced) > 0, WAIT)  # listening
            kw = m.start(folder, env=m.env(**changes))
            expect(kw.log.wait_cards(1) == [0], f"{name}: the start-up's write on the card line",
                   [0], kw.log.tail())
            expect(host.wait(lambda lg: sum(1 for ln in lg.lines() if ln.startswith("item "))
                             > since, WAIT), f"{name}: the icon is in the tray", "an item",
                   host.lines())
            driven = name == "asked for"
            card = ha.wait_for(lambda last: last.get(BASE + "card") and
                               last.get(BASE + "availability") and last, mark=hmark)
            expect(card and card[BASE + "availability"] == ("online" if driven else "offline"),
                   f"{name}: availability", "online" if driven else "offline", ha.last())
            record = json.loads(card[BASE + "card"])
            want = ({"way": "simulated", "why": "asked", "port": "0378"} if driven else
                    {"way": "simulated", "why": "no_port", "port": "0378"})
            expect({k: record.get(k) for k in want} == want and
                   (driven or record.get("text", "").startswith("Kein Parallelport an 0378")),
                   f"{name}: the retained card record", want, record)
            # Live to who listens already; held for who comes later.
            late = HomeAssistant(broker)
            late.wait_for(lambda last: last.get(BASE + "card") and last.get(BASE + "availability"))
            retained = [(t, p.decode(), r) for _, t, p, r in late.since()
                        if t in (BASE + "card", BASE + "availability")]
            late.close()
            expect(sorted(retained) == sorted([(BASE + "card", card[BASE + "card"], True),
                                               (BASE + "availability",
                                                card[BASE + "availability"], True)]),
                   f"{name}: the card record and the availability are retained", "both retained",
                   retained)
            expect(_card_property(m) == record, f"{name}: D-Bus Card says the same",
                   record, _card_property(m))

            def card_announced():
                with open(announced) as f:
                    text = f.read()
                return 'string "Card"' in text and f'"why":"{want["why"]}"' in text
            expect(until(card_announced, WAIT), f"{name}: PropertiesChanged carries Card",
                   want["why"], open(announced).read()[-600:])
            monitor.terminate()
            monitor.wait(5)
            # Qt shows the start's report in the tip for ten seconds where no notification
            # server is; the program's own tip comes after it and stays.
            wanted = NOT_SWITCHED_TIP if not driven else "'Kanalwerk', ''"
            tip = until(lambda: (lambda t: t if wanted in t else None)(
                _sni_get(m, host, "ToolTip")), MESSAGE_SHOWN + WAIT) or _sni_get(m, host,
                                                                               "ToolTip")
            expect((NOT_SWITCHED_TIP in tip) != driven and "Kanalwerk" in tip,
                   f"{name}: the icon's tip", "Kanalwerk" if driven else NOT_SWITCHED_TIP, tip)
            seen[name] = _red_pixels(_sni_get(m, host, "IconPixmap"))
            if not driven:
                # A switch from Home Assistant still reaches the simulated card, and it stays
                # unavailable: nothing is switched.
                hmark = ha.mark()
                ha.publish(BASE + "kanal/1/set", "ON")
                expect(kw.log.wait_cards(2) == [0, 1], "no port: the ON on the card line",
                       [0, 1], kw.log.tail())
                ha.wait_for(lambda last: last.get(BASE + "kanal/1/state"), mark=hmark)
                expect(ha.last().get(BASE + "availability") == "offline",
                       "no port: still offline after a switch", "offline", ha.last(hmark))
                # The tray gone, the window comes into sight with the notice in its title.
                m.kill_sni_host()
                window = m.window_of(kw.pid)
                expect(window is not None, "no port: without the tray the window is shown",
                       "a window", kw.log.tail())
                title = m.xprop("-id", window, "_NET_WM_NAME")
                expect(NOT_SWITCHED_TITLE in title, "no port: the window's title says it",
                       NOT_SWITCHED_TITLE, title)
            os.kill(kw.pid, signal.SIGTERM)
            expect(kw.wait_exit(WAIT) == 0, f"{name}: kanalwerk ends through its shutdown", 0,
                   kw.log.tail())
            ha.close()
        expect(seen["asked for"] == 0 and seen["no port"] > 10,
               "the mark on the icon only without a port (red pixels of its pictures)",
               "none, then many", seen)
    finally:
        if m._sni_host.poll() is None:
            m.kill_sni_host()


README = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__)))), "README.md")


def _readme_mqtt_blocks():
    """The code blocks of the README's MQTT section, by what each is: the settings, the broker's
    config, its ACL and the commands."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    start = text.index("### MQTT and Home Assistant")
    section = text[start:text.index("\n## ", start)]
    blocks = re.findall(r"^```[a-z]*\n(.*?)^```$", section, re.S | re.M)
    found = {}
    for block in blocks:
        first = block.splitlines()[0]
        if first == "[MQTT]":
            found["settings"] = block
        elif first.startswith("# /etc/mosquitto/conf.d/"):
            found["conf"] = block
        elif first == "# /etc/mosquitto/acl":
            found["acl"] = block
        elif "mosquitto_passwd" in block:
            found["commands"] = block
    expect(set(found) == {"settings", "conf", "acl", "commands"},
           "the README's MQTT section has its four blocks", "settings, conf, acl, commands",
           sorted(found))
    return found


class ReadmeBroker(Broker):
    """mosquitto with the README's config, ACL and password file, made by the README's
    commands, in a folder of the run in place of /etc/mosquitto."""

    def __init__(self, blocks, etc, home):
        _loopback_up()
        self.dir = os.path.dirname(etc)
        self.port = _free_port()
        # The commands as written, up to the hand-run clients: sudo and systemctl stand in for
        # themselves; the broker starts once they are through.
        tools = os.path.join(self.dir, "bin")
        os.makedirs(tools)
        for name, body in (("sudo", 'exec "$@"'), ("systemctl", "exit 0")):
            with open(os.path.join(tools, name), "w") as f:
                f.write(f"#!/bin/sh\n{body}\n")
            os.chmod(os.path.join(tools, name), 0o755)
        commands, self.by_hand = blocks["commands"].split("# watch and switch by hand\n")
        self.kw_password = re.search(r"printf '%s\\n' '([^']*)'", commands).group(1)
        # The ACL file comes first, as the README gives it before the commands.
        with open(os.path.join(etc, "acl"), "w") as f:
            f.write(blocks["acl"])
        passwords = {KW_USER: self.kw_password, HA_USER: HA_PASSWORD}
        env = dict(os.environ, HOME=home, PATH=tools + ":" + os.environ["PATH"])
        # One line at a time: mosquitto_passwd asks twice for the password of the account it
        # names last, and reads ahead of what it asks.
        for line in commands.replace("/etc/mosquitto", etc).splitlines():
            typed = ""
            if "mosquitto_passwd" in line:
                typed = f"{passwords[line.split()[-1]]}\n" * 2
            done = subprocess.run(["bash", "-e", "-c", line], input=typed, env=env,
                                  capture_output=True, text=True, timeout=60)
            expect(done.returncode == 0, "the README's commands run through", f"{line}: exit 0",
                   (line, done.returncode, done.stderr))
        conf = blocks["conf"].replace("/etc/mosquitto", etc)
        expect("listener 1883\n" in conf, "the README's broker listens on 1883", "listener 1883",
               conf)
        # Its own port on loopback, and every line of its log, a refusal of the ACL's included.
        self.conf = os.path.join(etc, "kanalwerk.conf")
        with open(self.conf, "w") as f:
            f.write(conf.replace("listener 1883\n", f"listener {self.port} 127.0.0.1\n") +
                    "persistence false\nlog_dest stderr\nlog_type all\n")
        self.proc = None
        self.start()

    def log_text(self):
        with open(os.path.join(self.dir, "broker.log"), "rb") as f:
            return f.read().decode(errors="replace")


def story_readme(m, ctx):
    """The README's MQTT section as a newcomer follows it, on a new account's home: its commands
    make the password files, its ACL and config run the broker, its settings connect the
    program. Home Assistant says its birth message and takes away a record; the program's
    records and states arrive, the commands by hand switch, and the broker denies nothing."""
    blocks = _readme_mqtt_blocks()
    scratch = tempfile.mkdtemp(prefix="kw-readme-")
    os.chmod(scratch, 0o755)
    etc = os.path.join(scratch, "mosquitto")
    home = os.path.join(scratch, "home")
    os.makedirs(etc, mode=0o755)
    os.makedirs(home, mode=0o700)
    broker = None
    try:
        broker = ReadmeBroker(blocks, etc, home)
        settings = blocks["settings"]
        expect("Node=werkbank\n" in settings and "User=kanalwerk\n" in settings,
               "the README's settings name the node and the account of its ACL",
               "Node=werkbank, User=kanalwerk", settings)
        # No TLS on this broker: the CAFile line stays out.
        settings = re.sub(r"^Host=.*$", "Host=127.0.0.1", settings, flags=re.M)
        settings = re.sub(r"^Port=.*$", f"Port={broker.port}", settings, flags=re.M)
        settings = re.sub(r"^CAFile=.*\n", "", settings, flags=re.M)
        settings = settings.replace("/home/me/", home + "/")
        folder = m.folder("mqtt-readme", companion=False)
        with open(os.path.join(folder, "kanalwerk.dat"), "w") as f:
            f.write(settings + "[Pulse]\nChn_4=300\n")
        ha = HomeAssistant(broker)
        kw = m.start(folder)
        expect(kw.log.wait_cards(1) == [0], "the start-up's write", [card_line(0)],
               kw.log.tail())
        expect(_online(ha, 0), "the program's records and states arrive",
               "8 records, states of 0, online", ha.last())
        button = "homeassistant/button/kanalwerk_werkbank_5_puls/config"
        expect(ha.wait_for(lambda last: last.get(button)), "the pulse's button arrives",
               button, sorted(ha.last()))
        # Home Assistant's birth message, heard back through its own subscription.
        ha.publish("homeassistant/status", "online")
        expect(ha.wait_for(lambda last: last.get("homeassistant/status") == "online"),
               "Home Assistant's birth message goes through", "online", ha.last())
        # A device deleted in Home Assistant: its record cleared on the broker.
        record = "homeassistant/switch/kanalwerk_werkbank_3/config"
        ha.publish(record, "", retain=True)
        later = HomeAssistant(broker)
        expect(later.wait_for(lambda last: last.get(BASE + "availability")), "a later subscriber",
               "availability", later.last())
        later.publish("homeassistant/status", "online")
        later.wait_for(lambda last: last.get("homeassistant/status"))  # after every retained one
        records = sorted(t for t in later.last() if t.startswith("homeassistant/switch/"))
        expect(record not in records and len(records) == 7,
               "the cleared record is gone from the broker, the others stay", "7 records",
               records)
        later.close()

        # The README's commands by hand, on this broker.
        by_hand = (broker.by_hand.replace("-h broker.lan", f"-h 127.0.0.1 -p {broker.port}")
                   .replace("'...'", f"'{HA_PASSWORD}'"))
        watch, switch = [ln for ln in by_hand.splitlines() if ln.startswith("mosquitto_")]
        seen = subprocess.run(["bash", "-c", watch + " -C 1"], capture_output=True, text=True,
                              timeout=WAIT)
        expect(seen.returncode == 0 and seen.stdout.startswith(BASE),
               "the README's mosquitto_sub sees the program's topics", BASE + "…",
               (seen.returncode, seen.stdout, seen.stderr))
        mark = kw.log.mark()
        done = subprocess.run(["bash", "-c", switch], capture_output=True, text=True,
                              timeout=WAIT)
        expect(done.returncode == 0 and kw.log.wait_cards(1, since=mark) == [4],
               "the README's mosquitto_pub toggles channel 3", card_line(4),
               (done.returncode, done.stderr, kw.log.lines(mark)))
        ha.close()
        log = broker.log_text()
        expect("Received PUBLISH from" in log, "the broker logs every publish", "debug lines",
               log[-400:])
        denied = [ln for ln in log.splitlines() if "Denied" in ln]
        expect(denied == [], "the broker denies nothing", "no Denied", denied)
        expect(_reports(kw) == [], "no report of the program on the way", "none", _reports(kw))
    finally:
        m.end_programs()
        if broker:
            broker.stop()
        shutil.rmtree(scratch, ignore_errors=True)


STORIES = [
    ("mqtt-home-assistant", story_home_assistant, None),
    ("mqtt-no-command", story_no_command, None),
    ("mqtt-pulse", story_pulse, None),
    ("mqtt-broker-away", story_broker_away, None),
    ("mqtt-login", story_login, None),
    ("mqtt-handoff", story_handoff, None),
    ("mqtt-set-against-click", story_set_against_click, None),
    ("mqtt-tls", story_tls, None),
    ("mqtt-name-typed", story_name_typed, None),
    ("mqtt-blink-paced", story_blink_paced, None),
    ("mqtt-same-node", story_same_node, None),
    ("mqtt-no-port", story_no_port, None),
    ("mqtt-readme", story_readme, None),
]
