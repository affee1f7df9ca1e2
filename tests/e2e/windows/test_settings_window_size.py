"""The settings window's size in the real program follows the primary monitor's work area: the area
less 24 in each direction, within 420..760 x 400..880, and the window opens centred; on a screen
shorter than the window and its frame, the window is made smaller so that its frame fits."""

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


# Screens shorter than the window and its frame: the window is made smaller so that its frame,
# title bar included, stays on the screen.
SMALL_SCREENS = [(1366, 768), (1024, 600)]


def frame_extents(desktop, wid):
    """left, right, top, bottom of the window manager's frame (all 0 until it has framed the window)."""
    out = desktop.x(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"])
    if "=" not in out:
        return 0, 0, 0, 0
    return tuple(int(v) for v in out.split("=", 1)[1].split(","))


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

    def test_the_frame_fits_a_small_screen(self):
        for screen in SMALL_SCREENS:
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

                    def frame():
                        left, right, top, bottom = frame_extents(desktop, settings)
                        x, y, width, height = geometry(desktop, settings)
                        return x - left, y - top, x + width + right, y + height + bottom, top

                    def inside():
                        x0, y0, x1, y1, top = frame()
                        return top > 0 and x0 >= 0 and y0 >= 0 and x1 <= screen[0] and y1 <= screen[1]

                    wait_for(inside, 20, what="the settings window's frame inside %s (now %s)" % (screen, frame()))
                finally:
                    program.stop()


if __name__ == "__main__":
    unittest.main()
