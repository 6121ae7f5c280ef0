"""The virtual PC of scripts/vm-test: QEMU's PC (TCG) with an ISA parallel port at 0x378 whose
register writes QEMU records with its own time stamps, suspend to RAM, a guest made by
scripts/vm-image, driven through a virtio channel (the guest's agent) and QMP. No network.

What the cases judge comes from QEMU (the register trace, QMP's events and status) and from the
guest's own system (logind, the kernel's journal); the program's output is kept for a reader
only. Standard library only."""

import base64
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

# The checks read as the end-to-end stories' do.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from kw_e2e import Failed, expect, until  # noqa: E402,F401

# QEMU's log backend with -msg timestamp=on: "PID@SECONDS.MICROS:event ...".
TRACE_LINE = re.compile(
    r"^\d+@(\d+\.\d+):parallel_ioport_write write \[\w+\] addr 0x([0-9a-fA-F]+) "
    r"val 0x([0-9a-fA-F]+)")
OPS_LINE = re.compile(r"^\d+@(\d+\.\d+):memory_region_ops_write .* name '([^']*)'")

# The deadline for what should happen at once; an emulated PC on two busy cores is slow.
WAIT = 60.0


def connect_unix(path, timeout):
    """A socket on QEMU's side of a channel, once QEMU has made it."""
    sock = socket.socket(socket.AF_UNIX)
    deadline = time.monotonic() + timeout
    while True:
        try:
            sock.connect(path)
            return sock
        except OSError:
            if time.monotonic() > deadline:
                sock.close()
                raise
            time.sleep(0.05)


class Qmp:
    """QEMU's machine protocol: commands one at a time, events kept with QEMU's time stamps."""

    def __init__(self, path, timeout):
        self.sock = connect_unix(path, timeout)
        self.lines = []  # (host time, the object as QEMU sent it, or the command sent)
        self.events = []
        self.replies = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.command("qmp_capabilities")

    def _read(self):
        buf = b""
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                with self.cond:
                    self.replies.append(None)
                    self.cond.notify_all()
                return
            buf += data
            while b"\n" in buf:
                raw, buf = buf.split(b"\n", 1)
                raw = raw.strip()
                if not raw:
                    continue
                obj = json.loads(raw)
                if "event" not in obj:
                    now = time.time()
                    obj["timestamp"] = {"seconds": int(now), "microseconds": int(now % 1 * 1e6)}
                with self.cond:
                    self.lines.append(obj)
                    if "event" in obj:
                        self.events.append(obj)
                    elif "return" in obj or "error" in obj:
                        self.replies.append(obj)
                    self.cond.notify_all()

    def command(self, command, **arguments):
        msg = {"execute": command}
        if arguments:
            msg["arguments"] = arguments
        with self.cond:
            self.replies.clear()
            now = time.time()
            self.lines.append({"sent": msg, "timestamp": {"seconds": int(now),
                                                          "microseconds": int(now % 1 * 1e6)}})
        self.sock.sendall(json.dumps(msg).encode() + b"\n")
        with self.cond:
            self.cond.wait_for(lambda: self.replies, timeout=WAIT)
            reply = self.replies.pop(0) if self.replies else None
        if reply is None:
            raise Failed(f"QMP gave no answer to {command}")
        if "error" in reply:
            raise Failed(f"QMP {command}: {reply['error']}")
        return reply["return"]

    def wait_event(self, name, since, timeout):
        """The first event of that name after index `since` of the event list."""
        def found():
            return next((e for e in self.events[since:] if e["event"] == name), None)
        with self.cond:
            self.cond.wait_for(found, timeout=timeout)
            return found()

    def status(self):
        return self.command("query-status")["status"]


def stamp(obj):
    t = obj["timestamp"]
    return t["seconds"] + t["microseconds"] / 1e6


class Agent:
    """The guest's root shell on the virtio channel: a script out, its status and output back."""

    def __init__(self, path, timeout):
        self.sock = connect_unix(path, timeout)
        self.sock.settimeout(0.5)
        self.buf = b""
        self.next_id = 1

    def _line(self, deadline):
        while b"\n" not in self.buf:
            if time.monotonic() > deadline:
                return None
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise Failed("the guest's agent channel closed")
            self.buf += data
        raw, self.buf = self.buf.split(b"\n", 1)
        return raw.decode(errors="replace")

    def run(self, script, timeout=WAIT):
        """(status, output) of the script run by bash in the guest, or (None, "") if no answer
        came in time."""
        ident = str(self.next_id)
        self.next_id += 1
        self.sock.sendall(f"{ident} {base64.b64encode(script.encode()).decode()}\n".encode())
        deadline = time.monotonic() + timeout
        while True:
            line = self._line(deadline)
            if line is None:
                return None, ""
            parts = line.split(" ", 2)
            if len(parts) >= 2 and parts[0] == ident:
                out = base64.b64decode(parts[2]).decode(errors="replace") if len(parts) > 2 else ""
                return int(parts[1]), out


class Machine:
    """One run of QEMU on the guest. The image's disk is used as a snapshot (every boot starts
    from it and nothing is kept), or, given `disk`, that writable copy of it is, which a second
    run goes on from: a hibernated guest resumes from its `swap` disk (a swap area made by
    `make_swap`) in the next run on the same two disks."""

    def __init__(self, image, work, cpus=2, memory=1024, disk=None, swap=None):
        self.image = image
        self.work = work
        os.makedirs(work, exist_ok=True)
        self.trace = os.path.join(work, "qemu.trace")
        self.console = os.path.join(work, "console.log")
        self.qmp_path = os.path.join(work, "qmp.sock")
        self.agent_path = os.path.join(work, "agent.sock")
        for p in (self.qmp_path, self.agent_path, self.trace):
            if os.path.exists(p):
                os.unlink(p)
        root_disk = (f"file={disk},if=virtio,format=raw" if disk else
                     f"file={os.path.join(image, 'disk.img')},if=virtio,format=raw,snapshot=on")
        self.cmd = [
            "qemu-system-x86_64", "-accel", "tcg", "-machine", "pc", "-m", str(memory),
            "-smp", str(cpus), "-nodefaults", "-no-user-config", "-display", "none",
            "-vga", "none", "-nic", "none", "-rtc", "base=utc",
            "-kernel", os.path.join(image, "vmlinuz"),
            "-initrd", os.path.join(image, "initrd.img"),
            "-append", "root=/dev/vda rw console=ttyS0 loglevel=6 systemd.show_status=0 "
                       "no_console_suspend" + (" resume=/dev/vdb" if swap else ""),
            "-drive", root_disk,
            "-chardev", f"file,id=console,path={self.console}", "-serial", "chardev:console",
            # COM2 at 0x2F8, as a PC has it, with nothing plugged in.
            "-serial", "null",
            # The card's port as a PC has it: LPT1 at 0x378, interrupt 7, nothing plugged in.
            "-parallel", "none", "-chardev", "null,id=lp0",
            "-device", "isa-parallel,chardev=lp0,iobase=0x378,irq=7",
            # Suspend to RAM, which QEMU's PC offers only when asked, and to disk.
            "-global", "PIIX4_PM.disable_s3=0", "-global", "PIIX4_PM.disable_s4=0",
            "-device", "virtio-serial-pci",
            "-chardev", f"socket,id=agent,path={self.agent_path},server=on,wait=off",
            "-device", "virtserialport,chardev=agent,name=kw.agent",
            "-qmp", f"unix:{self.qmp_path},server=on,wait=off",
            "-msg", "timestamp=on",
            "-trace", f"enable=parallel_ioport_write,file={self.trace}",
        ]
        if swap:
            self.cmd += ["-drive", f"file={swap},if=virtio,format=raw"]
        self.proc = None
        self.qmp = None
        self.agent = None
        self.started = None  # host time of QEMU's start: the power-on

    def boot(self, timeout):
        t0 = time.monotonic()
        self.stderr = open(os.path.join(self.work, "qemu.stderr"), "w")
        self.started = time.time()
        self.proc = subprocess.Popen(self.cmd, stdin=subprocess.DEVNULL, stdout=self.stderr,
                                     stderr=self.stderr)
        self.qmp = Qmp(self.qmp_path, 20)
        self.agent = Agent(self.agent_path, 20)
        deadline = t0 + timeout
        while True:
            status, _ = self.agent.run("true", timeout=2)
            if status == 0:
                break
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise Failed(f"the guest did not answer within {timeout:.0f} s "
                             f"(console: {self.console})")
        # The user's session: its display and the pipe into it.
        ready = until(lambda: self.sh("test -p /run/kw-vm/session && test -S /tmp/.X11-unix/X0 "
                                      "&& loginctl show-user kw >/dev/null", check=False)[0] == 0,
                      max(5.0, deadline - time.monotonic()), step=0.5)
        expect(ready, "the user's session comes up", "a logind session of kw with its display",
               self.sh("systemctl status kw-vm-session; journalctl -b -u kw-vm-session",
                       check=False)[1])
        return time.monotonic() - t0

    def sh(self, script, timeout=WAIT, check=True):
        t = time.time()
        status, out = self.agent.run(script, timeout)
        # What the host asked and what came back, for a reader of a failed run.
        with open(os.path.join(self.work, "agent.log"), "a") as log:
            log.write(f"{t:.3f} +{time.time() - t:.3f} [{status}] {script}\n")
            if out:
                log.write("    " + out.replace("\n", "\n    ") + "\n")
        if check:
            expect(status == 0, f"in the guest: {script}", "status 0", f"{status}: {out}")
        return status, out

    def as_user(self, line):
        """Starts a command line in the user's session, in the background."""
        self.sh("cat >/run/kw-vm/session <<'KW_EOF'\n" + line + "\nKW_EOF")

    # The register trace.

    def trace_size(self):
        try:
            return os.path.getsize(self.trace)
        except OSError:
            return 0

    def trace_text(self, start, end=None):
        with open(self.trace, "rb") as f:
            f.seek(start)
            data = f.read() if end is None else f.read(end - start)
        # Only whole lines: the last one may be half written.
        cut = data.rfind(b"\n") + 1
        return data[:cut].decode(errors="replace")

    def writes(self, start, end=None, addr=0):
        """(host time, value) of each write to the register at `addr` (0: data) after byte
        offset `start` of the trace."""
        out = []
        for line in self.trace_text(start, end).splitlines():
            m = TRACE_LINE.match(line)
            if m and int(m.group(2), 16) == addr:
                out.append((float(m.group(1)), int(m.group(3), 16)))
        return out

    def wait_writes(self, start, count, timeout, quiet=2.0):
        """The data register's writes since `start` once `count` have come (or the deadline
        passed) and then none for `quiet` seconds."""
        until(lambda: len(self.writes(start)) >= count, timeout, step=0.05)
        seen = len(self.writes(start))
        while True:
            time.sleep(quiet)
            now = len(self.writes(start))
            if now == seen:
                return self.writes(start)
            seen = now

    def modules(self):
        """The names of the guest's loaded kernel modules."""
        _, out = self.sh("cut -d' ' -f1 /proc/modules")
        return set(out.split())

    def ended(self, timeout):
        """Whether QEMU has ended (the guest powered off) within `timeout` seconds."""
        try:
            self.proc.wait(timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def stop(self):
        if self.proc and self.proc.poll() is None:
            try:
                self.qmp.command("quit")
            except Exception:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def writable_copy(image, path):
    """A copy of the image's disk that a run may change and the next run go on from."""
    subprocess.run(["cp", "--sparse=always", os.path.join(image, "disk.img"), path], check=True)
    return path


def make_swap(path, megabytes):
    """A swap area on a file for the guest's second disk (where a hibernation goes)."""
    with open(path, "wb") as f:
        f.truncate(megabytes * 1024 * 1024)
    os.chmod(path, 0o600)
    # In /usr/sbin, which a user's PATH may leave out; it needs no root on a file.
    mkswap = shutil.which("mkswap") or "/usr/sbin/mkswap"
    subprocess.run([mkswap, "-q", path], check=True, stdout=subprocess.DEVNULL)
    return path
