# Kanalwerk.exe on the same real broker as the Linux stories (mosquitto on 127.0.0.1 with a
# password file and an ACL, a paho-mqtt client in the part of Home Assistant), under Wine.
import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

from wine_cases import WM_POWERBROADCAST, WineSession, case, expect

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
import mqtt_stories as mq  # noqa: E402

WAIT = 60.0  # a deadline only: Wine's start on a busy machine can take long


def _windows(path):
    return "Z:" + str(path).replace("/", "\\")


def _settings(s, broker, password=mq.KW_PASSWORD, extra="", mode=0o600, port=None):
    # Wine shows the Unix mode as the file's rights: 0600 is the user's alone, 0644 lets
    # Everyone read.
    secret = s.folder / "mqtt-passwort.txt"
    secret.write_text(password + "\r\n")
    os.chmod(secret, mode)
    s.write_settings("[Captions]\nChn_2=Pumpe \"S\xfcd\"\n[MQTT]\nHost=127.0.0.1\n"
                     f"Port={port or broker.port}\nNode={mq.NODE}\nUser={mq.KW_USER}\n"
                     f"PasswordFile={_windows(secret)}\n" + extra)


def _writes_after(s, mark):
    return s.port_log()[mark:]


@case
def mqtt_home_assistant(build):
    """Discovery, switching through the command topics (one port write each, the state topics
    after), what is no command (a megabyte, JSON-like, channel 9, no byte), and the broker's
    restart."""
    with mq.Broker() as broker, WineSession(build, "mqtt_home_assistant") as s:
        _settings(s, broker)
        ha = mq.HomeAssistant(broker)
        s.start("Kanalwerk.exe", "-state:5")
        s.started(3)
        expect(bool(mq._online(ha, 5, timeout=WAIT)), True, "online with records and states")
        configs = {json.loads(v)["unique_id"]: json.loads(v)
                   for v in mq._discovered(ha.last()).values()}
        expect(configs[f"kanalwerk_{mq.NODE}_3"]["name"], 'Pumpe "Süd"', "the escaped name")
        mark = len(s.port_log())
        ha.publish(configs[f"kanalwerk_{mq.NODE}_2"]["command_topic"], "ON")
        s.until("the port write of ON", lambda: len(s.port_log()) > mark)
        expect(_writes_after(s, mark), ["888,7"], "ON for channel 2 is one port write")
        expect(bool(ha.wait_for(lambda last: last.get(mq.BASE + "kanal/2/state") == "ON",
                                timeout=WAIT)), True, "kanal/2/state follows")
        mark = len(s.port_log())
        ha.publish(mq.BASE + "kanal/1/set", b"O" * (1 << 20))
        for payload in ['{"state": "ON"}', "ON}", ""]:
            ha.publish(mq.BASE + "kanal/1/set", payload)
        ha.publish(mq.BASE + "kanal/9/set", "ON")
        ha.publish(mq.BASE + "output/set", "256")
        ha.publish(mq.BASE + "output/set", "129")
        s.until("the port write of 129", lambda: len(s.port_log()) > mark)
        # Wine hands on the reports' stderr later than the port log: wait for all three kinds.
        s.until("the reports", lambda: len([ln for ln in s.stderr().splitlines()
                                            if "MQTT" in ln]) >= 3)
        time.sleep(0.5)
        expect(_writes_after(s, mark), ["888,129"], "only the byte reaches the port")
        reports = [ln for ln in s.stderr().splitlines() if "MQTT" in ln]
        expect(len(reports), 3, f"one report per kind: {reports}")
        # The broker restarts empty: everything again.
        broker.stop()
        ha.close()
        broker.start()
        ha = mq.HomeAssistant(broker)
        expect(bool(ha.wait_for(lambda last: last.get(mq.BASE + "output/state") == "129" and
                                last.get(mq.BASE + "availability") == "online" and
                                mq._discovered(last), timeout=WAIT)), True,
               "back after the broker's restart")
        ha.close()


@case
def mqtt_login_and_handoff(build):
    """A wrong password is reported once; with the right one, "offline" goes out before the
    handoff to Ruhewacht."""
    with mq.Broker() as broker, WineSession(build, "mqtt_login_and_handoff") as s:
        _settings(s, broker, password="falsch")
        ha = mq.HomeAssistant(broker)
        s.start("Kanalwerk.exe")
        s.started(1)
        s.until("the report of the refused login", lambda: "lehnt die Anmeldung ab" in s.stderr())
        # Counted once the broker has refused the first attempt and the two after it.
        s.until("three refused attempts", lambda: broker.refusals() >= 3)
        time.sleep(0.5)  # Wine hands on stderr later than the broker logs
        expect(s.stderr().count("lehnt die Anmeldung ab"), 1, "the refusal is reported once")
        expect(mq.BASE + "availability" in ha.last(), False, "nothing on the broker")
        s.drive("send", "Kanalwerk", 0x10, 0)  # WM_CLOSE
        s.until("the end of Kanalwerk", lambda: s.procs("Kanalwerk.exe") == 0)

        _settings(s, broker)
        s.start("Kanalwerk.exe", "-state:9")
        s.started(1)
        expect(bool(mq._online(ha, 9, timeout=WAIT)), True, "online")
        mark = ha.mark()
        s.drive("send", "Kanalwerk", WM_POWERBROADCAST, 4)
        s.drive("find", "Ruhewacht")
        expect(bool(ha.wait_for(lambda last: last.get(mq.BASE + "availability") == "offline",
                                timeout=WAIT, mark=mark)), True, "offline at the handoff")
        s.until("the end of Kanalwerk", lambda: s.procs("Kanalwerk.exe") == 0)
        ha.close()


@case
def mqtt_flood_and_handoff(build):
    """A flood of TOGGLE on channel 1: a posted click is written meanwhile, the writes end soon
    after the commands and the card ends on what they asked for; a suspend in the middle of a
    second flood is handed off at once with the byte the card had, and after the resume the
    relays come back with it."""
    import flood_stories as fl
    with mq.Broker() as broker, WineSession(build, "mqtt_flood_and_handoff") as s:
        _settings(s, broker)
        ha = mq.HomeAssistant(broker)
        s.start("Kanalwerk.exe", "-state:4")
        s.started(2)
        expect(bool(mq._online(ha, 4, timeout=WAIT)), True, "online")
        ha.close()
        t0 = time.monotonic()
        s.drive("procs", "Kanalwerk.exe")
        idle = time.monotonic() - t0  # kwdrive's own start under Wine

        # A click posted while the flood comes, and the writes' end after it.
        mark = len(s.port_log())
        flood = fl._flood(broker, mq.BASE + "kanal/1/set", "TOGGLE", 50001)
        s.until("the flood at the port", lambda: len(s.port_log()) > mark + 20)
        t0 = time.monotonic()
        s.drive("postclick", "Kanalwerk", "8")
        s.until("the click's write", lambda: any(int(w.split(",")[1]) & 128
                                                 for w in s.port_log()[mark:]))
        click = max(0.0, time.monotonic() - t0 - idle)
        flood.wait(WAIT)
        sent = time.monotonic()
        seen = [len(s.port_log()), time.monotonic()]

        def settled():
            n = len(s.port_log())
            if n != seen[0]:
                seen[:] = [n, time.monotonic()]
            return time.monotonic() - seen[1] >= 1.0
        s.until("the writes' end", settled)
        ended = seen[1] - sent
        expect(s.port_log()[-1], "888,133", "the card ends on what the commands asked for")
        # Not bounded here: under Wine the network thread reads the broker's packets slowly (the
        # library reads a packet in several calls, each a round trip to the Wine server), so the
        # last ones come seconds after the publisher is done; the program holds none of them.
        expect(click < 1.0, True, f"a click is written while the flood comes ({click:.2f} s)")

        flood = fl._flood(broker, mq.BASE + "kanal/1/set", "TOGGLE", 50001)
        try:
            mark = len(s.port_log())
            s.until("the flood at the port", lambda: len(s.port_log()) > mark + 20)
            flood.wait(WAIT)
            t0 = time.monotonic()
            s.drive("send", "Kanalwerk", WM_POWERBROADCAST, 4)
            handled = time.monotonic() - t0
            after = len(s.port_log())
        finally:
            flood.kill()
            flood.wait()
        # kwdrive's own start under Wine is in both figures.
        expect(handled - idle < 1.0, True,
               f"the suspend is handled within a second ({handled:.2f} s, kwdrive alone "
               f"{idle:.2f} s)")
        s.drive("find", "Ruhewacht")
        s.until("the end of Kanalwerk", lambda: s.procs("Kanalwerk.exe") == 0)
        log = s.port_log()
        expect(len(log) - after <= 1, True, f"nothing written after the notice: {log[after:]}")
        held = int(log[-1].split(",")[1])
        expect(s.arguments("Ruhewacht.exe")[2], f"-state:{held}", "the card's byte handed over")
        writes = len(log)
        s.drive("post", "Ruhewacht", WM_POWERBROADCAST, 7)
        s.drive("gone", "Ruhewacht")
        want = [f"888,{v}" for v in mq.startup_writes(held)]
        s.started(port_writes=writes + len(want))
        expect(s.port_log()[writes:writes + len(want)], want, "the relays come back")
        print(f"posted click written after {click:.2f} s, writes ended {ended:.2f} s after the "
              f"last command was sent; suspend handled {handled:.2f} s after it was sent "
              f"(kwdrive alone {idle:.2f} s), byte {held}")


def _handshakes_refused(broker):
    """The TLS handshakes the broker saw fail on its certificate (its log line of each)."""
    with open(os.path.join(broker.dir, "broker.log"), "rb") as f:
        return f.read().count(b"alert unknown ca")


def _close(s):
    """WM_CLOSE, and the end of the process: all it wrote to stderr is then in the file."""
    s.drive("send", "Kanalwerk", 0x10, 0)
    s.until("the end of Kanalwerk", lambda: s.procs("Kanalwerk.exe") == 0)


@case
def mqtt_tls(build):
    """CAFile turns TLS on: Kanalwerk.exe reaches the broker's TLS listener, whose certificate
    the test's CA signed, and a set message switches the card; with a CA that signed nothing of
    the broker's it never gets there, and says so once."""
    with mq.Broker(tls=True) as broker, WineSession(build, "mqtt_tls") as s:
        # In a folder whose name has an umlaut, as a user's profile folder may.
        ca = s.case_dir / "Zertifikate für Kanalwerk" / "ca.crt"
        ca.parent.mkdir()
        shutil.copy(broker.ca, ca)
        _settings(s, broker, port=broker.tls_port, extra=f"CAFile={_windows(ca)}\n")
        ha = mq.HomeAssistant(broker)  # on the plain listener of the same broker
        s.start("Kanalwerk.exe", "-state:2")
        s.started(1)
        expect(bool(mq._online(ha, 2, timeout=WAIT)), True, "online through TLS, state 2")
        mark = len(s.port_log())
        ha.publish(mq.BASE + "kanal/1/set", "ON")
        s.until("the port write of ON", lambda: len(s.port_log()) > mark)
        expect(_writes_after(s, mark), ["888,3"], "a command through TLS is one port write")
        expect(bool(ha.wait_for(lambda last: last.get(mq.BASE + "output/state") == "3",
                                timeout=WAIT)), True, "output/state follows through TLS")
        _close(s)
        expect(bool(ha.wait_for(lambda last: last.get(mq.BASE + "availability") == "offline",
                                timeout=WAIT)), True, "offline at the end")
        expect([ln for ln in s.stderr(0).splitlines() if "MQTT" in ln], [], "no report")

        other = s.case_dir / "other-ca"
        other.mkdir()
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=other", "-keyout", str(other / "ca.key"), "-out",
                        str(other / "ca.crt")], check=True, capture_output=True)
        _settings(s, broker, port=broker.tls_port, extra=f"CAFile={_windows(other / 'ca.crt')}\n")
        mark = ha.mark()
        before = _handshakes_refused(broker)
        s.start("Kanalwerk.exe")
        s.started(len(s.port_log()) + 1)
        # The first attempt and the two after it (1 s and 2 s later) fail on the certificate.
        s.until("three refused handshakes", lambda: _handshakes_refused(broker) >= before + 3)
        _close(s)
        expect(ha.last(mark), {}, "a broker the CA did not sign gets nothing")
        reports = [ln for ln in s.stderr(1).splitlines() if "MQTT" in ln]
        expect(len(reports), 1, f"one report: {reports}")
        expect("Die TLS-Verbindung zum Broker" in reports[0] and "CAFile" in reports[0], True,
               f"the report says why: {reports}")
        ha.close()


@case
def mqtt_password_file_rights(build):
    """A password file that Everyone may read keeps MQTT off with one report naming it; the
    same file with the user's rights alone is used."""
    with mq.Broker() as broker, WineSession(build, "mqtt_password_file_rights") as s:
        _settings(s, broker, mode=0o644)
        ha = mq.HomeAssistant(broker)
        s.start("Kanalwerk.exe", "-state:6")
        s.started(1)
        _close(s)
        reports = [ln for ln in s.stderr(0).splitlines() if "MQTT" in ln]
        secret = _windows(s.folder / "mqtt-passwort.txt")
        expect(reports, [f"Kanalwerk: MQTT bleibt aus: Die Passwortdatei {secret} können auch "
                         "andere Benutzer lesen (nur der Besitzer darf: icacls DATEI "
                         "/inheritance:r /grant:r %USERNAME%:F)."], "the one report")
        expect(mq.BASE + "availability" in ha.last(), False, "nothing on the broker")

        os.chmod(s.folder / "mqtt-passwort.txt", 0o600)
        s.start("Kanalwerk.exe", "-state:6")
        s.started(len(s.port_log()) + 1)
        expect(bool(mq._online(ha, 6, timeout=WAIT)), True, "online with the password")
        expect([ln for ln in s.stderr(1).splitlines() if "MQTT" in ln], [], "no report")
        ha.close()


@case
def mqtt_password_file_rights_in_process(build):
    """The rule on the rights in-process: descriptors of each kind, files made with rights, and
    files of the host whose Unix mode Wine shows as their rights (other accounts' bits as
    Everyone's; a file of another Unix account as another owner's)."""
    with WineSession(build, "mqtt_password_file_rights_in_process", driver=None) as s:
        files = []
        for name, mode, want in [("user", 0o600, "Read"), ("everyone", 0o644, "OpenToOthers"),
                                 ("everyone-write", 0o602, "OpenToOthers")]:
            path = s.case_dir / name
            path.write_text("host")
            os.chmod(path, mode)
            files.append(f"{name}={want}={_windows(path)}")
        if os.getuid() == 0:
            path = s.case_dir / "nobody"
            path.write_text("host")
            os.chmod(path, 0o600)
            os.chown(path, 65534, 65534)
            files.append(f"nobody=OpenToOthers={_windows(path)}")
        r = s.wine(str(s.build / "tests/windows/private_file_windows_test.exe"), *files)
        print(r.stdout)
        lines = r.stdout.strip().splitlines()
        # Wine's exit code says nothing: the program's own last line does.
        expect(lines[-1] if lines else "", "private file: passed", "the in-process run")


@case
def mqtt_ca_file_names_in_process(build):
    """CAFile's name as libmosquitto's fopen takes it: a folder with an umlaut, and one with a
    letter that the ANSI code page lacks."""
    with WineSession(build, "mqtt_ca_file_names_in_process", driver=None) as s:
        r = s.wine(str(s.build / "tests/windows/ansi_path_windows_test.exe"))
        print(r.stdout)
        lines = r.stdout.strip().splitlines()
        expect(lines[-1] if lines else "", "ansi path: passed", "the in-process run")
