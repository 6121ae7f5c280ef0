# Kanalwerk's window on screens of two densities, as the real program lays itself out there.
# Wine takes its density from the prefix's LogPixels and tells a running program of no change:
# the move between densities is played in-process (main_window_windows_test, in window_fits).
from wine_cases import case, expect
from wine_session import WineSession


def numbers(text):
    return [int(n) for n in text.replace(" ", ",").split(",")]


@case
def window_density(build):
    """At 96 and 144 dpi every control lies inside the window's client area and the window on
    the screen; at 144 the window and every control are half as large again as at 96."""
    seen = {}
    for dpi in (96, 144):
        with WineSession(build, f"window_density_{dpi}", log_pixels=dpi) as s:
            s.start("Kanalwerk.exe", "NOHIDE")
            s.started()
            width, height = numbers(s.drive("client", "Kanalwerk"))
            left, top, outer_width, outer_height, *work = numbers(s.drive("place", "Kanalwerk"))
            rows = [r.split("\t") for r in s.drive("children", "Kanalwerk").splitlines()]
            controls = [(r[0], r[1], numbers(r[3])) for r in rows]
            for cls, text, (x, y, w, h) in controls:
                if x < 0 or y < 0 or x + w > width or y + h > height:
                    raise AssertionError(f"at {dpi} dpi: {cls} {text!r} at {x},{y} {w}x{h} reaches "
                                         f"out of the client area {width}x{height}")
            wl, wt, ww, wh = work
            right, bottom = left + outer_width, top + outer_height
            if left < wl or top < wt or right > wl + ww or bottom > wt + wh:
                raise AssertionError(f"at {dpi} dpi: the window at {left},{top} "
                                     f"{outer_width}x{outer_height} is off the work area {work}")
            seen[dpi] = ((width, height), (outer_width, outer_height), controls)
            print(f"{dpi} dpi: client {width}x{height}, window {outer_width}x{outer_height}, "
                  f"{len(controls)} controls")
    (client96, outer96, controls96), (client144, outer144, controls144) = seen[96], seen[144]
    expect(len(controls144), len(controls96), "controls at 144 dpi as at 96")
    expect(len(controls96) >= 43, True, f"the window's controls ({len(controls96)})")

    def half_again(small, large, slack):
        return all(abs(b - a * 1.5) <= slack for a, b in zip(small, large))

    # Each length is rounded to whole pixels on its own: a pixel either way.
    if not half_again(client96, client144, 1):
        raise AssertionError(f"client area {client96} at 96 dpi, {client144} at 144")
    for (cls, text, r96), (_, _, r144) in zip(controls96, controls144):
        if not half_again(r96, r144, 1):
            raise AssertionError(f"{cls} {text!r}: {r96} at 96 dpi, {r144} at 144")
    # The frame, the title bar with it, is the system's own: the whole window about 1.5 times.
    ratios = [b / a for a, b in zip(outer96, outer144)]
    if not all(1.4 <= r <= 1.6 for r in ratios):
        raise AssertionError(f"the window {outer96} at 96 dpi, {outer144} at 144: {ratios}")
