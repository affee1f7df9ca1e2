"""Two figures of the command channel and the web processes, on the real program under Xvfb against
the test CRM (root, as it makes a network namespace):

- the UI thread's CPU time for one call of `get_app_version` with argument text of the given sizes
  (the thread's user + system time from /proc around the call, the page's start excluded);
- the time from the kill of the main window's web process to the CRM page's first poll after it
  (the page polls every 100 ms), once per program start.

    ZAVO_EXE=BUILD/src/zavo-crm python3 bench/page_process.py [--sizes 30000000,20000000] [--kills 5]

Run it by hand on a quiet machine with the build's configuration in the environment (as ctest sets it
for the end-to-end tests); it is not a test.
"""

import argparse
import os
import signal
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "windows"))
from crm_env import REPORT_JS  # noqa: E402
from crm_session import CrmSession  # noqa: E402
from harness import wait_for  # noqa: E402
from web_processes import web_processes  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

# The CRM page: polls every 100 ms; with a size written in, makes one call with that much argument
# text once the CRM's /auth answers 404, and reports its end.
PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Test CRM</title></head><body><script>
%(report)s
setInterval(function () {
  navigator.sendBeacon('/report', JSON.stringify({ name: 'poll', value: Date.now() }));
}, 100);
(async function () {
  var size = 0;
  if (!size) return;
  var text = 'x'.repeat(size);
  await report('ready', size);
  while ((await fetch('/auth')).status !== 404) await new Promise(function (r) { setTimeout(r, 50); });
  var outcome;
  try { outcome = { ok: true, value: await window.__ZAVO_IPC__.invoke('get_app_version', { text: text }) }; }
  catch (e) { outcome = { ok: false, value: String(e) }; }
  await report('called', outcome);
})();
</script></body></html>""" % {"report": REPORT_JS}


def main_thread_cpu(pid):
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def call_cpu(s):
    s.crm.set_auth("200")
    s.start()
    wait_for(lambda: s.reports_named("poll"), 60, what="the CRM page")
    done = len(s.reports_named("called"))
    pid = s.program.proc.pid
    wait_for(lambda: s.reports_named("ready"), 60, what="the page's argument text")
    time.sleep(1)
    before = main_thread_cpu(pid)
    s.crm.set_auth("404")
    wait_for(lambda: len(s.reports_named("called")) > done, 120, what="the call's end")
    after = main_thread_cpu(pid)
    return after - before, s.reports_named("called")[-1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="30000000,20000000")
    parser.add_argument("--kills", type=int, default=5)
    args = parser.parse_args()

    for size in [int(x) for x in args.sizes.split(",") if x]:
        s = CrmSession(PAGE)
        try:
            with open(os.path.join(s.crm.work, "page.html"), "w") as f:
                f.write(PAGE.replace("var size = 0;", "var size = %d;" % size))
            cpu, outcome = call_cpu(s)
            value = str(outcome["value"])[:90]
            print("get_app_version with %d bytes of arguments: UI thread %.0f ms of CPU (%s: %s)"
                  % (size, cpu * 1000, "ok" if outcome["ok"] else "refused", value))
        finally:
            s.close()

    times = []
    for _ in range(args.kills):
        s = CrmSession(PAGE)
        try:
            s.start()
            wait_for(lambda: s.reports_named("poll"), 60, what="the CRM page")
            procs = web_processes(s.program.proc.pid)
            killed_at = time.time() * 1000
            os.kill(procs[-1][0], signal.SIGKILL)
            try:
                wait_for(lambda: any(t > killed_at for t in s.reports_named("poll")), 30, what="a poll")
                times.append(min(t for t in s.reports_named("poll") if t > killed_at) - killed_at)
            except AssertionError:
                times.append(float("inf"))
        finally:
            s.close()
    print("kill of main's web process to the CRM page's next poll: %s ms (median %.0f)"
          % (", ".join("%.0f" % t for t in times), statistics.median(times)))


if __name__ == "__main__":
    main()
