"""The port rule on the real kanalwerk, with direct I/O as its only way to hardware: a spy
preloaded in place of ioperm logs every request and refuses it, so no port is ever opened. A
stored address that is no parallel port (the chipset's reset control with a reset as its byte,
PCI configuration, COM1, one that wraps to 0CF9) is never even asked for, and the user is told
why; the card's own address is asked for as before."""

import glob
import os
import shutil
import signal
import subprocess

import kw_e2e as e2e
from kw_e2e import expect

WAIT = e2e.WAIT  # a deadline only, see kw_e2e

SPY = r"""
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int refused(const char* what, unsigned long from, unsigned long num) {
    const char* path = getenv("KW_IOPERM_LOG");
    if (path) {
        char line[80];
        int n = snprintf(line, sizeof line, "%s %04lX %lu\n", what, from, num);
        int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (write(fd, line, (size_t)n) < 0) {}
            close(fd);
        }
    }
    errno = EPERM;
    return -1;
}
int ioperm(unsigned long from, unsigned long num, int on) { (void)on; return refused("ioperm", from, num); }
int iopl(int level) { return refused("iopl", (unsigned long)level, 0); }
"""


def _spy(m):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        raise e2e.Unavailable("no C compiler for the ioperm spy")
    source = os.path.join(m.root, "ioperm_spy.c")
    with open(source, "w") as f:
        f.write(SPY)
    library = os.path.join(m.root, "ioperm_spy.so")
    out = subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", library, source],
                         capture_output=True, text=True)
    if out.returncode != 0:
        raise e2e.Unavailable("the ioperm spy did not build: " + out.stderr.strip())
    return library


def _run(m, name, stored, spy):
    folder = m.folder("port-" + name, companion=False)
    with open(os.path.join(folder, "kanalwerk.dat"), "wb") as f:
        f.write(f"[General]\r\nPort={stored}\r\nDefault=6\r\n".encode())
    asked = os.path.join(m.root, f"ioperm-{name}.log")
    kw = m.start(folder, env=m.env(KW_SIMULATED_CARD=None, LD_PRELOAD=spy, KW_IOPERM_LOG=asked))
    return kw, asked


def _asked(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().split("\n")[:-1]


def _ended(kw, what):
    os.kill(kw.pid, signal.SIGTERM)
    code = kw.wait_exit(WAIT)
    expect(code == 0, f"{what}: kanalwerk ends through its shutdown", "exit code 0",
           "still running" if code is None else f"exit code {code}")


def story_no_port_but_a_parallel_one(m, ctx):
    # A machine with a parallel port could be switched by ppdev: this is no place for the test.
    if glob.glob("/dev/parport*") or glob.glob("/proc/sys/dev/parport/parport*"):
        raise e2e.Unavailable("this machine has a parallel port")
    spy = _spy(m)
    for stored, shown, why in (("CF9", "0CF9", "ist kein Parallelport"),
                               ("CF8", "0CF8", "ist kein Parallelport"),
                               ("3F8", "03F8", "ist kein Parallelport"),
                               ("10CF9", "10CF9", "liegt jenseits von FFFF, wo es keine Ports gibt")):
        kw, asked = _run(m, stored, stored, spy)
        report = f"Kanalwerk: Port {shown} {why}; dorthin wird nichts geschrieben."
        got = kw.log.wait(lambda log: any(ln.startswith(report) for ln in log.lines()), WAIT)
        expect(got, f"Port={stored}: the report", report, kw.log.tail())
        kw.log.quiet(0.3)
        expect(_asked(asked) == [], f"Port={stored}: nothing asked of the kernel", [],
               _asked(asked))
        lines = kw.log.lines()
        expect(sum(ln.startswith(report) for ln in lines) == 1,
               f"Port={stored}: one report for the start-up's three writes", 1, lines)
        expect(not any(ln.startswith(("card ", "port: ")) for ln in lines),
               f"Port={stored}: no way chosen, no card line", "none", lines)
        _ended(kw, f"Port={stored}")
    # The card's own address is asked for, refused, and the simulated card shows the writes.
    kw, asked = _run(m, "378", "378", spy)
    got = kw.log.wait_cards(3, timeout=WAIT)
    expect(got == [2, 6, 6], "Port=378: the start-up's writes on the simulated card", [2, 6, 6],
           got or kw.log.tail())
    expect(_asked(asked) == ["ioperm 0378 1"], "Port=378: ioperm asked for the card's port",
           ["ioperm 0378 1"], _asked(asked))
    port_lines = [ln for ln in kw.log.lines() if ln.startswith("port: ")]
    expect(port_lines == ["port: simulated card for 0378 (no parport at base 888; ioperm: "
                          "Operation not permitted)"], "Port=378: the way taken",
           "the simulated card", port_lines)
    _ended(kw, "Port=378")


STORIES = [
    ("no-port-but-a-parallel-one", story_no_port_but_a_parallel_one, None),
]
