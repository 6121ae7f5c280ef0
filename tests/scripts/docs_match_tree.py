#!/usr/bin/env python3
"""README.md and HACKING.md name what is in the tree: every path of the tree they put in
backticks or link to exists (a `<name>` or `*` in it stands for any name), every `kw_` library
or CMake function they name is defined, HACKING's presets are those of CMakePresets.json, and
HACKING's layer table says what scripts/check-deps enforces."""
import fnmatch
import glob
import importlib.machinery
import importlib.util
import json
import os
import re
import subprocess
import sys

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DOCS = ("README.md", "HACKING.md")
# Words of the tree's own file names, for a bare name such as `tray_qt.cpp`.
SOURCE_NAME = re.compile(r"^[\w.-]+\.(cpp|hpp|py|cmake|qrc|rc|nsi|md)$")
failures = []
checked = 0


def fail(doc, what):
    failures.append(f"{doc}: {what}")


def tree_files():
    out = subprocess.run(["git", "-C", REPO, "ls-files"], capture_output=True, text=True)
    if out.returncode == 0 and out.stdout:
        return out.stdout.split()
    # Not a checkout (an unpacked source archive): what lies there, the build folders left out.
    found = []
    for folder, dirs, files in os.walk(REPO):
        dirs[:] = [d for d in dirs if d not in ("build", ".git")]
        found += [os.path.relpath(os.path.join(folder, f), REPO) for f in files]
    return found


def exists(path):
    pattern = re.sub(r"<[^>]*>", "*", path)
    if any(c in pattern for c in "*?["):
        return bool(glob.glob(os.path.join(REPO, pattern)))
    return os.path.exists(os.path.join(REPO, pattern))


def check_paths(doc, text, files):
    global checked
    top = {f.split("/")[0] for f in files}
    names = {os.path.basename(f) for f in files}
    tokens = re.findall(r"`([^`\n]+)`", text)
    tokens += [t for t in re.findall(r"\]\(([^)\s]+)\)", text) if "://" not in t]
    for token in tokens:
        path = token.split("#")[0]
        path = path[2:] if path.startswith("./") else path
        path = path.rstrip("/")
        if not path or " " in path:
            continue
        if "/" in path and path.split("/")[0] in top:
            checked += 1
            if not exists(path):
                fail(doc, f"`{token}` is not in the tree")
        elif "/" not in path and SOURCE_NAME.match(path):
            checked += 1
            if path not in names and not exists(path):
                fail(doc, f"`{token}`: no file of that name in the tree")


def check_cmake_names(doc, text, files):
    global checked
    cmake = "".join(open(os.path.join(REPO, f), encoding="utf-8").read() for f in files
                    if f.endswith(("CMakeLists.txt", ".cmake")))
    for name in set(re.findall(r"`(kw_[\w<>]+)", text)):
        checked += 1
        pattern = re.sub(r"<[^>]*>", r"\\w+", re.escape(name))
        # kw_test(NAME ...) makes an executable of that name.
        if not re.search(r"\b(add_library|add_executable|function|macro|kw_test)\(\s*" + pattern +
                         r"\b",
                         cmake):
            fail(doc, f"`{name}`: no CMake library, executable or function of that name")


def check_presets(text):
    global checked
    with open(os.path.join(REPO, "CMakePresets.json"), encoding="utf-8") as f:
        presets = [p["name"] for p in json.load(f)["configurePresets"]]
    build = text.split("## Build and test", 1)[-1].split("\n## ", 1)[0]
    for name in presets:
        checked += 1
        if f"`{name}`" not in build:
            fail("HACKING.md", f"preset `{name}` is missing from the list under Build and test")


def load_check_deps():
    path = os.path.join(REPO, "scripts", "check-deps")
    loader = importlib.machinery.SourceFileLoader("check_deps", path)
    spec = importlib.util.spec_from_loader("check_deps", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def check_layer_table(text):
    """Each room of check-deps once in the table, with what it may include; the table's short
    names are the rooms' last parts (text, core, ...) and `platform/...` spelt out."""
    global checked
    deps = load_check_deps()
    rooms = dict(deps.LAYERS)
    rows = re.findall(r"^\| `([^`]+)` \| ([^|]+) \| [^|]+ \| ([^|]+) \|$", text, re.M)
    if not rows:
        fail("HACKING.md", "no layer table found")
        return
    short = {room.split("/")[-1]: room for room in rooms if room.startswith("main/")}
    short["companion"] = "companion"
    seen = set()
    for room, libraries, includes in rows:
        checked += 1
        libraries = set(re.findall(r"`(kw_\w+)`", libraries))
        key = room[: -len("/*.hpp")] if room.endswith("/*.hpp") else room
        separate = [lib for header, lib in deps.SEPARATE_LIBRARIES.items()
                    if fnmatch.fnmatch(header, key)]
        if separate:
            seen.update(separate)
            if libraries != set(separate):
                fail("HACKING.md", f"row `{room}`: check-deps gives it {separate}")
            continue
        if key not in rooms:
            fail("HACKING.md", f"row `{room}`: no such room in scripts/check-deps")
            continue
        seen.add(key)
        said = set()
        for word in re.split(r",\s*", includes.strip()):
            if word in ("—", "-", ""):
                continue
            said.add(short.get(word, word))
        allowed = set(rooms[key]) - {"platform"}
        if said != allowed:
            fail("HACKING.md", f"row `{room}` may include {sorted(said)}, check-deps allows "
                 f"{sorted(allowed)}")
        library = deps.LIBRARIES.get(key, (None,))[0]
        if library and library not in libraries:
            fail("HACKING.md", f"row `{room}`: check-deps gives its library as {library}")
    for room in list(rooms) + list(deps.SEPARATE_LIBRARIES.values()):
        if room not in seen:
            fail("HACKING.md", f"{room} of scripts/check-deps is not in the layer table")


def main():
    files = tree_files()
    texts = {}
    for doc in DOCS:
        with open(os.path.join(REPO, doc), encoding="utf-8") as f:
            texts[doc] = f.read()
        check_paths(doc, texts[doc], files)
        check_cmake_names(doc, texts[doc], files)
    check_presets(texts["HACKING.md"])
    # One layer table: README points to HACKING's instead of keeping a copy that drifts.
    if re.search(r"^\| `main/", texts["README.md"], re.M):
        fail("README.md", "a table of the main/ folders; the layer table is HACKING's alone")
    check_layer_table(texts["HACKING.md"])
    if checked < 20:
        fail("docs", f"only {checked} names found to check: the check does not read the documents")


main()
for failure in failures:
    print("FAIL " + failure)
print(f"{checked} names checked, {len(failures)} wrong")
sys.exit(1 if failures else 0)
