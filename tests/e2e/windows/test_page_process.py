"""The end of a window's web process, in the real program under Xvfb against the test CRM: the main
window loads the CRM page again and the page polls again (and its popups are gone with the process); a
page that keeps ending leaves the main window on the connect view with the reason, and the CRM is not
loaded again; when even the connect view keeps ending it comes back once the minute has passed, and
the window is never left empty; the settings window loads its view again. The web processes run
inside the engine's sandbox where bubblewrap works.

One program start serves the tests, in the order of their names. Runs inside a network namespace with
a test https CRM (needs root, as CI runs; skipped otherwise)."""

import os
import signal
import time
import unittest

from crm_env import REPORT_JS, unavailable
from crm_session import CRM, EXE, OFFLINE_COLOUR, CrmSession
from harness import wait_for
from web_processes import engine_took, process_age, sandbox_runs_here, web_processes

# The CRM page: says when it starts, then opens a hidden popup and asks the program for its version,
# and polls every 200 ms (as the CRM's order polling does; each poll is a report with the page's
# clock). The popup and version reports wait until the server has the page's: reports sent at once
# can reach it in any order, and a version answer filed before its page's report looks like an
# earlier page's.
PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Test CRM</title></head><body><script>
%(report)s
report('page', Date.now()).then(function () {
  // A hidden about:blank popup (the trampoline), which ends with the page's process: the next page
  // gets one of its own.
  report('popup', window.open('about:blank') !== null);
  window.__ZAVO_IPC__.invoke('get_app_version').then(function (v) { report('version', v); });
});
setInterval(function () {
  navigator.sendBeacon('/report', JSON.stringify({ name: 'poll', value: Date.now() }));
}, 200);
</script></body></html>""" % {"report": REPORT_JS}


@unittest.skipIf(unavailable() or not EXE, unavailable() or "ZAVO_EXE is not set")
class PageProcessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = CrmSession(PAGE)
        cls.wid = cls.s.start_and_wait_for("poll")

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def web_processes(self):
        return web_processes(self.s.program.proc.pid)

    def kill_newest(self):
        """Kills the newest web process."""
        procs = wait_for(self.web_processes, 30, what="a web process")
        os.kill(procs[-1][0], signal.SIGKILL)

    def test_a_web_process_is_sandboxed_where_bubblewrap_works(self):
        procs = self.web_processes()
        self.assertEqual(len(procs), 1, procs)
        without = self.s.warn_records("the web processes run without the engine's sandbox")
        form = os.environ.get("ZAVO_E2E_SANDBOX")
        if sandbox_runs_here() and form not in ("0", "refused"):
            # The program's reason first: a web process outside the sandbox says why the trial failed.
            self.assertFalse(without)
            self.assertEqual(procs[0][1], "bwrap")
        else:
            self.assertNotEqual(procs[0][1], "bwrap")
            self.assertEqual(len(without), 1)
        if form == "refused":
            self.assertTrue(without[0].endswith(": bwrap cannot make its namespaces here: "
                                                "bwrap: Creating new namespace failed: Operation not permitted"),
                            without[0])

    def wait_version_of_last_page(self, what):
        """Waits until the newest page has reported its version answer (it comes after its page report);
        a failure lists the page's reports other than its polls, in order."""
        names = []

        def answered():
            names[:] = [r.get("name") for r in self.s.crm.reports() if isinstance(r, dict) and r.get("name") != "poll"]
            return "page" in names and "version" in names[len(names) - 1 - names[::-1].index("page"):]

        try:
            wait_for(answered, 30, what=what)
        except AssertionError:
            raise AssertionError("no version answer after the last page report; the reports: %r" % names)

    def test_b_main_loads_the_crm_page_again(self):
        s = self.s
        # The page is killed once it has its version answer: a page killed before it never reports one.
        self.wait_version_of_last_page("the first page's version answer")
        pages = len(s.reports_named("page"))
        killed_at = time.time() * 1000
        self.kill_newest()
        wait_for(lambda: any(t > killed_at for t in s.reports_named("poll")) and len(s.reports_named("page")) > pages,
                 30, what="the CRM page to poll again")
        back = min(t for t in s.reports_named("poll") if t > killed_at)
        print("the CRM page polls again %.0f ms after its web process was killed" % (back - killed_at))
        wait_for(lambda: len(s.reports_named("popup")) == len(s.reports_named("page")), 30, what="the popup")
        self.assertEqual(s.reports_named("popup"), [True] * len(s.reports_named("page")))
        self.wait_version_of_last_page("the version answer of the page loaded again")
        self.assertEqual(s.reports_named("version")[-1], "1.0.112")
        self.assertTrue(s.warn_records("the main window's page ended (crashed); loading %s/" % CRM))

    def ends(self):
        return self.s.log().count("the main window's page ended")

    def explain(self, killed=()):
        """What the program did with the ends, for a failure's report."""
        proc = self.s.program.proc
        print("the program %s" % ("runs" if proc.poll() is None else "ended with %s" % proc.returncode))
        # Whether a page runs at all: the web processes with their age, and which the test killed.
        print("web processes: %s; killed by the test: %s" % (
            ", ".join("%d (%.1f s old, taken by the engine: %s)" % (pid, process_age(pid), engine_took(pid))
                      for pid, _ in self.web_processes()) or "none", sorted(killed)))
        print("\n".join(line for line in self.s.log().splitlines() if "page" in line or "process" in line))
        print(self.s.program.output()[-3000:])
        # What the screen shows, and the windows on it.
        folder = os.environ.get("ZAVO_ARTIFACTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            shot = self.s.desktop.screenshot(os.path.join(folder, "page-ends-%d.png" % os.getpid()))
            print("the screen: %s" % shot)
        print(self.s.desktop.x(["xwininfo", "-root", "-tree"]))

    def kill_running(self, killed):
        """Kills main's web process once the engine has taken it (a web process killed before it has
        told the engine its PID takes the engine's UI process down with it), and waits for the program
        to take the end."""
        ends = self.ends()
        pid = wait_for(lambda: [p for p, _ in self.web_processes() if p not in killed and engine_took(p)], 60,
                       what="main's next web process")[-1]
        killed.add(pid)
        os.kill(pid, signal.SIGKILL)
        try:
            wait_for(lambda: self.ends() > ends, 30, what="the program to take the page's end")
        except AssertionError:
            self.explain(killed)
            raise

    def test_c_a_crash_loop_stops_on_the_connect_view_and_is_never_empty(self):
        s = self.s
        killed = set()
        pages = len(s.reports_named("page"))
        # Ends 2 to 7 of the minute (the first was test_b's): the page, then the connect view in its
        # stopped form, which does not reach for the CRM.
        while "ended 7 times within a minute" not in s.log():
            self.kill_running(killed)
        self.assertIn("times within a minute (crashed); the connect view shows it", s.log())
        # Even after the seventh end the window shows the connect view with the reason, not nothing
        # (the view keeps its last picture while no process runs: a new process must show it).
        wait_for(lambda: [p for p in self.web_processes() if p[0] not in killed], 60,
                 what="main to be loaded again after 7 ends")
        try:
            wait_for(lambda: s.pixels_of(self.wid, OFFLINE_COLOUR) > 200, 120, interval=1,
                     what="the offline icon after 7 ends")
        except AssertionError:
            self.explain(killed)
            raise
        # The eighth end within the minute: the connect view comes back once the minute has passed.
        self.kill_running(killed)
        eighth = time.monotonic()
        # The delayed load is a line of its own, written just after the end's.
        wait_for(lambda: "the main window's page is loaded again in" in s.log(), 30, what="the delayed load's record")
        wait_for(lambda: [p for p in self.web_processes() if p[0] not in killed], 120,
                 what="main to be loaded again after the minute")
        wait_for(lambda: s.pixels_of(self.wid, OFFLINE_COLOUR) > 200, 120, interval=1,
                 what="the offline icon after the minute")
        print("the connect view is back %.1f s after the eighth end" % (time.monotonic() - eighth))
        self.assertLessEqual(len(s.reports_named("page")), pages + 2)
        self.assertEqual(len(self.web_processes()), 1)

    def test_d_the_settings_window_loads_its_view_again(self):
        s = self.s
        main_pid = self.web_processes()[-1][0]
        # The key again on each look, until the reloaded connect view takes it.
        wait_for(lambda: s.key(self.wid, "ctrl+comma") or len(s.desktop.windows_named("ZAVO CRM")) == 2, 60,
                 what="the settings window", interval=3)
        settings_pid = wait_for(lambda: [p for p, _ in self.web_processes() if p != main_pid], 30,
                                what="the settings window's web process")[0]
        wait_for(lambda: engine_took(settings_pid), 60, what="the settings view to start")
        os.kill(settings_pid, signal.SIGKILL)
        wait_for(lambda: [p for p, _ in self.web_processes() if p not in (main_pid, settings_pid)], 60,
                 what="the settings view's new web process")
        self.assertTrue(s.warn_records("the settings window's page ended (crashed); loading it again"))
        self.assertEqual(len(s.desktop.windows_named("ZAVO CRM")), 2)


if __name__ == "__main__":
    unittest.main()
