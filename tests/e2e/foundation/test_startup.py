"""The program starts under a real X server: start record, maximised main window titled "ZAVO CRM"
with the program's icon, the local connect page painted and taking keys, the settings window painted,
no error record from the toolkit, and a clean exit on SIGTERM; on both of the engine's drawing paths.
A log folder that cannot be written is said on the standard error, and the console log goes on."""

import os
import subprocess
import unittest

from harness import Desktop, Program, build_config, wait_for

EXE = os.environ["ZAVO_EXE"]
IDENTIFIER = build_config("ZAVO_APP_IDENTIFIER")
ARTIFACTS = os.environ.get("ZAVO_ARTIFACTS", "/tmp/zavo-e2e-artifacts")
START_RECORD = "ZAVO CRM %s started" % build_config("ZAVO_VERSION")


def colour_count(png):
    """How many different colours the picture has: 1 for a window that shows nothing but its background."""
    out = subprocess.run(["convert", png, "-format", "%k", "info:"], capture_output=True, text=True,
                         check=True).stdout
    return int(out.strip())


# The engine's two drawing paths: composited (its default), and drawn by the program's main thread,
# where the view is mapped only once the page has rendered its first view.
PATHS = [("composited", {}), ("no-compositing", {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"})]


class StartupTest(unittest.TestCase):
    def test_start_show_and_terminate(self):
        os.makedirs(ARTIFACTS, exist_ok=True)
        for name, env in PATHS:
            with self.subTest(path=name):
                self.start_show_and_terminate(name, env)

    def start_show_and_terminate(self, name, env):
        with Desktop() as desktop:
            program = Program(desktop, EXE, extra_env=env).start()
            try:
                wid = wait_for(lambda: desktop.windows_named("ZAVO CRM"), 30, what="the main window")[0]
                wait_for(lambda: START_RECORD in program.log_file(), 10, what="the start record")
                self.assertIn(START_RECORD, program.output())
                self.assertEqual(program.log_file().count(START_RECORD), 1)
                wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in desktop.window_state(wid)
                         and "_NET_WM_STATE_MAXIMIZED_VERT" in desktop.window_state(wid), 10,
                         what="the maximised state")
                # The window is made before the icon is installed and still gets it.
                wait_for(lambda: "Icon (128 x 128)" in desktop.x(["xprop", "-id", str(wid), "_NET_WM_ICON"]), 10,
                         what="the window's icon")
                shot = os.path.join(ARTIFACTS, "connect-page-%s.png" % name)
                # The page paints text over the dark background: anti-aliased glyphs bring many colours.
                wait_for(lambda: colour_count(desktop.screenshot(shot, wid)) > 10, 30, interval=0.5,
                         what="the connect page to paint")
                # The view, mapped after the window, has the keyboard: F11 reaches the page.
                desktop.x(["xdotool", "windowactivate", "--sync", str(wid)])
                desktop.x(["xdotool", "key", "--clearmodifiers", "F11"])
                wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in desktop.window_state(wid), 10, what="full screen")
                # The settings window waits for its page as the main window does.
                settings = desktop.open_settings_window(wid)
                shot = os.path.join(ARTIFACTS, "settings-page-%s.png" % name)
                wait_for(lambda: colour_count(desktop.screenshot(shot, settings)) > 10, 30, interval=0.5,
                         what="the settings page to paint")
                self.assertEqual(program.terminate(), 0)
                toolkit_errors = [line for line in program.output().splitlines()
                                  if "][error]" in line and "[zavo_crm_lib" not in line]
                self.assertEqual(toolkit_errors, [])
            finally:
                program.stop()

    def test_unwritable_log_folder(self):
        with Desktop() as desktop:
            program = Program(desktop, EXE)
            folder = os.path.join(program.data_home, IDENTIFIER)
            os.makedirs(folder)
            # A file where the log folder belongs: the folder can be neither made nor written.
            with open(os.path.join(folder, "logs"), "w"):
                pass
            program.start()
            try:
                wait_for(lambda: START_RECORD in program.output(), 30, what="the start record on the console")
                self.assertIn("ZAVO CRM: the log folder %s cannot be written" % os.path.join(folder, "logs"),
                              program.output())
                self.assertEqual(program.terminate(), 0)
            finally:
                program.stop()


if __name__ == "__main__":
    unittest.main()
