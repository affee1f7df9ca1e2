"""The shell's life around its edges, in the real program under Xvfb against the test CRM: a quit
from any state ends the program at once with code 0 and leaves no process behind, the CRM page
keeps its timers while the main window is closed to the tray, and the CRM's cookies (its sign-in)
outlast a restart.

Runs inside a network namespace with a test https CRM (needs root, as CI runs; skipped otherwise)."""

import os
import subprocess
import time
import unittest

from crm_env import REPORT_JS, unavailable
from crm_session import EXE, CrmSession
from harness import wait_for

# Nobody answers at this address of the namespace's network: a job to it stays in flight.
SILENT_PRINTER = "10.99.0.77"

# The CRM page: counts a 50 ms timer, and prints when the test asks through the URL.
PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Test CRM</title></head><body><script>
%(report)s
var ticks = 0;
setInterval(function () { ticks++; }, 50);
setInterval(function () {
  navigator.sendBeacon('/report', JSON.stringify({ name: 'ticks', value: { n: ticks, t: Date.now() } }));
}, 500);
report('page', location.search);
if (%(print)s) {
  report('printing', true);
  window.electronAPI.printReceipt('<p>' + 'Order 1 '.repeat(400) + '</p>', { kind: 'receipt', jobKey: 'quit-1' });
}
</script></body></html>"""


# The CRM page: reports the cookies it finds, then sets one that lasts a day.
COOKIE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Test CRM</title></head><body><script>
%(report)s
report('cookies', document.cookie);
document.cookie = 'session=kept-over-restart; max-age=86400; path=/; secure';
</script></body></html>""" % {"report": REPORT_JS}


def page(printing=False):
    return PAGE % {"report": REPORT_JS, "print": "true" if printing else "false"}

# The quit table: (state, what the page does first, how long after the page's report the quit comes).
QUITS = [
    ("idle", False, 0.5),
    ("receipt window rendering", True, 0.0),
    ("receipt in flight to a silent printer", True, 2.0),
]


def stored_cookie(webview, value):
    """Whether the engine's cookie store (the database and its journal files) holds `value`."""
    for name in os.listdir(webview) if os.path.isdir(webview) else []:
        if name.startswith("cookies.sqlite"):
            try:
                with open(os.path.join(webview, name), "rb") as f:
                    if value in f.read():
                        return True
            except OSError:
                pass
    return False


def processes_in_session(sid):
    out = subprocess.run(["ps", "-e", "-o", "sid=,pid=,comm="], capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line.split() and line.split()[0] == str(sid)]


@unittest.skipIf(unavailable() or not EXE, unavailable() or "ZAVO_EXE is not set")
class LifecycleTest(unittest.TestCase):
    def setUp(self):
        self.session = CrmSession(page())

    def tearDown(self):
        self.session.close()

    def test_a_quit_from_any_state_ends_at_once_with_code_0(self):
        s = self.session
        settings = {"printerHost": SILENT_PRINTER, "printerPort": 9100, "printerWidthMm": 80, "printerName": "",
                    "printerRaw": False}
        for state, printing, delay in QUITS:
            with self.subTest(state=state):
                with open(os.path.join(s.crm.work, "page.html"), "w") as f:
                    f.write(page(printing))
                seen = len(s.reports_named("printing" if printing else "page"))
                s.start(settings=settings)
                wait_for(lambda: len(s.reports_named("printing" if printing else "page")) > seen, 60,
                         what="the CRM page")
                time.sleep(delay)
                sid = os.getsid(s.program.proc.pid)
                started = time.monotonic()
                code = s.program.terminate(timeout=10)
                took = time.monotonic() - started
                # The web processes end as they find the program gone; on a loaded machine that takes
                # some seconds (5 s was too short with three test runs at once).
                try:
                    wait_for(lambda: not processes_in_session(sid), 30, what="the web processes to end")
                except AssertionError:
                    print("left in the program's session:\n%s" % "\n".join(processes_in_session(sid)))
                    raise
                print("quit while %s: code %s after %.2f s" % (state, code, took))
                self.assertEqual(code, 0)
                # Quick, not waiting on anything: a quit that waited for the silent printer would take
                # the copy's 15 s. The margin is for a loaded machine (the failed job's record is saved).
                self.assertLess(took, 8.0)
                s.program = None

    def test_the_crm_page_keeps_its_timers_in_the_tray(self):
        s = self.session
        wid = s.start(settings={"closeToTray": True})
        wait_for(lambda: len(s.reports_named("ticks")) >= 3, 60, what="the page's timer")

        def rate(seconds):
            first = s.reports_named("ticks")[-1]
            time.sleep(seconds)
            last = s.reports_named("ticks")[-1]
            return (last["n"] - first["n"]) / max(1, last["t"] - first["t"]) * 1000

        shown = rate(3)
        s.desktop.x(["wmctrl", "-i", "-c", hex(wid)])
        wait_for(lambda: not s.desktop.windows_named("ZAVO CRM"), 30, what="main to close to the tray")
        time.sleep(1)
        hidden = rate(4)
        print("50 ms timer: %.1f ticks/s shown, %.1f ticks/s in the tray" % (shown, hidden))
        self.assertGreater(shown, 10)
        self.assertGreaterEqual(hidden, 0.9 * shown)

    def test_the_crm_cookies_outlast_a_restart(self):
        s = self.session
        with open(os.path.join(s.crm.work, "page.html"), "w") as f:
            f.write(COOKIE_PAGE)
        s.start()
        wait_for(lambda: s.reports_named("cookies"), 60, what="the CRM page")
        self.assertEqual(s.reports_named("cookies"), [""])
        # The page sets its cookie right after its report: the test waits until the engine has stored it.
        data_home = s.program.data_home
        wait_for(lambda: stored_cookie(os.path.join(s.program.data_dir, "webview"), b"kept-over-restart"), 30,
                 what="the cookie in the cookie store")
        self.assertEqual(s.program.terminate(timeout=10), 0)
        s.stop()

        def same_folders(program):
            program.data_home = data_home
            program.env["XDG_DATA_HOME"] = data_home

        s.start(prepare=same_folders)
        wait_for(lambda: len(s.reports_named("cookies")) == 2, 60, what="the CRM page after the restart")
        self.assertEqual(s.reports_named("cookies")[1], "session=kept-over-restart")


if __name__ == "__main__":
    unittest.main()
