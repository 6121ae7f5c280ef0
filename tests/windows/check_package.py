#!/usr/bin/python3
# The portable zip as CPack makes it: check_package.py BUILD_DIR ZIP_NAME. It must hold the
# programs (the console one, Kanalwerk.com, among them), as shipped (without debug information),
# and the text for Windows users in one folder, and nothing else.
import subprocess
import sys
import zipfile
from pathlib import Path

from check_resources import shipping_problems

build, name = Path(sys.argv[1]), sys.argv[2]
out = build / "package-check"
subprocess.run(["cpack", "--config", str(build / "CPackConfig.cmake"), "-B", str(out)],
               check=True, capture_output=True)
folder = name.removesuffix(".zip")
with zipfile.ZipFile(out / name) as z:
    names = sorted(n for n in z.namelist() if not n.endswith("/"))
    wanted = sorted(f"{folder}/{f}" for f in ("Kanalwerk.exe", "Kanalwerk.com", "Ruhewacht.exe",
                                                      "LIESMICH.txt"))
    text = z.read(f"{folder}/LIESMICH.txt") if f"{folder}/LIESMICH.txt" in names else b""
    problems = [f"{n}: {p}" for n in names if n.endswith((".exe", ".com"))
                for p in shipping_problems(n, z.read(n), debug_file=False)]
ok = names == wanted and text.startswith(b"\xef\xbb\xbf") and b"\r\n" in text and not problems
print(f"{name}: {names}")
for p in problems:
    print(p)
print("package " + ("passed" if ok else "FAILED"))
sys.exit(0 if ok else 1)
