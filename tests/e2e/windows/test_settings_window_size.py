"""The settings window's size in the real program follows the primary monitor's work area: the area
less 24 in each direction, within 420..760 x 400..880, and the window opens centred. Its frame (the
window manager's border and title bar) is brought inside the work area where the window manager put
it partly outside, and a window the user moves afterwards stays where it was put."""

import os
import unittest

from harness import Desktop, build_config, wait_for
from settings_opened import settings_opened
from window_frame import frame_rectangle, work_area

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


# Screens shorter than the rule's window and its frame. openbox by itself shrinks a window that would
# not fit and puts its frame on the screen; here it is told to put the frame's top 100 px down, as a
# window manager that places windows by the pointer or in a cascade does.
SMALL_SCREENS = [(1366, 768), (1024, 600)]
LOW_PLACEMENT = ('<application title="ZAVO CRM" type="normal">'
                 '<position force="yes"><x>center</x><y>100</y></position></application>')


def geometry(desktop, wid):
    out = desktop.x(["xdotool", "getwindowgeometry", "--shell", str(wid)])
    v = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])


class SettingsWindowSizeTest(unittest.TestCase):
    def test_size_follows_the_work_area(self):
        for screen, size in CASES:
            with self.subTest(screen=screen), Desktop(*screen) as desktop, \
                settings_opened(desktop, EXE, IDENTIFIER) as (_, settings):
                x, y, width, height = wait_for(
                    lambda: (lambda g: g if g[2:] == size else None)(geometry(desktop, settings)), 20,
                    what="the settings window's size %s (now %s)" % (size, geometry(desktop, settings)))
                # Centred across the screen (the frame's border shifts it by a pixel or two; the title
                # bar shifts it down, so only the horizontal middle is compared).
                self.assertLess(abs(x + width / 2 - screen[0] / 2), 10, (x, y, width, height))

    def test_frame_fits_small_screens(self):
        for screen in SMALL_SCREENS:
            with self.subTest(screen=screen), Desktop(*screen, window_rules=LOW_PLACEMENT) as desktop, \
                settings_opened(desktop, EXE, IDENTIFIER) as (_, settings):
                wx, wy, ww, wh = work_area(desktop)

                def inside():
                    x0, y0, x1, y1, extents, _ = frame_rectangle(desktop, settings)
                    return extents[2] > 0 and x0 >= wx and y0 >= wy and x1 <= wx + ww and y1 <= wy + wh

                wait_for(inside, 30, what="the settings window's frame inside the work area %s (now %s)" %
                         ((wx, wy, ww, wh), frame_rectangle(desktop, settings)))
                x0, y0, x1, y1, _, (_, _, width, height) = frame_rectangle(desktop, settings)
                self.assertGreaterEqual((width, height), (420, 400))
                self.assertLessEqual(abs((x0 + x1) / 2 - (wx + ww / 2)), 2, (x0, x1))
                self.assertEqual(y1 - y0, wh, "the frame is made as tall as the work area, not smaller")

                # The user moves the window partly off the screen: it stays there.
                for x, y in ((wx + 40, wy + 200), (wx + 41, wy + 201)):
                    desktop.x(["xdotool", "windowmove", str(settings), str(x), str(y)])
                    wait_for(lambda: frame_rectangle(desktop, settings)[:2] == (x, y), 30,
                             what="the moved frame at %s (now %s)" % ((x, y), frame_rectangle(desktop, settings)))
                self.assertGreater(frame_rectangle(desktop, settings)[3], wy + wh)


if __name__ == "__main__":
    unittest.main()
