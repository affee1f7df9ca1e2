"""The settings window's size in the real program follows the primary monitor's work area: the area
less 24 in each direction, within 420..760 x 400..880, and the window opens centred."""

import json
import os
import unittest

from harness import Desktop, Program, build_config, wait_for

EXE = os.environ["ZAVO_EXE"]
IDENTIFIER = build_config("ZAVO_APP_IDENTIFIER")

# Screen (the whole work area here: the window manager has no panel) -> the settings window's inner size.
# The screens are tall enough for the window and its frame: on a shorter one the window manager
# shrinks a window that does not fit, whatever size the program asked for (the unit tests cover the
# rule's arithmetic for those work areas).
CASES = [
    ((1920, 1080), (760, 880)),
    ((700, 1080), (676, 880)),
    ((1280, 1024), (760, 880)),
]


def geometry(desktop, wid):
    out = desktop.x(["xdotool", "getwindowgeometry", "--shell", str(wid)])
    v = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])


class SettingsWindowSizeTest(unittest.TestCase):
    def test_size_follows_the_work_area(self):
        for screen, size in CASES:
            with self.subTest(screen=screen), Desktop(*screen) as desktop:
                program = Program(desktop, EXE)
                try:
                    folder = os.path.join(program.data_home, IDENTIFIER)
                    os.makedirs(folder, exist_ok=True)
                    with open(os.path.join(folder, "settings.json"), "w") as f:
                        json.dump({"locale": "en"}, f)
                    program.start()
                    wid = wait_for(lambda: desktop.windows_named("ZAVO CRM"), 60, what="the main window")[0]
                    wait_for(lambda: "CRM unreachable" in program.log_file(), 60, what="the connect view's probe")
                    settings = desktop.open_settings_window(wid)
                    x, y, width, height = wait_for(
                        lambda: (lambda g: g if g[2:] == size else None)(geometry(desktop, settings)), 20,
                        what="the settings window's size %s (now %s)" % (size, geometry(desktop, settings)))
                    # Centred across the screen (the frame's border shifts it by a pixel or two; the title
                    # bar shifts it down, so only the horizontal middle is compared).
                    self.assertLess(abs(x + width / 2 - screen[0] / 2), 10, (x, y, width, height))
                finally:
                    program.stop()


if __name__ == "__main__":
    unittest.main()
