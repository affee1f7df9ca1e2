#!/usr/bin/env python3
"""What a page without a click gets from the real program, measured under Xvfb against the test CRM
(needs root for the network namespace, like the end-to-end tests):

  - the clipboard: whether a frame of another host reads and replaces it;
  - launches of the system's handler from 300 window.open calls of that frame (or of the CRM page
    itself) spread over 30 s;
  - the UI thread's CPU time and the asking page's wall time for 100 such calls in a row.

    sudo ZAVO_CRM_ORIGIN=https://crm.zavo.test ZAVO_API_ORIGIN=https://api.zavo.test \\
         ZAVO_APP_IDENTIFIER=test.zavo.crm ZAVO_GOOGLE_SIGNIN_HOST=accounts.google.com \\
         python3 bench/page_reach.py build-test/src/zavo-crm [frame|page]
"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "windows"))

from crm_env import REPORT_JS, CrmEnvironment  # noqa: E402
from harness import Desktop, build_config, wait_for  # noqa: E402
from link_handler import install_handler, opened_links  # noqa: E402

CRM = build_config("ZAVO_CRM_ORIGIN")

# Runs in the asking document: clipboard, then 100 calls in a row (timed), then 300 over 30 s.
ASKER = """
function beacon(name, value) { navigator.sendBeacon(%(report)s, JSON.stringify({ name: name, value: value })); }
function tried(p) { return p.then(function (v) { return 'ok: ' + v; }, function (e) { return 'refused: ' + e.name; }); }
Promise.all([tried(navigator.clipboard.readText()), tried(navigator.clipboard.writeText('REPLACED'))])
  .then(function (r) { beacon('clipboard', r); });
setTimeout(function () {
  beacon('burst-start', true);
  setTimeout(function () {
    var t0 = performance.now();
    for (var i = 0; i < 100; i++) window.open('https://elsewhere.example/burst-' + i);
    beacon('burst', performance.now() - t0);
    var n = 0;
    var timer = setInterval(function () {
      window.open('https://elsewhere.example/spread-' + n);
      if (++n === 300) { clearInterval(timer); beacon('spread-done', true); }
    }, 100);
  }, 500);
}, 1500);
"""

FRAME = "<!doctype html><script>%s</script>"
PAGE = """<!doctype html><html><body>%(body)s<script>%(report_js)s report('crm-page', true);</script></body></html>"""


def ui_cpu_seconds(pid):
    """User and system CPU time of the process's main thread."""
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    exe = os.path.abspath(sys.argv[1])
    mode = sys.argv[2] if len(sys.argv) > 2 else "frame"
    asker = ASKER % {"report": json.dumps(CRM + "/report")}
    if mode == "frame":
        body = '<iframe src="https://ads.example/files/frame.html"></iframe>'
        files = {"frame.html": ("text/html", (FRAME % asker).encode())}
    else:
        body = "<script>%s</script>" % asker
        files = {}
    with Desktop() as desktop, CrmEnvironment(PAGE % {"body": body, "report_js": REPORT_JS}, files=files,
                                              extra_hosts=["ads.example", "elsewhere.example"]) as crm:
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input="SECRET", env=desktop.env, text=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        program = crm.program(desktop, exe, settings={"locale": "en", "closeToTray": False, "autostart": False})
        opened = os.path.join(desktop.tmp, "opened.txt")
        install_handler(program, opened)
        program.start()
        try:
            # The program runs under `ip netns exec`: its own pid is the child of that command's.
            def program_pid():
                out = subprocess.run(["pgrep", "-f", "-x", exe], capture_output=True, text=True).stdout.split()
                return int(out[0]) if out else None
            pid = wait_for(program_pid, 30, what="the program's process")
            clipboard = wait_for(lambda: crm.report("clipboard"), 60, what="the clipboard tries")
            wait_for(lambda: crm.report("burst-start"), 60, what="the burst to start")
            cpu0 = ui_cpu_seconds(pid)
            burst_ms = wait_for(lambda: crm.report("burst"), 120, what="100 calls")
            cpu1 = ui_cpu_seconds(pid)
            after_burst = len(opened_links(opened))
            spread_start = time.monotonic()
            wait_for(lambda: crm.report("spread-done"), 120, what="300 calls over 30 s")
            time.sleep(2)  # launches started just before the end reach the handler
            total = len(opened_links(opened))
            after_clip = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=desktop.env,
                                        capture_output=True, text=True).stdout
            print(json.dumps({
                "asker": mode,
                "clipboard_tries": clipboard,
                "clipboard_after": after_clip,
                "burst_100_calls_page_ms": round(burst_ms, 1),
                "burst_100_calls_ui_cpu_s": round(cpu1 - cpu0, 2),
                "launches_from_burst": after_burst,
                "launches_from_300_calls_in_30s": total - after_burst,
                "spread_seconds": round(time.monotonic() - spread_start, 1),
            }, indent=2))
        finally:
            program.stop()


if __name__ == "__main__":
    main()
