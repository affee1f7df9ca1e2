"""The settings view as the program's own engine draws it, where it may differ from the page tests'
browser: its check boxes are drawn in the page's dark style, never as the engine's bright default
boxes, and a checked one in the brand colour."""

import json
import os
import subprocess
import unittest

from harness import Desktop, Program, build_config, wait_for

EXE = os.environ["ZAVO_EXE"]
ARTIFACTS = os.environ.get("ZAVO_ARTIFACTS", "/tmp/zavo-e2e-artifacts")
IDENTIFIER = build_config("ZAVO_APP_IDENTIFIER")
BRAND = (0x6A, 0x96, 0x03)
BACKGROUND = (0x21, 0x21, 0x21)


def pixels(png):
    """(width, height, rows of (r, g, b)) of a picture."""
    data = subprocess.run(["convert", png, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    fields, rest = [], data
    while len(fields) < 4:
        rest = rest.lstrip()
        if rest.startswith(b"#"):
            rest = rest.split(b"\n", 1)[1]
            continue
        field, rest = rest.split(None, 1) if len(fields) < 3 else (rest.split(b"\n", 1)[0], rest.split(b"\n", 1)[1])
        fields.append(field)
    width, height = int(fields[1]), int(fields[2])
    rows = [[tuple(rest[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]
    return width, height, rows


def square_where(png, test, side):
    """The top left corner of a side x side square of pixels that all pass `test`, or None."""
    width, height, rows = pixels(png)
    # Runs of passing pixels to the left of each pixel, then of such runs above.
    run = [[0] * width for _ in range(height)]
    for y in range(height):
        count = 0
        for x in range(width):
            count = count + 1 if test(rows[y][x]) else 0
            run[y][x] = count
    for x in range(side - 1, width):
        tall = 0
        for y in range(height):
            tall = tall + 1 if run[y][x] >= side else 0
            if tall >= side:
                return x - side + 1, y - side + 1
    return None


def drawn(png):
    """Whether anything but the window's background colour is in the picture."""
    _, _, rows = pixels(png)
    return any(not near(c, BACKGROUND, 8) for row in rows for c in row)


def near(colour, target, slack=24):
    return all(abs(a - b) <= slack for a, b in zip(colour, target))


class SettingsLookTest(unittest.TestCase):
    def test_check_boxes_in_the_page_style(self):
        os.makedirs(ARTIFACTS, exist_ok=True)
        with Desktop() as desktop:
            program = Program(desktop, EXE)
            folder = os.path.join(program.data_home, IDENTIFIER)
            os.makedirs(folder)
            # The last section holds two check boxes: "start with the system" off, "keep in the tray" on.
            with open(os.path.join(folder, "settings.json"), "w") as f:
                json.dump({"locale": "en", "autostart": False, "closeToTray": True}, f)
            program.start()
            try:
                main = wait_for(lambda: desktop.windows_named("ZAVO CRM"), 60, what="the main window")[0]
                wait_for(lambda: "CRM unreachable" in program.log_file(), 60, what="the connect view's probe")
                settings = desktop.open_settings_window(main)
                shot = os.path.join(ARTIFACTS, "settings-check-boxes.png")
                # Scrolled to the end with the wheel (the keyboard may be in a text field), until a
                # scroll changes nothing: the last sections are in view. Each picture is taken once the
                # view stands still (the overlay scroll bar shown by the wheel has faded), so a loaded
                # machine's timing cannot make two pictures of the same place differ.
                def settled_picture():
                    pictures = [None]

                    def same_twice():
                        with open(desktop.screenshot(shot, settings), "rb") as f:
                            now = f.read()
                        same = now == pictures[0]
                        pictures[0] = now
                        # A window still in its background colour (the view not drawn yet) stands
                        # still too: only a drawn view counts.
                        return same and drawn(shot) and now

                    return wait_for(same_twice, 60, interval=0.5, what="the settings view to stand still")

                previous = [None]

                def scrolled_to_the_end():
                    desktop.x(["xdotool", "mousemove", "--window", str(settings), "380", "440",
                               "click", "--repeat", "40", "--delay", "5", "5"])
                    now = settled_picture()
                    at_end = now == previous[0]
                    previous[0] = now
                    return at_end

                wait_for(scrolled_to_the_end, 240, interval=0.5, what="the settings view to scroll to its end")
                self.assertIsNotNone(square_where(shot, lambda c: near(c, BRAND), 6),
                                     "no checked box in the brand colour in " + shot)
                bright = square_where(shot, lambda c: min(c) >= 225, 10)
                self.assertIsNone(bright, "a bright box at %s in %s" % (bright, shot))
            finally:
                program.stop()


if __name__ == "__main__":
    unittest.main()
