# The controls of the table, bound by their ids in the Win32 window, under Wine.
from wine_cases import WineSession, case


@case
def every_control_bound(build):
    """Every control of the table that takes input is bound, and its notifications reach the
    model's value of its own id and index."""
    with WineSession(build, "every_control_bound") as s:
        r = s.wine(str(s.build / "tests/windows/form_bindings_windows_test.exe"))
        print(r.stdout.strip())
        last = r.stdout.strip().splitlines()[-1:] or ["(no output)"]
        if not last[0].endswith("passed"):
            raise AssertionError(f"{r.stdout}{r.stderr}")
