"""The real program started in English on a desktop, with its settings window opened from the connect
view once that view has probed the CRM: what the settings window's size and frame checks start from."""

import contextlib
import json
import os

from harness import Program, wait_for


@contextlib.contextmanager
def settings_opened(desktop, exe, identifier):
    """Yields the program and its settings window's id; the program is stopped afterwards."""
    program = Program(desktop, exe)
    try:
        folder = os.path.join(program.data_home, identifier)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "settings.json"), "w") as f:
            json.dump({"locale": "en"}, f)
        program.start()
        wid = wait_for(lambda: desktop.windows_named("ZAVO CRM"), 60, what="the main window")[0]
        wait_for(lambda: "CRM unreachable" in program.log_file(), 60, what="the connect view's probe")
        yield program, desktop.open_settings_window(wid)
    finally:
        program.stop()
