"""The connect page's support buttons in the real program: each hands its link to the system's
default handler (observed through a recording desktop entry in the program's own XDG folders)."""

import json
import os
import unittest

from harness import Desktop, Program, build_config, wait_for
from link_handler import install_handler, opened_links

EXE = os.environ["ZAVO_EXE"]
IDENTIFIER = build_config("ZAVO_APP_IDENTIFIER")
CHANNEL = build_config("ZAVO_CHANNEL_URL")
SUPPORT = build_config("ZAVO_SUPPORT_CHAT_URL")

# The connect view's controls in focus order: Retry, Quit, settings, full screen, channel, support.
BUTTONS = [("channel", 5, CHANNEL), ("support", 6, SUPPORT)]


class SupportLinksTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.stop()
        self.desktop.__exit__(None, None, None)

    def test_support_buttons_open_their_links_outside(self):
        for button, tabs, link in BUTTONS:
            with self.subTest(button=button):
                opened = os.path.join(self.desktop.tmp, button + "-opened.txt")
                self.program = Program(self.desktop, EXE)
                install_handler(self.program, opened)
                folder = os.path.join(self.program.data_home, IDENTIFIER)
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, "settings.json"), "w") as f:
                    json.dump({"locale": "en"}, f)
                self.program.start()
                wid = wait_for(lambda: self.desktop.windows_named("ZAVO CRM"), 60, what="the main window")[0]
                wait_for(lambda: "CRM unreachable" in self.program.log_file(), 60, what="the connect view's probe")
                self.desktop.x(["xdotool", "windowactivate", "--sync", str(wid)])
                self.desktop.x(["xdotool", "key", "--clearmodifiers"] + ["Tab"] * tabs + ["Return"])
                wait_for(lambda: opened_links(opened), 30, what="the system handler")
                self.assertEqual(opened_links(opened), [link])
                self.assertEqual(self.program.terminate(), 0)
                self.program.stop()


if __name__ == "__main__":
    unittest.main()
