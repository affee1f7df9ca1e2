"""Shared pieces of the windows tests that run the real program against the test CRM: the desktop,
the network namespace with the test CRM, one program at a time, and what the tests read back (the
main window, its pixels, the CRM's request log, the page's reports)."""

import os
import subprocess

from crm_env import CrmEnvironment
from harness import Desktop, build_config, wait_for

EXE = os.environ.get("ZAVO_EXE", "")
CRM = build_config("ZAVO_CRM_ORIGIN")
API = build_config("ZAVO_API_ORIGIN")

# A CRM test page's steps, one per real click: each trusted click runs the next of `scripts` and sends
# the beacon "click" with how many ran before, the page's address and an id of this page's load (a
# reload changes it). The page reports "crm-page" once loaded. Needs REPORT_JS before it.
CLICK_STEPS_JS = """var instance = Math.random().toString(36).slice(2);
var steps = [%(steps)s];
var done = 0;
report('crm-page', { href: location.href, instance: instance });
document.addEventListener('click', function (e) {
  if (!e.isTrusted) return;  // the steps' own synthetic clicks
  // A beacon still goes out when the step moves this page away.
  navigator.sendBeacon('/report', JSON.stringify({ name: 'click', value: { done: done, href: location.href,
                                                                           instance: instance } }));
  if (done < steps.length) {
    var step = steps[done++];
    try { step(); } catch (err) { report('step-error', String(err)); }
  }
});"""


def click_steps_js(scripts):
    """CLICK_STEPS_JS with one step per script text."""
    return CLICK_STEPS_JS % {"steps": ",\n".join("function () { %s; }" % script for script in scripts)}


# The icon colours of the connect view: green while connecting, the danger colour when offline.
CONNECTING_COLOUR = "#9bc43a"
OFFLINE_COLOUR = "#fc8dad"


class CrmSession:
    """A desktop and a test CRM serving `page_html` at "/"; programs are started one at a time."""

    def __init__(self, page_html, files=None, extra_hosts=()):
        self.desktop = Desktop().__enter__()
        try:
            self.crm = CrmEnvironment(page_html, files=files, crm_origin=CRM, api_origin=API,
                                      extra_hosts=extra_hosts).__enter__()
        except BaseException:
            self.desktop.__exit__(None, None, None)
            raise
        self.program = None

    def start(self, settings=None, prepare=None):
        """Starts the program with `settings` (English, no tray closing by default) and waits for its
        main window; answers the window id. `prepare(program)` runs before the start."""
        self.stop()
        values = {"locale": "en", "closeToTray": False, "autostart": False}
        values.update(settings or {})
        self.program = self.crm.program(self.desktop, EXE, settings=values)
        if prepare:
            prepare(self.program)
        self.program.start()
        return self.main_window()

    def start_and_wait_for(self, report, prepare=None):
        """start(prepare=...) for a test class that shares one program: waits for the page's first
        `report` and answers the main window's id; on any failure the session is closed."""
        try:
            wid = self.start(prepare=prepare)
            wait_for(lambda: self.reports_named(report), 60, what="the CRM page's report %r" % report)
            return wid
        except BaseException:
            self.close()
            raise

    def reports_named(self, name):
        return [r["value"] for r in self.crm.reports() if isinstance(r, dict) and r.get("name") == name]

    def main_window(self):
        return wait_for(lambda: self.desktop.windows_named("ZAVO CRM"), 60, what="the main window")[0]

    def stop(self):
        if self.program:
            self.program.stop()
            self.program = None

    def close(self):
        self.stop()
        self.crm.__exit__(None, None, None)
        self.desktop.__exit__(None, None, None)

    # --- what the tests read -----------------------------------------------------------------------

    def log(self):
        return self.program.log_file() if self.program else ""

    def warn_records(self, prefix):
        """The log lines of level warn whose message starts with `prefix`."""
        return [line for line in self.log().splitlines() if "[warning] " + prefix in line]

    def crm_requests(self, path):
        """The request lines of the test CRM for exactly `path` (GET only)."""
        return [line for line in self.crm.requests().splitlines() if '"GET %s HTTP/' % path in line]

    def pixels_of(self, wid, colour, name="main.png"):
        """How many pixels of the window have (nearly) the colour."""
        shot = os.path.join(self.desktop.tmp, name)
        try:
            self.desktop.screenshot(shot, wid)
        except subprocess.CalledProcessError:
            return 0
        out = subprocess.run(["convert", shot, "-fuzz", "6%", "-fill", "black", "+opaque", colour, "-fill", "white",
                              "-opaque", colour, "-format", "%[fx:round(mean*w*h)]", "info:"],
                             capture_output=True, text=True, timeout=30)
        return int(float(out.stdout.strip() or 0))

    def size(self, wid):
        """The inner size of a window."""
        return self.desktop.window_size(wid)

    def key(self, wid, *keys):
        self.desktop.x(["xdotool", "windowactivate", "--sync", str(wid)])
        for k in keys:
            self.desktop.x(["xdotool", "key", "--clearmodifiers", k])

    def click_centre(self, wid):
        """A real pointer click in the middle of the window (a user gesture for the page)."""
        self.desktop.x(["xdotool", "windowactivate", "--sync", str(wid)])
        # (No --sync on the move: xdotool then waits for a movement that never comes when the pointer
        # is already there.)
        self.desktop.x(["xdotool", "mousemove", "--window", str(wid), "400", "300", "click", "1"])
