"""Measures the receipt road with the real program (not a test; run by hand, as root):

    ZAVO_EXE=<build>/src/shell/zavo-crm PYTHONPATH=tests/e2e python3 tests/e2e/receipt/measure_receipt_road.py

The test CRM page calls printReceipt with the settings view's sample receipt at 80 mm, one new job key
after another, and notes when it called; the fake printer notes when the last byte of each job
arrived. Printed: the median and spread of call-to-last-byte over 20 jobs (after 2 unmeasured ones),
the printed height, and the same for a one-line receipt, whose time is mostly the receipt window's
start and the sending of a short raster; the native steps are measured apart by bench/receipt_bench.
"""

import json
import os
import statistics
import subprocess
import sys

from crm_env import CrmEnvironment, decode_escpos, unavailable
from harness import Desktop

HERE = os.path.dirname(os.path.abspath(__file__))
EXE = os.environ.get("ZAVO_EXE", "")
CRM = os.environ.get("ZAVO_CRM_ORIGIN", "https://crm.zavo.example")
API = os.environ.get("ZAVO_API_ORIGIN", "https://api.zavo.example")
PRINTER = ("10.99.0.20", 9100)
RUNS = 20
WARM_UP = 2

PAGE = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
(async function () {
  function report(name, value) {
    return fetch('/report', { method: 'POST', headers: { 'content-type': 'application/json' },
                              body: JSON.stringify({ name: name, value: value }) });
  }
  var jobs = [];
  var receipts = { sample: %(sample)s, line: '<p style="font-size:24px">Order 42</p>' };
  for (var name of ['sample', 'line']) {
    for (var i = 0; i < %(count)d; i++) {
      var start = Date.now();
      var r = await window.electronAPI.printReceipt(receipts[name], { jobKey: 'measure-' + name + '-' + i });
      jobs.push({ receipt: name, start: start, answered: Date.now(), result: r });
    }
  }
  await report('jobs', jobs);
})();
</script></body></html>"""

SETTINGS = {
    "printerHost": PRINTER[0], "printerPort": PRINTER[1], "printerWidthMm": 80, "printerName": "",
    "printerRaw": False, "copies": 1,
    "kitchen": {"enabled": False, "printerHost": "", "printerPort": 9100, "printerWidthMm": 80, "printerName": "",
                "printerRaw": False, "copies": 1},
    "autoPrint": False, "autoPrintReceipt": False, "autoPrintSince": 0, "locale": "en", "autostart": False,
    "closeToTray": False,
}


def describe(label, values):
    values = sorted(values)
    print("%-8s median %6.0f ms   min %6.0f   max %6.0f   (n=%d)" % (
        label, statistics.median(values), values[0], values[-1], len(values)))


def main():
    why = unavailable()
    if why or not EXE:
        sys.exit("cannot measure here: " + (why or "ZAVO_EXE is not set"))
    sample = subprocess.run(["node", os.path.join(HERE, "sample_receipt.mjs"), "receipt", "en"], capture_output=True,
                            text=True, check=True).stdout
    page = PAGE % {"sample": json.dumps(sample), "count": RUNS + WARM_UP}
    with Desktop() as desktop, CrmEnvironment(page, printers=[PRINTER], crm_origin=CRM, api_origin=API) as crm:
        program = crm.program(desktop, EXE, settings=SETTINGS).start()
        try:
            jobs = crm.wait_for_report("jobs", timeout=600)
            arrived = crm.printer_times(*PRINTER)
            printed = crm.printer_jobs(*PRINTER)
        finally:
            program.stop()
    failed = [j for j in jobs if not j["result"].get("ok")]
    if failed or len(arrived) != len(jobs):
        sys.exit("jobs failed: %r (%d jobs, %d arrived)" % (failed[:3], len(jobs), len(arrived)))
    for name in ("sample", "line"):
        indexes = [i for i, j in enumerate(jobs) if j["receipt"] == name][WARM_UP:]
        to_last_byte = [arrived[i] * 1000 - jobs[i]["start"] for i in indexes]
        to_answer = [jobs[i]["answered"] - jobs[i]["start"] for i in indexes]
        width, height, _, _ = decode_escpos(printed[indexes[0]])
        print("%s receipt: %d x %d dots, %d bytes of ESC/POS" % (name, width, height, len(printed[indexes[0]])))
        describe("to byte", to_last_byte)
        describe("answer", to_answer)


if __name__ == "__main__":
    main()
