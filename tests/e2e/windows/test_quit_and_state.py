"""Ending the real program and what it remembers: the connect page's quit button (the command
quit_app) ends it with exit code 0, as does the tray's quit entry while the main window is hidden;
the window-state file only ever holds the main window, however the settings window was moved."""

import json
import os
import subprocess
import unittest

from harness import Desktop, Program, build_config, wait_for

EXE = os.environ["ZAVO_EXE"]
IDENTIFIER = build_config("ZAVO_APP_IDENTIFIER")
HERE = os.path.dirname(os.path.abspath(__file__))
TRAY_HOST = os.path.join(HERE, "..", "tray_host.py")
TRAY_CLIENT = os.path.join(HERE, "..", "tray_client.py")
SYSTEM_PYTHON = "/usr/bin/python3"  # has the GObject bindings


class QuitAndStateTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.program = None
        self.host = None

    def tearDown(self):
        if self.program:
            self.program.stop()
        if self.host:
            self.host.terminate()
            self.host.wait(5)
        self.desktop.__exit__(None, None, None)

    def start(self, **settings):
        self.program = Program(self.desktop, EXE)
        folder = os.path.join(self.program.data_home, IDENTIFIER)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "settings.json"), "w") as f:
            json.dump(dict({"locale": "en"}, **settings), f)
        self.program.start()
        wid = wait_for(lambda: self.desktop.windows_named("ZAVO CRM"), 60, what="the main window")[0]
        # No CRM here: the connect view has rendered its offline state once the probe has answered.
        wait_for(lambda: "CRM unreachable" in self.program.log_file(), 60, what="the connect view's probe")
        return wid

    def activate(self, wid):
        self.desktop.x(["xdotool", "windowactivate", "--sync", str(wid)])

    def geometry(self, wid):
        out = self.desktop.x(["xdotool", "getwindowgeometry", "--shell", str(wid)])
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def test_the_connect_pages_quit_button_ends_with_code_zero(self):
        wid = self.start()
        self.activate(wid)
        # Retry is the first control of the connect view, Quit the second.
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "Tab", "Tab", "Return"])
        self.assertEqual(self.program.proc.wait(30), 0)

    def start_with_tray(self, **settings):
        """The program with a test notification-area host; answers the main window and the tray item."""
        events = os.path.join(self.desktop.tmp, "tray-events.jsonl")
        self.host = subprocess.Popen([SYSTEM_PYTHON, TRAY_HOST, events], env=self.desktop.env)
        # The same limits as the tray's own tests: on a loaded machine the item came after more than 20 s.
        wait_for(lambda: os.path.exists(events) and "ready" in open(events).read(), 60, what="the tray host")
        wid = self.start(**settings)
        line = wait_for(lambda: [json.loads(l) for l in open(events) if "sender" in l], 60, what="the tray item")[0]
        return wid, (line["sender"], line["service"] if line["service"].startswith("/") else "/StatusNotifierItem")

    def tray_click(self, item, label):
        out = subprocess.run([SYSTEM_PYTHON, TRAY_CLIENT, *item, "click", label], env=self.desktop.env,
                             capture_output=True, text=True, timeout=20)
        self.assertEqual(out.returncode, 0, out.stderr)

    def test_tray_quit_ends_with_code_zero_while_main_is_hidden(self):
        wid, item = self.start_with_tray(closeToTray=True)
        self.desktop.x(["wmctrl", "-i", "-c", hex(wid)])
        wait_for(lambda: not self.desktop.windows_named("ZAVO CRM"), 30, what="the window to hide")
        self.assertIsNone(self.program.proc.poll(), "the program ended instead of hiding")
        self.tray_click(item, "Quit")
        self.assertEqual(self.program.proc.wait(30), 0)

    def test_a_closed_main_window_is_gone_and_the_last_window_ends_the_program(self):
        wid, item = self.start_with_tray(closeToTray=False)
        self.activate(wid)
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "ctrl+comma"])
        settings = wait_for(lambda: [w for w in self.desktop.windows_named("ZAVO CRM") if w != wid], 30,
                            what="the settings window")[0]
        self.desktop.x(["wmctrl", "-i", "-c", hex(wid)])
        wait_for(lambda: self.desktop.windows_named("ZAVO CRM") == [settings], 30, what="main to close")
        # The settings window keeps the program running; "Open CRM" has no window left to show.
        self.tray_click(item, "Open CRM")
        self.tray_click(item, "Full screen")
        # Menu events are handled in order: once the full-screen entry has been logged as failing,
        # "Open CRM" has run too.
        wait_for(lambda: "fullscreen: No main window" in self.program.log_file(), 20, what="the full-screen warning")
        self.assertEqual(self.desktop.windows_named("ZAVO CRM"), [settings])
        self.assertIsNone(self.program.proc.poll(), "the program ended with the settings window open")
        self.desktop.x(["wmctrl", "-i", "-c", hex(settings)])
        self.assertEqual(self.program.proc.wait(30), 0)

    def test_the_settings_window_leaves_no_window_state(self):
        wid = self.start()
        self.desktop.x(["wmctrl", "-i", "-r", hex(wid), "-b", "remove,maximized_vert,maximized_horz"])
        wait_for(lambda: "_NET_WM_STATE_MAXIMIZED" not in self.desktop.window_state(wid), 30, what="the normal state")
        self.desktop.x(["xdotool", "windowsize", "--sync", str(wid), "900", "700"])
        self.desktop.x(["xdotool", "windowmove", "--sync", str(wid), "150", "120"])
        wait_for(lambda: self.geometry(wid) == (900, 700), 30, what="the main window's new size")

        self.activate(wid)
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "ctrl+comma"])
        settings = wait_for(lambda: [w for w in self.desktop.windows_named("ZAVO CRM") if w != wid], 30,
                            what="the settings window")[0]
        self.desktop.x(["xdotool", "windowsize", "--sync", str(settings), "500", "450"])
        self.desktop.x(["xdotool", "windowmove", "--sync", str(settings), "40", "30"])
        wait_for(lambda: self.geometry(settings) == (500, 450), 30, what="the settings window's new size")
        self.desktop.x(["wmctrl", "-i", "-c", hex(settings)])
        wait_for(lambda: self.desktop.windows_named("ZAVO CRM") == [wid], 20, what="the settings window to close")

        self.assertEqual(self.program.terminate(), 0)
        with open(os.path.join(self.program.data_home, IDENTIFIER, ".window-state.json")) as f:
            state = json.load(f)
        self.assertEqual(list(state), ["main"])
        self.assertEqual((state["main"]["width"], state["main"]["height"]), (900, 700))


if __name__ == "__main__":
    unittest.main()
