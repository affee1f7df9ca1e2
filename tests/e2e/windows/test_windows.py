"""The windows as a user meets them, in the real program under Xvfb: one instance, full screen, the
settings window, closing to the tray, quitting, and the remembered main-window geometry."""

import json
import os
import signal
import subprocess
import time
import unittest

from harness import Desktop, Program, build_config, wait_for

EXE = os.environ["ZAVO_EXE"]
IDENTIFIER = build_config("ZAVO_APP_IDENTIFIER")
START_RECORD = "ZAVO CRM %s started" % build_config("ZAVO_VERSION")


def colour_count(png):
    out = subprocess.run(["convert", png, "-format", "%k", "info:"], capture_output=True, text=True, timeout=30)
    return int(out.stdout.strip() or 0)


def write_settings(program, **values):
    folder = os.path.join(program.data_home, IDENTIFIER)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.json"), "w") as f:
        json.dump(values, f)


class WindowsTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.programs = []

    def tearDown(self):
        for p in self.programs:
            p.stop()
        self.desktop.__exit__(None, None, None)

    def start(self, **settings):
        program = Program(self.desktop, EXE)
        if settings:
            write_settings(program, **settings)
        self.programs.append(program)
        program.start()
        wid = wait_for(lambda: self.desktop.windows_named("ZAVO CRM"), 60, what="the main window")[0]
        # The connect view has run its page start once the probe has answered (no CRM here).
        wait_for(lambda: "CRM unreachable" in program.log_file(), 60, what="the connect view's probe")
        return program, wid

    def state(self, wid):
        return self.desktop.window_state(wid)

    def key(self, wid, keys):
        self.desktop.x(["xdotool", "windowactivate", "--sync", str(wid)])
        self.desktop.x(["xdotool", "key", "--clearmodifiers", keys])

    def test_second_start_brings_the_first_window_forward_and_ends(self):
        program, wid = self.start()
        self.desktop.x(["xdotool", "windowminimize", "--sync", str(wid)])
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" in self.state(wid), 30, what="the minimised state")
        started = time.monotonic()
        self.assertEqual(program.run_second(timeout=30), 0)
        self.assertLess(time.monotonic() - started, 30)
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" not in self.state(wid), 30, what="the window to come back")
        self.assertEqual(self.desktop.windows_named("ZAVO CRM"), [wid])
        self.assertIsNone(program.proc.poll())
        # Only the first start is recorded: the second one shares its log folder and writes nothing.
        self.assertEqual(program.log_file().count(START_RECORD), 1)

    def test_f11_switches_full_screen_and_back_to_maximised(self):
        program, wid = self.start()
        self.key(wid, "F11")
        wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in self.state(wid), 30, what="full screen")
        self.key(wid, "F11")
        wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" not in self.state(wid), 30, what="leaving full screen")
        wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in self.state(wid), 30, what="maximised again")

    def test_settings_window_opens_once(self):
        program, wid = self.start(locale="en")
        self.key(wid, "ctrl+comma")
        windows = wait_for(lambda: [w for w in self.desktop.windows_named("ZAVO CRM") if w != wid], 30,
                           what="the settings window")
        self.assertEqual(len(windows), 1)
        settings = windows[0]
        # The settings view renders in the real web view: text and controls, not an empty window.
        artifacts = os.environ.get("ZAVO_ARTIFACTS", self.desktop.tmp)
        os.makedirs(artifacts, exist_ok=True)
        shot = os.path.join(artifacts, "settings-window.png")
        wait_for(lambda: colour_count(self.desktop.screenshot(shot, settings)) > 50, 30, interval=0.5,
                 what="the settings view to paint")
        self.key(wid, "ctrl+comma")
        # The second request brings the one settings window forward (the key went to main).
        wait_for(lambda: self.desktop.x(["xdotool", "getactivewindow"]).strip() == str(settings), 30,
                 what="the settings window to come forward")
        self.assertEqual(sorted(self.desktop.windows_named("ZAVO CRM")), sorted([wid, settings]))

    def test_close_hides_to_tray_when_set_and_second_start_shows_it(self):
        program, wid = self.start(closeToTray=True)
        self.desktop.x(["wmctrl", "-i", "-c", hex(wid)])
        wait_for(lambda: not self.desktop.windows_named("ZAVO CRM"), 30, what="the window to hide")
        time.sleep(1)
        self.assertIsNone(program.proc.poll(), "the program ended instead of hiding")
        self.assertEqual(program.run_second(timeout=30), 0)
        wait_for(lambda: self.desktop.windows_named("ZAVO CRM") == [wid], 30, what="the window to show again")

    def test_close_without_tray_ends_the_program(self):
        program, wid = self.start()
        self.desktop.x(["wmctrl", "-i", "-c", hex(wid)])
        self.assertEqual(program.proc.wait(30), 0)

    def quit_while_busy(self, program, wid, *commands):
        """Holds the program's main thread (SIGSTOP) while the window manager carries out `commands`
        and the quit (SIGTERM) comes, then lets it go on: as on a busy till at a logout, the program
        ends before it has handled the window's last configure events. Answers the saved state."""
        os.kill(program.proc.pid, signal.SIGSTOP)
        try:
            for command, state_wanted in commands:
                self.desktop.x(command, check=True)
                if state_wanted:
                    wait_for(lambda: state_wanted(self.state(wid)), 30, what=f"the window state after {command}")
            program.proc.send_signal(signal.SIGTERM)
        finally:
            os.kill(program.proc.pid, signal.SIGCONT)
        self.assertEqual(program.proc.wait(30), 0)
        with open(os.path.join(program.data_home, IDENTIFIER, ".window-state.json")) as f:
            return json.load(f)

    def test_main_window_geometry_survives_a_restart(self):
        program, wid = self.start()
        self.desktop.x(["wmctrl", "-i", "-r", hex(wid), "-b", "remove,maximized_vert,maximized_horz"])
        wait_for(lambda: "_NET_WM_STATE_MAXIMIZED" not in self.state(wid), 30, what="the normal state")
        # The size the screen shows at the quit is kept, handled by the program or not.
        state = self.quit_while_busy(program, wid,
                                     (["xdotool", "windowsize", "--sync", str(wid), "900", "700"], None),
                                     (["xdotool", "windowmove", "--sync", str(wid), "150", "120"], None))
        self.assertEqual(list(state), ["main"])
        self.assertEqual((state["main"]["width"], state["main"]["height"]), (900, 700))

        again = Program(self.desktop, EXE, data_home=program.data_home, config_home=program.config_home)
        self.programs.append(again)
        again.start()
        wid2 = wait_for(lambda: self.desktop.windows_named("ZAVO CRM"), 60, what="the main window")[0]
        # Opened maximised; the remembered size is what it returns to.
        self.desktop.x(["wmctrl", "-i", "-r", hex(wid2), "-b", "remove,maximized_vert,maximized_horz"])
        geometry = wait_for(lambda: self.size(wid2) if self.size(wid2) == (900, 700) else None, 30,
                            what="the remembered size")
        self.assertEqual(geometry, (900, 700))
        # A window maximised at the quit keeps the size it had before, not the screen's.
        state = self.quit_while_busy(again, wid2,
                                     (["wmctrl", "-i", "-r", hex(wid2), "-b", "add,maximized_vert,maximized_horz"],
                                      lambda s: "_NET_WM_STATE_MAXIMIZED_HORZ" in s))
        self.assertEqual((state["main"]["width"], state["main"]["height"]), (900, 700))

    def size(self, wid):
        return self.desktop.window_size(wid)


if __name__ == "__main__":
    unittest.main()
