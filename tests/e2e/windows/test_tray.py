"""The tray icon of the real program, read and clicked through a test notification-area host on the
session bus: its title, its five entries in the settings' language, and what the entries do."""

import json
import os
import subprocess
import time
import unittest

from harness import Desktop, Program, build_config, wait_for

EXE = os.environ["ZAVO_EXE"]
HERE = os.path.dirname(os.path.abspath(__file__))
HOST = os.path.join(HERE, "..", "tray_host.py")
CLIENT = os.path.join(HERE, "..", "tray_client.py")
SYSTEM_PYTHON = "/usr/bin/python3"  # has the GObject bindings


class TrayTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.events = os.path.join(self.desktop.tmp, "tray-events.jsonl")
        self.host = subprocess.Popen([SYSTEM_PYTHON, HOST, self.events], env=self.desktop.env)
        wait_for(lambda: os.path.exists(self.events) and "ready" in open(self.events).read(), 60,
                 what="the tray host")
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.stop()
        self.host.terminate()
        self.host.wait(5)
        self.desktop.__exit__(None, None, None)

    def start(self, **settings):
        self.program = Program(self.desktop, EXE)
        if settings:
            folder = os.path.join(self.program.data_home, build_config("ZAVO_APP_IDENTIFIER"))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "settings.json"), "w") as f:
                json.dump(settings, f)
        self.program.start()
        wid = wait_for(lambda: self.desktop.windows_named("ZAVO CRM"), 60, what="the main window")[0]
        line = wait_for(lambda: [json.loads(l) for l in open(self.events) if "sender" in l], 60,
                        what="the tray item")[0]
        self.item = (line["sender"], line["service"] if line["service"].startswith("/") else "/StatusNotifierItem")
        return wid

    def tray(self, *args):
        out = subprocess.run([SYSTEM_PYTHON, CLIENT, *self.item, *args], env=self.desktop.env, capture_output=True,
                             text=True, timeout=20)
        self.assertEqual(out.returncode, 0, out.stderr)
        return json.loads(out.stdout)

    def test_menu_in_english_and_quit_ends_with_code_zero(self):
        self.start(locale="en")
        menu = self.tray("list")
        self.assertEqual(menu["title"], "ZAVO CRM")
        labels = [e["label"].replace("_", "") for e in menu["entries"]]
        self.assertEqual(labels, ["Open CRM", "App settings…", "Full screen", "", "Quit"])
        self.assertEqual(menu["entries"][3]["type"], "separator")
        self.tray("click", "Quit")
        self.assertEqual(self.program.proc.wait(30), 0)

    def test_menu_labels_follow_the_saved_language(self):
        # Anything but exactly "am" or "en" gives the Russian labels.
        table = (
            ("am", ["Բացել CRM-ը", "Հավելվածի կարգավորումներ…", "Լիաէկրան", "", "Ելք"]),
            ("ru", ["Открыть CRM", "Настройки приложения…", "Полный экран", "", "Выйти"]),
            ("EN", ["Открыть CRM", "Настройки приложения…", "Полный экран", "", "Выйти"]),
        )
        for locale, labels in table:
            with self.subTest(locale=locale):
                self.start(locale=locale)
                self.assertEqual([e["label"].replace("_", "") for e in self.tray("list")["entries"]], labels)
                self.program.terminate()
                self.program.stop()
                open(self.events, "w").write('{"ready": true}\n')

    def test_menu_shows_the_accelerators(self):
        self.start(locale="en")
        shortcuts = [e["shortcut"] for e in self.tray("list")["entries"]]
        self.assertEqual(shortcuts, [[], [["Control", "comma"]], [["F11"]], [], [["Control", "q"]]])

    def test_open_crm_shows_the_hidden_window_and_full_screen_entry(self):
        wid = self.start(closeToTray=True, locale="en")
        self.desktop.x(["wmctrl", "-i", "-c", hex(wid)])
        wait_for(lambda: not self.desktop.windows_named("ZAVO CRM"), 30, what="the window to hide")
        self.tray("click", "Open CRM")
        wait_for(lambda: self.desktop.windows_named("ZAVO CRM") == [wid], 30, what="the window to show")
        self.tray("click", "Full screen")
        wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in self.desktop.window_state(wid), 30, what="full screen")


if __name__ == "__main__":
    unittest.main()
