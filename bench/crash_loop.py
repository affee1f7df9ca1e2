"""The crash-loop timeline of the main window, on the real program under Xvfb against the test CRM
(root, as it makes a network namespace): the CRM page polls every 200 ms; main's web process is killed
seven times about `--gap` seconds apart (each one once the engine has taken it: a web process killed
before it told the engine its PID takes the engine down). One line per moment: the kill, what the
program logged for it, when a new web process ran, when the window showed the connect view's offline
icon and when the CRM page polled again; after the last kill it watches for `--watch` seconds.

    ZAVO_EXE=BUILD/src/zavo-crm ZAVO_CRM_ORIGIN=https://crm.zavo.test ZAVO_API_ORIGIN=https://api.zavo.test \
        ZAVO_APP_IDENTIFIER=test.zavo.crm python3 bench/crash_loop.py [--kills 7] [--gap 3.5] [--watch 150]

Run it by hand; it is not a test.
"""

import argparse
import datetime
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "windows"))
from crm_env import REPORT_JS  # noqa: E402
from crm_session import OFFLINE_COLOUR, CrmSession  # noqa: E402
from harness import wait_for  # noqa: E402
from web_processes import engine_took, web_processes  # noqa: E402

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Test CRM</title></head><body><script>
%(report)s
report('page', Date.now());
setInterval(function () {
  navigator.sendBeacon('/report', JSON.stringify({ name: 'poll', value: Date.now() }));
}, 200);
</script></body></html>""" % {"report": REPORT_JS}

PAGE_LINES = ("the main window's page",)


def logged_at(line):
    """The time of a log line ("[2026-12-14][16:54:11.848]..."), seconds since the epoch."""
    stamp = line[1:11] + " " + line[13:25]
    return datetime.datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S.%f").timestamp()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kills", type=int, default=7)
    parser.add_argument("--gap", type=float, default=3.5)
    parser.add_argument("--watch", type=float, default=150)
    args = parser.parse_args()
    s = CrmSession(PAGE)
    try:
        wid = s.start_and_wait_for("poll")
        pid = s.program.proc.pid
        t0 = time.monotonic()
        wall0 = time.time() * 1000
        epoch0 = time.time()
        seen_lines = 0
        killed = set()
        state = {"process": None, "icon": None, "polls": None}

        def at():
            return time.monotonic() - t0

        def observe(label):
            nonlocal seen_lines
            lines = [line for line in s.log().splitlines() if any(p in line for p in PAGE_LINES)]
            for line in lines[seen_lines:]:
                # The line's own time: the pictures below take a while on a loaded machine.
                print("%7.1f s  log: %s" % (logged_at(line) - epoch0, line.split("] ", 2)[-1]), flush=True)
            seen_lines = len(lines)
            procs = [p for p, _ in web_processes(pid) if p not in killed]
            now = bool(procs)
            if now != state["process"]:
                print("%7.1f s  %s" % (at(), "a web process runs" if now else "no web process"), flush=True)
                state["process"] = now
            icon = s.pixels_of(wid, OFFLINE_COLOUR) > 200
            if icon != state["icon"]:
                print("%7.1f s  %s" % (at(), "the offline icon shows" if icon else "no offline icon"), flush=True)
                state["icon"] = icon
            recent = [t for t in s.reports_named("poll") if t > wall0 + at() * 1000 - 1000]
            polls = bool(recent)
            if polls != state["polls"]:
                print("%7.1f s  %s" % (at(), "the CRM page polls" if polls else "no polls"), flush=True)
                state["polls"] = polls
            if not s.program or s.program.proc.poll() is not None:
                print("%7.1f s  the program ended (%s)" % (at(), s.program.proc.returncode), flush=True)
                raise SystemExit(1)

        for k in range(args.kills):
            due = k * args.gap
            while at() < due:
                observe("")
                time.sleep(0.1)
            target = wait_for(lambda: [p for p, _ in web_processes(pid) if p not in killed and engine_took(p)],
                              60, what="main's next web process")[-1]
            killed.add(target)
            os.kill(target, signal.SIGKILL)
            print("%7.1f s  kill %d (pid %d)" % (at(), k + 1, target), flush=True)
        end = at() + args.watch
        while at() < end:
            observe("")
            time.sleep(0.3)
        print("%7.1f s  end of watch" % at())
    finally:
        s.close()


if __name__ == "__main__":
    main()
