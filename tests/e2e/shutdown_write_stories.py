"""The shutdown's settings write on a slow disk, killed in the middle: each sync of the program
waits first (tests/e2e/slow_sync.c, loaded with LD_PRELOAD), and kanalwerk is killed while one
of them waits. The shutdown replaces the file once, so whichever sync the kill falls in, what is
left is the old file whole or the new one whole, never the old one with some of the values."""

import os
import signal
import subprocess

import kw_e2e as e2e
from fault_stories import NEW, OLD, entries, started, terminated, whole
from kw_e2e import expect, until

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
SLOW_MS = 400  # long enough to be inside it when the kill comes


def slow_disk(m):
    shim = os.path.join(m.root, "slow_sync.so")
    if not os.path.exists(shim):
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "slow_sync.c")
        out = subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", shim, source, "-ldl"],
                             capture_output=True, text=True, timeout=60)
        expect(out.returncode == 0, "the slow-sync layer builds", "cc exit 0", out.stderr)
    return shim


def syncs_of(log, folder):
    try:
        with open(log) as f:
            return [ln for ln in f.read().splitlines() if ln.startswith(folder + os.sep) or
                    ln == folder]
    except FileNotFoundError:
        return []


def on_slow_disk(m, name):
    """A program folder whose syncs are slowed and logged, its settings file holding OLD: the
    folder, the file, the sync log and the environment of a run there."""
    folder = m.folder(name)
    path = os.path.join(folder, "kanalwerk.dat")
    log = os.path.join(m.root, "syncs")
    env = m.env(LD_PRELOAD=slow_disk(m), KW_SLOW_SYNC_MS=str(SLOW_MS), KW_SLOW_SYNC_LOG=log)
    with open(path, "wb") as f:
        f.write(OLD)
    return folder, path, log, env


def story_kill_in_each_sync(m, ctx):
    """SIGTERM starts the shutdown; SIGKILL comes while its first, then (in a new run) its
    second sync waits: the temporary file's, before the rename, and the folder's, after it."""
    folder, path, log, env = on_slow_disk(m, "slow")

    # Uninterrupted: how many syncs the whole shutdown makes, and what it leaves.
    kw = started(m, folder, env=env)
    open(log, "w").close()
    terminated(kw, "the shutdown on the slow disk")
    syncs = syncs_of(log, folder)
    expect(len(syncs) == 2, "the shutdown syncs twice: its new file, then the folder", 2, syncs)
    expect(e2e.read_profile(path) == NEW, "the uninterrupted shutdown saves everything", NEW,
           e2e.read_profile(path))
    with open(path, "rb") as f:
        new_bytes = f.read()

    left = []
    for k, (what, expected) in enumerate([("the new file's sync", OLD),
                                          ("the folder's sync", new_bytes)], start=1):
        with open(path, "wb") as f:
            f.write(OLD)
        kw = started(m, folder, env=env)
        open(log, "w").close()
        os.kill(kw.pid, signal.SIGTERM)
        reached = until(lambda: len(syncs_of(log, folder)) >= k, WAIT)
        expect(reached, f"the shutdown reaches {what}", k, syncs_of(log, folder))
        os.kill(kw.pid, signal.SIGKILL)
        kw.wait_exit(WAIT)
        with open(path, "rb") as f:
            data = f.read()
        expect(whole(data) and data == expected,
               f"killed in {what}: the " + ("old" if expected == OLD else "new") + " file, whole",
               expected, data)
        left.append(len(entries(folder)) - 1)

    # The run after the kills clears the temporary file of the first and saves everything.
    kw = started(m, folder)
    terminated(kw, "the run after the kills")
    expect(e2e.read_profile(path) == NEW, "the run after the kills saves everything", NEW,
           e2e.read_profile(path))
    expect(entries(folder) == ["kanalwerk.dat"], "no temporary file is left after it",
           ["kanalwerk.dat"], entries(folder))
    return (f"2 syncs of {SLOW_MS} ms; killed in the first: the old file; in the second: the new "
            f"one; temporary files beside it after each kill: {left[0]}, {left[1]}")


def story_handoff_on_slow_disk(m, ctx):
    """PrepareForSleep(true) hands off to ruhewacht, and kanalwerk saves as it ends: two syncs,
    not one pair per value, while logind waits for the delay lock."""
    folder, path, log, env = on_slow_disk(m, "handoff")
    kw = started(m, folder, env=env)
    expect(len(until(m.sleep_delay_locks, WAIT) or []) == 1, "kanalwerk holds its delay lock",
           "one delay lock", m.inhibitors())
    open(log, "w").close()
    m.prepare_for_sleep(True)
    code = kw.wait_exit(WAIT)
    expect(code in (0, None) and not kw.alive(), "kanalwerk hands off and ends", "exit code 0",
           code)
    syncs = syncs_of(log, folder)
    expect(len(syncs) == 2, "the handoff's save syncs twice: its new file, then the folder", 2,
           syncs)
    expect(e2e.read_profile(path) == NEW, "the handoff saves everything", NEW,
           e2e.read_profile(path))

    # The resume brings kanalwerk back; it ends as any run does.
    m.prepare_for_sleep(False)
    back = m.find(os.path.join(folder, "kanalwerk"), kw.log, folder, exclude=[kw.pid])
    expect(back is not None, "kanalwerk is back after the resume", "a new kanalwerk", "none")
    until(m.sleep_delay_locks, WAIT)
    terminated(back, "the restarted kanalwerk")
    return f"{len(syncs)} syncs of {SLOW_MS} ms for the handoff's save"


STORIES = [
    ("kill-in-each-sync", story_kill_in_each_sync, None),
    ("handoff-on-slow-disk", story_handoff_on_slow_disk, None),
]
