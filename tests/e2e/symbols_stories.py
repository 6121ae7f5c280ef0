"""Symbol files of every common kind on the window's buttons under openbox, as the user's
settings name them: what the buttons show (read from a picture of the window), and what a
photo of several thousand pixels each way costs in memory and in time to the window."""

import os
import shutil
import subprocess
import time

import kw_e2e as e2e
from kw_e2e import expect, until

WAIT = e2e.WAIT  # a deadline only, see kw_e2e
TWIPS = e2e.TWIPS_PER_PIXEL
DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data",
                    "symbols")
BLUE = (0x2f, 0x6f, 0xd0)


def _svg_plugin():
    """Whether this machine's Qt reads SVG files (Debian: libqt6svg6)."""
    out = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "libqt6svg6"], capture_output=True,
                         text=True)
    return out.returncode == 0 and "install ok installed" in out.stdout


def _photo(m, name):
    """A photo as a camera gives it: 4000 pixels each way, blue with yellow stripes."""
    path = os.path.join(m.root, name)
    made = subprocess.run(["convert", "-size", "4000x4000", f"xc:rgb{BLUE}", "-fill", "#ffd000",
                           "-draw", "rectangle 0,1800 4000,2200", "-quality", "70", path],
                          capture_output=True, timeout=60)
    expect(made.returncode == 0, "a 4000x4000 JPEG", path, made.stderr)
    return path


def _start(m, name, icons):
    """Kanalwerk shown (no tray) with these symbol paths; the process and its window, and the
    seconds from the start to the window on screen."""
    m.stop_tray_host()
    folder = m.folder(name)
    lines = "".join(f"Chn_{i}={path}\r\n" for i, path in icons.items())
    with open(os.path.join(folder, "kanalwerk.dat"), "wb") as f:
        f.write(f"[Icons]\r\n{lines}".encode())
    t0 = time.monotonic()
    kw = m.start(folder)
    window = m.window_of(kw.pid)
    took = time.monotonic() - t0
    expect(window is not None, "the window is shown", "a visible window", kw.log.tail())
    return kw, window, took


def _faces(m, window, name):
    """The eight channel buttons' faces once the window's picture is settled: two in a row
    agree."""
    path = os.path.join(m.root, "logs", name + ".png")
    last = [None]

    def settled():
        shot = m.screenshot(window, path)
        same = shot is not None and shot == last[0]
        last[0] = shot
        return shot if same else None
    shot = until(settled, WAIT, step=0.05)
    expect(shot is not None, "a settled picture of the window", path, "none")
    faces = []
    for i in range(8):
        x, y, s = 120 // TWIPS, (120 + 600 * i) // TWIPS, 615 // TWIPS
        # The middle twelve pixels of the face: the picture's, even one of 16 pixels, whatever
        # the button's frame looks like.
        c = s // 2
        faces.append([row[x + c - 6:x + c + 6] for row in shot[y + c - 6:y + c + 6]])
    return faces, path


def _share(face, test):
    pixels = [p for row in face for p in row]
    return sum(1 for p in pixels if test(p)) / max(1, len(pixels))


def _blue(p):
    return all(abs(a - b) <= 24 for a, b in zip(p, BLUE))


def _red(p):
    # The placeholder's question mark.
    return p[0] >= 0x90 and p[1] <= 0x50 and p[2] <= 0x50


def story_every_kind(m, ctx):
    """One button per kind of file: the pictures show, a broken file and one deleted since it
    was chosen show the placeholder, and no button shows its number."""
    pictures = os.path.join(m.root, "bilder")
    os.makedirs(pictures)
    for name in os.listdir(DATA):
        shutil.copy(os.path.join(DATA, name), pictures)
    svg = _svg_plugin()
    files = {0: "lampe.svg", 1: "foto.jpg", 2: "lampe.png", 3: "lampe.ico", 4: "lampe.gif",
             5: "lampe.bmp", 6: "kaputt.png", 7: "geloescht.png"}
    _photo(m, os.path.join("bilder", "foto.jpg"))
    shutil.copy(os.path.join(pictures, "lampe.png"), os.path.join(pictures, "geloescht.png"))
    icons = {i: os.path.join(pictures, f) for i, f in files.items()}
    os.remove(icons[7])
    kw, window, _ = _start(m, "everykind", icons)
    faces, path = _faces(m, window, "symbols")
    placeholders = {6, 7} | (set() if svg else {0})
    for i, face in enumerate(faces):
        what = f"channel {i + 1} ({files[i]})"
        if i in placeholders:
            expect(_share(face, _red) > 0.05, f"{what} shows the placeholder", "a red '?'",
                   f"{_share(face, _red):.0%} red; {path}")
        else:
            # The photo's middle has its yellow stripe; the rest is the file's blue.
            expect(_share(face, _blue) > (0.4 if i == 1 else 0.9) and _share(face, _red) == 0,
                   f"{what} shows its picture", "the file's blue",
                   f"{_share(face, _blue):.0%} blue, {_share(face, _red):.0%} red; {path}")
    writes = [v for _, v in kw.log.cards()]
    expect(writes == [0], "the symbols switch nothing", "the start-up's one write", writes)
    return "the SVG drawn" if svg else "no libqt6svg6 here: the SVG shows the '?'"


def story_eight_photos(m, ctx):
    """Eight 4000x4000 photos as symbols: the program holds them at the buttons' size. Whole,
    each would take 61 MiB."""
    photo = _photo(m, "foto.jpg")
    kw, window, plain_took = _start(m, "nophotos", {})
    plain = int(kw.status("VmRSS").split()[0])
    m.end_programs()
    kw, window, took = _start(m, "eightphotos", {i: photo for i in range(8)})
    faces, path = _faces(m, window, "photos")
    rss = int(kw.status("VmRSS").split()[0])
    peak = int(kw.status("VmHWM").split()[0])
    expect(all(_share(face, _blue) > 0.4 for face in faces), "every button shows the photo",
           "the photo's blue on all eight", path)
    expect(peak - plain < 48 * 1024, "eight photos add little to the memory",
           "under 48 MiB more at the peak than without symbols",
           f"{plain} kB without, {rss} kB with them, peak {peak} kB")
    return (f"{(rss - plain) / 1024:.1f} MiB more (peak {(peak - plain) / 1024:.1f}); window "
            f"after {took:.2f} s (without symbols {plain_took:.2f} s)")


STORIES = [
    ("every-kind", story_every_kind, None),
    ("eight-photos", story_eight_photos, None),
]
