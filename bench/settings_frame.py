"""Where the settings window's frame lies on small screens: the real program under Xvfb and openbox
(the e2e suites' window manager) at each screen size, the settings window opened from the connect
view; for the first seconds after it is mapped, its inner rectangle, the window manager's
_NET_FRAME_EXTENTS and the frame's edges against _NET_WORKAREA, one line per change.

    ZAVO_EXE=BUILD/src/zavo-crm ZAVO_APP_IDENTIFIER=test.zavo.crm python3 bench/settings_frame.py \
        [--screens 1366x768,1024x600] [--seconds 6]

Run it by hand; it is not a test.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "windows"))
from harness import Desktop  # noqa: E402
from settings_opened import settings_opened  # noqa: E402
from window_frame import frame_rectangle, work_area  # noqa: E402


def measure(exe, identifier, screen, seconds):
    with Desktop(*screen) as desktop, settings_opened(desktop, exe, identifier) as (_, settings):
        start = time.monotonic()
        last = None
        while time.monotonic() - start < seconds:
            now = (frame_rectangle(desktop, settings), work_area(desktop))
            if now != last:
                (fx0, fy0, fx1, fy1, extents, inner), (wx, wy, ww, wh) = now
                print("%dx%d  +%.2fs  inner %s  extents %s  frame x %d..%d y %d..%d  work %d,%d %dx%d  "
                      "bottom edge %+d, right edge %+d" %
                      (screen[0], screen[1], time.monotonic() - start, inner, extents, fx0, fx1, fy0, fy1,
                       wx, wy, ww, wh, fy1 - (wy + wh), fx1 - (wx + ww)), flush=True)
                last = now
            time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--screens", default="1366x768,1024x600")
    parser.add_argument("--seconds", type=float, default=6)
    args = parser.parse_args()
    exe = os.environ["ZAVO_EXE"]
    identifier = os.environ.get("ZAVO_APP_IDENTIFIER", "test.zavo.crm")
    for text in args.screens.split(","):
        w, h = (int(v) for v in text.split("x"))
        measure(exe, identifier, (w, h), args.seconds)


if __name__ == "__main__":
    main()
