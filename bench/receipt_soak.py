"""A long day of receipts with the real program (run by hand, as root; not a test):

    ZAVO_EXE=<build>/src/zavo-crm PYTHONPATH=tests/e2e python3 bench/receipt_soak.py [--receipts 2000]

(a build with other values than the defaults also needs its ZAVO_CRM_ORIGIN, ZAVO_API_ORIGIN and
ZAVO_APP_IDENTIFIER in the environment).

The program runs under Xvfb in a network namespace with the test CRM and a fake network printer. The
CRM page prints the settings view's sample receipt and a one-line receipt by turns, each under a new job
key, one after the other. Every 50 receipts the tool notes the main process's anonymous memory (RssAnon),
its threads and open descriptors, and the number of WebKit web processes; once every receipt is printed it
prints the slope of each per 1,000 receipts (least squares over the samples after the first 200 receipts,
when start-up and the first receipt host have settled), with the first and last values. A main process
that keeps what each receipt leaves behind shows as a steady slope of anonymous memory; a flat program
stays within about 1 MB per 1,000 receipts.
"""

import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from crm_env import REPORT_JS, CrmEnvironment, unavailable  # noqa: E402
from harness import Desktop, process_tree, wait_for  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
EXE = os.environ.get("ZAVO_EXE", "")
CRM = os.environ.get("ZAVO_CRM_ORIGIN", "https://crm.zavo.example")
API = os.environ.get("ZAVO_API_ORIGIN", "https://api.zavo.example")
IDENTIFIER = os.environ.get("ZAVO_APP_IDENTIFIER", "example.zavo.crm")
PRINTER = ("10.99.0.20", 9100)
EVERY = 50
SETTLED = 200

PAGE = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
(async function () {
%(report)s
  var receipts = [%(sample)s, '<p style="font-size:24px">Order 42</p>'];
  var failed = 0;
  for (var n = 1; n <= %(count)d; n++) {
    var r = await window.electronAPI.printReceipt(receipts[n %% 2], { jobKey: 'soak-' + n });
    if (!r.ok) failed++;
    if (n %% %(every)d === 0) await report('printed', { n: n, failed: failed });
  }
  await report('done', failed);
})();
</script></body></html>"""

SETTINGS = {"printerHost": PRINTER[0], "printerPort": PRINTER[1], "printerWidthMm": 80, "printerName": "",
            "printerRaw": False, "copies": 1, "locale": "en", "autostart": False, "closeToTray": False}


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def web_processes(root):
    n = 0
    for pid in process_tree(root):
        try:
            with open("/proc/%d/comm" % pid) as f:
                n += f.read().startswith("WebKitWebProces")
        except OSError:
            pass
    return n


def sample(root):
    return {"anon_mb": status_kb(root, "RssAnon") / 1024.0, "threads": status_kb(root, "Threads"),
            "fds": len(os.listdir("/proc/%d/fd" % root)), "web": web_processes(root)}


def slope(xs, ys):
    """Least-squares slope of ys over xs."""
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    den = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den if den else 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--receipts", type=int, default=2000)
    args = parser.parse_args()
    why = unavailable()
    if why or not os.path.isfile(EXE):
        sys.exit("cannot run here: " + (why or "ZAVO_EXE does not name the built program"))
    sample_receipt = subprocess.run(["node", os.path.join(ROOT, "tests", "e2e", "receipt", "sample_receipt.mjs"),
                                     "receipt", "en"], capture_output=True, text=True, check=True).stdout
    page = PAGE % {"report": REPORT_JS, "sample": json.dumps(sample_receipt), "count": args.receipts,
                   "every": EVERY}
    rows = []
    with Desktop() as desktop, CrmEnvironment(page, printers=[PRINTER], crm_origin=CRM, api_origin=API) as crm:
        program = crm.program(desktop, EXE, settings=SETTINGS, identifier=IDENTIFIER).start()
        root = program.proc.pid
        try:
            seen = 0
            started = time.monotonic()
            while True:
                reports = [r for r in crm.reports() if isinstance(r, dict)]
                printed = [r["value"] for r in reports if r.get("name") == "printed"]
                for value in printed[seen:]:
                    row = dict(sample(root), n=value["n"], failed=value["failed"])
                    rows.append(row)
                    print("%5d receipts  anon %6.1f MB  threads %3d  fds %3d  web %d  failed %d  (%.0f s)" % (
                        row["n"], row["anon_mb"], row["threads"], row["fds"], row["web"], row["failed"],
                        time.monotonic() - started), flush=True)
                seen = len(printed)
                if any(r.get("name") == "done" for r in reports):
                    break
                if program.proc.poll() is not None:
                    sys.exit("the program ended")
                time.sleep(0.05)
        finally:
            program.stop()
    settled = [r for r in rows if r["n"] >= SETTLED] or rows
    xs = [r["n"] / 1000.0 for r in settled]
    print("\nslope per 1,000 receipts (receipts %d..%d):" % (settled[0]["n"], settled[-1]["n"]))
    for key, unit in (("anon_mb", "MB"), ("threads", ""), ("fds", ""), ("web", "")):
        ys = [r[key] for r in settled]
        print("  %-8s %+8.2f %s per 1,000   (%s -> %s)" % (key, slope(xs, ys), unit, ys[0], ys[-1]))
    print("failed receipts: %d" % rows[-1]["failed"])


if __name__ == "__main__":
    main()
