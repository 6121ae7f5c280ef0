#!/usr/bin/env python3
"""The house checks fail when they cannot check: without their tool, in a clone git refuses, or
with nothing to check. Each must end nonzero with a line that says why, never pass."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPTS = os.path.join(REPO, "scripts")


def tools_without(*names):
    """A PATH folder holding the usual tools but not the ones named."""
    folder = tempfile.mkdtemp(prefix="kw-path-")
    for tool in ("bash", "env", "dirname", "sed", "cat", "mktemp", "rm", "grep", "python3",
                 "clang-format-14", "clang-format", "git", "run-clang-tidy-14", "run-clang-tidy"):
        found = shutil.which(tool)
        if found and tool not in names:
            os.symlink(found, os.path.join(folder, tool))
    return folder


def run(cmd, cwd=None, path=None):
    env = dict(os.environ)
    if path:
        env["PATH"] = path
    p = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, text=True, timeout=300)
    return p.returncode, p.stdout + p.stderr


failures = []


def expect_failure(what, result, says):
    code, out = result
    if code == 0 or says not in out:
        failures.append(f"{what}: expected a failure saying {says!r}, got exit {code}:\n{out}")
    else:
        print(f"PASS {what}")


def main():
    scratch = tempfile.mkdtemp(prefix="kw-checks-")
    try:
        expect_failure("check-format without git",
                       run([os.path.join(SCRIPTS, "check-format")], path=tools_without("git")),
                       "git not installed")
        expect_failure("check-tidy without clang-tidy",
                       run([os.path.join(SCRIPTS, "check-tidy"), scratch],
                           path=tools_without("run-clang-tidy-14", "run-clang-tidy")),
                       "run-clang-tidy not installed")
        if shutil.which("run-clang-tidy-14") or shutil.which("run-clang-tidy"):
            with open(os.path.join(scratch, "compile_commands.json"), "w") as f:
                json.dump([{"directory": scratch, "file": "/elsewhere/main/x.cpp",
                            "command": "c++ -c /elsewhere/main/x.cpp"}], f)
            expect_failure("check-tidy with no source of the build matched",
                           run([os.path.join(SCRIPTS, "check-tidy"), scratch]), "matches")
            # A cross build is parsed with its compiler's target and header paths: a compiler
            # that is missing, or that names no header paths, leaves nothing to parse with.
            fake = os.path.join(scratch, "x86_64-w64-mingw32-g++")
            with open(fake, "w") as f:
                f.write("#!/bin/sh\n[ \"$1\" = -dumpmachine ] && echo x86_64-w64-mingw32\n"
                        "[ \"$1\" = -print-file-name=include ] && echo /nowhere/include\n"
                        "exit 0\n")
            os.chmod(fake, 0o755)
            source = os.path.join(REPO, "main", "text", "number.cpp")
            for what, compiler, says in (
                    ("without its compiler", os.path.join(scratch, "missing-g++"),
                     "cannot run the build's compiler"),
                    ("whose compiler names no header paths", fake,
                     "cannot learn the header paths")):
                with open(os.path.join(scratch, "compile_commands.json"), "w") as f:
                    json.dump([{"directory": scratch, "file": source,
                                "command": f"{compiler} -c {source}"}], f)
                expect_failure("check-tidy on a cross build " + what,
                               run([os.path.join(SCRIPTS, "check-tidy"), scratch]), says)
        os.makedirs(os.path.join(scratch, "empty"))
        with open(os.path.join(scratch, "empty", "CMakeLists.txt"), "w") as f:
            f.write("")
        expect_failure("check-deps with no source",
                       run([os.path.join(SCRIPTS, "check-deps"), os.path.join(scratch, "empty")]),
                       "nothing was checked")

        # A clone: a badly formatted line is found (the check does check), and the same clone
        # owned by another account, which git refuses to list, fails rather than passes.
        if run(["git", "-C", REPO, "rev-parse", "HEAD"])[0] != 0:
            print("SKIP the clone cases: the source tree is no git checkout")
        else:
            clone = os.path.join(scratch, "clone")
            code, out = run(["git", "clone", "-q", REPO, clone])
            if code != 0:
                failures.append(f"git clone: {out}")
                return
            with open(os.path.join(clone, "main", "core", "relay_bank.cpp"), "a") as f:
                f.write("int  badly ( ) {return 1 ;}\n")
            expect_failure("check-format with a badly formatted line",
                           run([os.path.join(clone, "scripts", "check-format")]),
                           "main/core/relay_bank.cpp")
            if os.geteuid() != 0:
                print("SKIP the clone of another account: needs root to hand it over")
            else:
                subprocess.run(["chown", "-R", "nobody:nogroup", clone], check=True)
                expect_failure("check-format in a clone of another account",
                               run([os.path.join(clone, "scripts", "check-format")]),
                               "dubious ownership")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


main()
for failure in failures:
    print("FAIL " + failure)
sys.exit(1 if failures else 0)
