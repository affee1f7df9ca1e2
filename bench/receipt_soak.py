"""A long day of receipts with the real program (run by hand, as root; not a test):

    ZAVO_EXE=<build>/src/zavo-crm PYTHONPATH=tests/e2e python3 bench/receipt_soak.py [--receipts 2000] [--faults]

(a build with other values than the defaults also needs its ZAVO_CRM_ORIGIN, ZAVO_API_ORIGIN and
ZAVO_APP_IDENTIFIER in the environment).

The program runs under Xvfb in a network namespace with the test CRM and fake network printers. The
CRM page prints one receipt after the other, each under a new job key. The plain day is the settings
view's sample receipt and a one-line receipt by turns. The day with faults (--faults) mixes in kitchen
tickets (to a kitchen printer that, in turn, resets a connection after 8 KB, closes one with the rest
unread, or never reads), maximal receipts (9,990 rows), keyed duplicates, blank and too-long receipts,
and now and then a heavy receipt that outlasts the 20 s rendering limit; the tool also kills the receipt
host's web process every 20 to 60 s.

Every 100 receipts the page stops with nothing in the queue; after a pause of 3 s the tool notes the
main process's anonymous memory (RssAnon), its threads and open descriptors and the number of WebKit
web processes, at rest. Once every receipt is done it prints the slope of each per 1,000 receipts (least
squares over the samples after the first 200 receipts, when start-up and the first receipt host have
settled), with the first and last values. A main process that keeps what receipts leave behind shows as
a steady slope of anonymous memory; a flat program stays within about 1 MB per 1,000 receipts.
"""

import argparse
import json
import os
import random
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from crm_env import PHASE_JS, REPORT_JS, CrmEnvironment, unavailable  # noqa: E402
from harness import Desktop, process_tree, wait_for  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
EXE = os.environ.get("ZAVO_EXE", "")
CRM = os.environ.get("ZAVO_CRM_ORIGIN", "https://crm.zavo.example")
API = os.environ.get("ZAVO_API_ORIGIN", "https://api.zavo.example")
IDENTIFIER = os.environ.get("ZAVO_APP_IDENTIFIER", "example.zavo.crm")
PRINTER = ("10.99.0.20", 9100)
KITCHEN = ("10.99.0.21", 9100)
# What the kitchen printer does with its connections in turn on the day with faults.
KITCHEN_SCHEDULE = (["read"] * 9 + ["reset"]) * 2 + (["read"] * 9 + ["close"]) * 2 + ["read"] * 9 + ["stall"]
EVERY = 100
SETTLED = 200
PAUSE = 3.0

# Which receipt the n-th request prints. Plain: the sample and a one-line receipt by turns. With faults
# the mix below; a duplicate repeats the previous request's key (skipped when that one printed).
PAGE = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
(async function () {
%(report)s
%(phase)s
  var sample = %(sample)s, maximal = %(maximal)s, heavy = %(heavy)s, tooLong = %(too_long)s;
  var faults = %(faults)s;
  function line(n) { return '<p style="font-size:24px">Order ' + n + '</p>'; }
  function request(n) {
    var key = 'soak-' + n;
    if (!faults) return [n %% 2 ? line(n) : sample, { jobKey: key }];
    if (n %% 250 === 0) return [heavy, { jobKey: key }];
    if (n %% 100 === 50) return [tooLong, { jobKey: key }];
    if (n %% 50 === 25) return ['   ', { jobKey: key }];
    if (n %% 20 === 10) return [maximal, { jobKey: key }];
    if (n %% 10 === 3) return [line(n - 1), { jobKey: 'soak-' + (n - 1) }];
    if (n %% 3 === 1) return ['<p style="font-size:28px;font-weight:900">KITCHEN ' + n + '</p><p>Tan x3</p>',
                               { jobKey: key, kind: 'kitchen', auto: true, label: 'K' + n }];
    return [n %% 2 ? line(n) : sample, { jobKey: key, auto: true, label: '#' + n }];
  }
  var failed = 0, skipped = 0;
  for (var n = 1; n <= %(count)d; n++) {
    var r = request(n);
    var answer = await window.electronAPI.printReceipt(r[0], r[1]);
    if (!answer.ok) failed++;
    else if (answer.skipped) skipped++;
    if (n %% %(every)d === 0) {
      await report('printed', { n: n, failed: failed, skipped: skipped });
      await phase('rest-' + n);
    }
  }
  await report('done', failed);
})();
</script></body></html>"""

# 9,990 rows; more than 10,000 (refused by the receipt view); 140,000 spans, far beyond 20 s to draw.
MAXIMAL = ('<html><body style="margin:0"><div style="height:9990px;overflow:hidden">'
           + "".join('<p style="margin:0;height:40px;font-size:22px;font-weight:700">%d Line</p>' % n
                     for n in range(250)) + "</div></body></html>")
TOO_LONG = '<html><body style="margin:0"><div style="height:12000px">Too long</div></body></html>'
HEAVY = ('<html><body><p style="margin:0;font-size:2px;line-height:2px">' + "<span>x</span> " * 140000
         + "</p></body></html>")

SETTINGS = {"printerHost": PRINTER[0], "printerPort": PRINTER[1], "printerWidthMm": 80, "printerName": "",
            "printerRaw": False, "copies": 1, "locale": "en", "autostart": False, "closeToTray": False,
            "autoPrint": True, "autoPrintReceipt": True, "autoPrintSince": 0,
            "kitchen": {"enabled": True, "printerHost": KITCHEN[0], "printerPort": KITCHEN[1], "printerWidthMm": 80,
                        "printerName": "", "printerRaw": False, "copies": 1}}


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def web_processes(root):
    found = set()
    for pid in process_tree(root):
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().startswith("WebKitWebProces"):
                    found.add(pid)
        except OSError:
            pass
    return found


def sample(root):
    return {"anon_mb": status_kb(root, "RssAnon") / 1024.0, "threads": status_kb(root, "Threads"),
            "fds": len(os.listdir("/proc/%d/fd" % root)), "web": len(web_processes(root))}


def slope(xs, ys):
    """Least-squares slope of ys over xs."""
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    den = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den if den else 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--receipts", type=int, default=2000)
    parser.add_argument("--faults", action="store_true", help="the day with faults")
    args = parser.parse_args()
    why = unavailable()
    if why or not os.path.isfile(EXE):
        sys.exit("cannot run here: " + (why or "ZAVO_EXE does not name the built program"))
    sample_receipt = subprocess.run(["node", os.path.join(ROOT, "tests", "e2e", "receipt", "sample_receipt.mjs"),
                                     "receipt", "en"], capture_output=True, text=True, check=True).stdout
    page = PAGE % {"report": REPORT_JS, "phase": PHASE_JS, "sample": json.dumps(sample_receipt),
                   "maximal": json.dumps(MAXIMAL), "heavy": json.dumps(HEAVY), "too_long": json.dumps(TOO_LONG),
                   "faults": "true" if args.faults else "false", "count": args.receipts, "every": EVERY}
    printers = [PRINTER, (KITCHEN[0], KITCHEN[1], {"receive_buffer": 4096, "schedule": KITCHEN_SCHEDULE})]
    files = {"go": ("text/plain", b"")}
    rows, kills = [], 0
    chance = random.Random(31)
    with Desktop() as desktop, CrmEnvironment(page, printers=printers, files=files, crm_origin=CRM,
                                              api_origin=API) as crm:
        program = crm.program(desktop, EXE, settings=SETTINGS, identifier=IDENTIFIER).start()
        root = program.proc.pid
        try:
            # The main window's web process runs before any receipt; any other one is the receipt host.
            page_processes = wait_for(lambda: web_processes(root), 60, what="the main window's web process")
            seen = 0
            started = time.monotonic()
            next_kill = started + chance.uniform(20, 60)
            while True:
                reports = [r for r in crm.reports() if isinstance(r, dict)]
                printed = [r["value"] for r in reports if r.get("name") == "printed"]
                for value in printed[seen:]:
                    time.sleep(PAUSE)
                    row = dict(sample(root), n=value["n"], failed=value["failed"], skipped=value["skipped"])
                    rows.append(row)
                    print("%5d receipts  anon %6.1f MB  threads %3d  fds %3d  web %d  failed %4d  skipped %4d  "
                          "kills %3d  (%.0f s)" % (row["n"], row["anon_mb"], row["threads"], row["fds"], row["web"],
                                                  row["failed"], row["skipped"], kills, time.monotonic() - started),
                          flush=True)
                    crm.go("rest-%d" % value["n"])
                seen = len(printed)
                if any(r.get("name") == "done" for r in reports):
                    break
                if program.proc.poll() is not None:
                    sys.exit("the program ended")
                if args.faults and time.monotonic() >= next_kill:
                    for pid in web_processes(root) - page_processes:
                        try:
                            os.kill(pid, signal.SIGKILL)
                            kills += 1
                        except OSError:
                            pass
                    next_kill = time.monotonic() + chance.uniform(20, 60)
                time.sleep(0.05)
        finally:
            program.stop()
    settled = [r for r in rows if r["n"] >= SETTLED] or rows
    xs = [r["n"] / 1000.0 for r in settled]
    print("\n%s day, slope per 1,000 receipts at rest (receipts %d..%d):" % (
        "faulty" if args.faults else "plain", settled[0]["n"], settled[-1]["n"]))
    for key, unit in (("anon_mb", "MB"), ("threads", ""), ("fds", ""), ("web", "")):
        ys = [r[key] for r in settled]
        print("  %-8s %+8.2f %s per 1,000   (%s -> %s)" % (key, slope(xs, ys), unit, ys[0], ys[-1]))
    print("failed receipts: %d, skipped: %d, host kills: %d" % (rows[-1]["failed"], rows[-1]["skipped"], kills))


if __name__ == "__main__":
    main()
