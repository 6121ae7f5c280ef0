#!/usr/bin/python3
# What Windows reads from the two .exe without running them: the version resource (Explorer's
# "Details"), the icons, the manifest, and the DLLs the loader must find; and that the file is
# the one shipped, without debug information, whose debug file lies beside it. Read straight
# from the PE file: check_resources.py OBJDUMP EXE...
import struct
import subprocess
import sys
import zlib
import xml.etree.ElementTree as ET
from pathlib import Path

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
# The system's own DLLs; anything else would have to lie beside the program.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "comctl32.dll",
               "comdlg32.dll", "ole32.dll", "oleaut32.dll", "winmm.dll", "msvcrt.dll",
               "advapi32.dll", "setupapi.dll",
               "ws2_32.dll"}  # Winsock, for MQTT: part of every Windows
# The DLLs loaded with each 64-bit program, which its start pays for before its first line: the
# rest of the system DLLs are loaded on their first call (the 32-bit build keeps plain imports).
AT_START_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll", "gdi32.dll"}


class PE:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
        sections = struct.unpack_from("<H", data, pe + 6)[0]
        optional_size = struct.unpack_from("<H", data, pe + 20)[0]
        opt = pe + 24
        magic = struct.unpack_from("<H", data, opt)[0]
        dirs = opt + (96 if magic == 0x10B else 112)
        self.rsrc_rva = struct.unpack_from("<I", data, dirs + 2 * 8)[0]
        symbols_at, self.symbols = struct.unpack_from("<II", data, pe + 12)
        # Names longer than eight characters (".debug_info") are "/N": offset N in the string
        # table behind the symbols.
        strings = symbols_at + 18 * self.symbols
        self.sections = []
        self.names = {}
        table = opt + optional_size
        for i in range(sections):
            s = table + 40 * i
            name = data[s:s + 8].rstrip(b"\0").decode("ascii", "replace")
            if name.startswith("/") and name[1:].isdigit() and symbols_at:
                at = strings + int(name[1:])
                name = data[at:data.index(b"\0", at)].decode("ascii", "replace")
            vsize, va, rawsize, raw = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((va, max(vsize, rawsize), raw))
            self.names[name] = (raw, rawsize)

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return rva - va + raw
        raise ValueError(hex(rva))

    def resources(self):
        """{(type, id): bytes} of the first language of each resource; the language of each
        in self.languages."""
        base = self.offset(self.rsrc_rva)
        found = {}
        self.languages = {}

        def entries(at):
            named, ids = struct.unpack_from("<HH", self.data, base + at + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)
                yield name, target

        for rtype, t in entries(0):
            for rid, n in entries(t & 0x7FFFFFFF):
                lang, leaf = next(entries(n & 0x7FFFFFFF))
                rva, size = struct.unpack_from("<II", self.data, base + leaf)
                found[(rtype, rid)] = self.data[self.offset(rva):self.offset(rva) + size]
                self.languages[(rtype, rid)] = lang
        return found

    def section(self, name):
        raw, size = self.names[name]
        return self.data[raw:raw + size]


def version_strings(block):
    """The strings and the translation of a VS_VERSIONINFO."""
    out = {}

    def walk(at, end, path):
        while at < end:
            length, value_len, kind = struct.unpack_from("<HHH", block, at)
            if length == 0:
                break
            key_end = at + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[at + 6:key_end].decode("utf-16-le")
            value_at = (key_end + 2 + 3) & ~3
            if kind == 1 and value_len:
                out[path + (key,)] = block[value_at:value_at + 2 * value_len].decode(
                    "utf-16-le").rstrip("\0")
            elif value_len:
                out[path + (key,)] = block[value_at:value_at + value_len]
            children = (value_at + (2 * value_len if kind == 1 else value_len) + 3) & ~3
            walk(children, at + length, path + (key,))
            at = (at + length + 3) & ~3

    walk(0, len(block), ())
    return out


def shipping_problems(exe, data, debug_file=True):
    """What makes the file other than the one shipped: debug sections or symbols left in it,
    and, with debug_file, no debug file of its own beside it (named in .gnu_debuglink, with the
    checksum of that file)."""
    pe = PE(data)
    problems = []
    left = sorted(n for n in pe.names if n.startswith(".debug") or n.startswith(".zdebug"))
    if left:
        problems.append(f"debug sections left in it: {left}")
    if pe.symbols:
        problems.append(f"{pe.symbols} symbols left in it")
    if not debug_file:
        return problems
    if ".gnu_debuglink" not in pe.names:
        return problems + ["no .gnu_debuglink naming its debug file"]
    link = pe.section(".gnu_debuglink")
    name = link[:link.index(b"\0")].decode()
    crc_at = (len(name) + 1 + 3) & ~3
    crc = struct.unpack_from("<I", link, crc_at)[0]
    debug = Path(exe).with_name(name)
    if name != Path(exe).name + ".debug":
        problems.append(f"debug file named {name!r}")
    if not debug.exists():
        return problems + [f"no debug file {debug}"]
    debug_data = debug.read_bytes()
    if zlib.crc32(debug_data) != crc:
        problems.append(f"{name} is not the debug file of this build (checksum)")
    kept = PE(debug_data)
    if ".debug_info" not in kept.names or not kept.symbols:
        problems.append(f"{name} holds no debug information or no symbols")
    return problems


def check(objdump, exe):
    name = exe.stem
    data = exe.read_bytes()
    pe = PE(data)
    res = pe.resources() if pe.rsrc_rva else {}
    missing = [k for k in ((RT_VERSION, 1), (RT_GROUP_ICON, 1), (RT_MANIFEST, 1)) if k not in res]
    if missing:
        print(f"{exe.name}: resources missing: {missing}")
        return False
    problems = []

    strings = version_strings(res[(RT_VERSION, 1)])
    translation = strings.get(("VS_VERSION_INFO", "VarFileInfo", "Translation"))
    if translation != struct.pack("<HH", 0x0407, 1252):
        problems.append(f"translation {translation!r}, not German 0407 with code page 1252")
    # Explorer looks the strings up under the language and code page the translation names,
    # and the resource itself is found by the language it is filed under.
    language, codepage = struct.unpack("<HH", (translation or b"\0" * 4)[:4])
    if pe.languages[(RT_VERSION, 1)] != language:
        problems.append(f"the version resource is filed under language "
                        f"{pe.languages[(RT_VERSION, 1)]:04x}, its translation says {language:04x}")
    blocks = {k[2] for k in strings if len(k) >= 3 and k[1] == "StringFileInfo"}
    block = f"{language:04x}{codepage:04x}"
    if {b.lower() for b in blocks} != {block}:
        problems.append(f"string tables {sorted(blocks)}, the translation says {block}")
    got = {k[-1]: v for k, v in strings.items() if len(k) == 4 and k[1] == "StringFileInfo" and
           k[2].lower() == block}
    wanted = {"ProductName": name, "InternalName": name, "OriginalFilename": exe.name,
              "FileVersion": "1.00", "ProductVersion": "1.00"}
    for key, value in wanted.items():
        if got.get(key) != value:
            problems.append(f"{key} is {got.get(key)!r}, not {value!r}")

    group = res[(RT_GROUP_ICON, 1)]
    count = struct.unpack_from("<H", group, 4)[0]
    icons = set()
    for i in range(count):
        w, h, colors, _, planes, bits, size, rid = struct.unpack_from("<BBBBHHIH", group,
                                                                      6 + 14 * i)
        icons.add((w, h, colors, bits))
        if (RT_ICON, rid) not in res:
            problems.append(f"icon image {rid} missing")
    if icons != {(32, 32, 16, 4), (16, 16, 16, 4)}:
        problems.append(f"icon images {sorted(icons)}, not 32x32 and 16x16 in 16 colours")

    manifest = ET.fromstring(res[(RT_MANIFEST, 1)])
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
          "c": "urn:schemas-microsoft-com:compatibility.v1",
          "ws": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
          "ws16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
    level = manifest.find(".//v3:requestedExecutionLevel", ns)
    if level is None or level.get("level") != "asInvoker":
        problems.append("manifest: not asInvoker")
    controls = [a for a in manifest.findall(".//v1:dependentAssembly/v1:assemblyIdentity", ns)
                if a.get("name") == "Microsoft.Windows.Common-Controls"]
    if not controls or controls[0].get("version") != "6.0.0.0":
        problems.append("manifest: no common controls 6")
    # Per monitor (second form) where Windows knows it (10 from 1703), per monitor on 8.1 and
    # the system's density before: each screen's density, the window laid out anew at a change.
    awareness = manifest.find(".//ws16:dpiAwareness", ns)
    text = awareness.text or "" if awareness is not None else ""
    forms = [f.strip().lower() for f in text.split(",")]
    if forms[0] != "permonitorv2":
        problems.append(f"manifest: dpiAwareness {forms}, not PerMonitorV2 first")
    dpi = manifest.find(".//ws:dpiAware", ns)
    if dpi is None or dpi.text.strip().lower() != "true/pm":
        problems.append("manifest: no dpiAware true/pm for the systems before")
    systems = {e.get("Id").lower() for e in manifest.findall(".//c:supportedOS", ns)}
    for system, guid in (("7", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"),
                         ("8", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"),
                         ("8.1", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"),
                         ("10 and 11", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")):
        if guid not in systems:
            problems.append(f"manifest: Windows {system} not among the supported systems")

    dump = subprocess.run([objdump, "-p", str(exe)], capture_output=True, text=True).stdout
    dlls = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines()
            if "DLL Name:" in line}
    if not dlls or not dlls <= SYSTEM_DLLS:
        problems.append(f"needs DLLs beside it: {sorted(dlls - SYSTEM_DLLS)}")
    pe_at = int.from_bytes(data[0x3C:0x40], "little")
    amd64 = int.from_bytes(data[pe_at + 4:pe_at + 6], "little") == 0x8664
    if amd64 and not dlls <= AT_START_DLLS:
        problems.append(f"loads with it what it can load on first use: "
                        f"{sorted(dlls - AT_START_DLLS)}")

    problems += shipping_problems(exe, data)

    for p in problems:
        print(f"{exe.name}: {p}")
    return not problems


def main():
    objdump, exes = sys.argv[1], [Path(p) for p in sys.argv[2:]]
    ok = all([check(objdump, e) for e in exes])
    print("resources " + ("passed" if ok else "FAILED"))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
