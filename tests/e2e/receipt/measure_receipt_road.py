"""Measures the receipt road with the real program (not a test; run by hand, as root):

    ZAVO_EXE=<build>/src/shell/zavo-crm ZAVO_BENCH_DIR=<build>/bench PYTHONPATH=tests/e2e \\
        python3 tests/e2e/receipt/measure_receipt_road.py

(a build with other values than the defaults also needs its ZAVO_CRM_ORIGIN, ZAVO_API_ORIGIN and
ZAVO_APP_IDENTIFIER in the environment).

The test CRM page calls printReceipt with the settings view's sample receipt at 80 mm, one new job key
after another, and notes when it called and when it was answered; a timing printer (a listener of this
script on a private address in the test's namespace) notes when the first and the last byte of each job
arrived. Printed: the median and spread of call-to-last-byte over 20 jobs (after 2 unmeasured ones), and
the same for a one-line receipt, then the share of each step of the sample receipt:

  sending    first to last byte at the printer (measured per job);
  encoding   raster check and ESC/POS encoding of the receipt's raster (bench_escpos_bench at 576 x 10000,
             scaled to the receipt's height);
  pixels     the native side's parse of finish_receipt's JSON text and the decoding of its pixels
             (bench_receipt_bench, scaled to the receipt's height);
  window     opening the hidden receipt window and loading the receipt view: what the one-line receipt
             takes besides its own sending, encoding and pixels;
  render     the rest: layout, html2canvas, downsampling and the page's JSON text of the pixels.

Without ZAVO_BENCH_DIR (or without the two benchmarks) encoding and pixels stay inside render. Also
printed: the call-to-first-byte time of every job in order (a growing time would show a leak) and how
many WebKit web processes are left once every receipt window is gone.
"""

import json
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

from crm_env import REPORT_JS, CrmEnvironment, decode_escpos, unavailable
from harness import Desktop, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
EXE = os.environ.get("ZAVO_EXE", "")
BENCH_DIR = os.environ.get("ZAVO_BENCH_DIR", "")
CRM = os.environ.get("ZAVO_CRM_ORIGIN", "https://crm.zavo.example")
API = os.environ.get("ZAVO_API_ORIGIN", "https://api.zavo.example")
IDENTIFIER = os.environ.get("ZAVO_APP_IDENTIFIER", "example.zavo.crm")
PRINTER = ("10.99.0.20", 9100)
RUNS = 20
WARM_UP = 2

PAGE = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
(async function () {
%(report)s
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


def timing_printer(host, port, folder):
    """Runs inside the namespace: keeps each connection's bytes and its first and last byte times."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(16)
    open(os.path.join(folder, "printer-ready"), "w").close()
    count = 0
    while True:
        conn, _ = listener.accept()
        data, first, last = bytearray(), None, None
        with conn:
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                now = time.time()
                first = first or now
                last = now
                data += chunk
        count += 1
        with open(os.path.join(folder, "job-%d.bin" % count), "wb") as f:
            f.write(data)
        with open(os.path.join(folder, "job-%d.json.part" % count), "w") as f:
            json.dump({"first": first, "last": last}, f)
        os.rename(os.path.join(folder, "job-%d.json.part" % count), os.path.join(folder, "job-%d.json" % count))


def printed_jobs(folder):
    jobs, n = [], 1
    while os.path.exists(os.path.join(folder, "job-%d.json" % n)):
        with open(os.path.join(folder, "job-%d.json" % n)) as f:
            times = json.load(f)
        with open(os.path.join(folder, "job-%d.bin" % n), "rb") as f:
            times["bytes"] = f.read()
        jobs.append(times)
        n += 1
    return jobs


def web_process_count(ns):
    """How many WebKit web processes run in the namespace (one per live web view)."""
    count = 0
    for pid in subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True).stdout.split():
        try:
            with open("/proc/%s/comm" % pid) as f:
                count += f.read().startswith("WebKitWebProces")
        except OSError:
            pass
    return count


def bench_ms(binary, name_filter):
    """Real time in ms of each benchmark matching the filter, by name; {} when it cannot run."""
    path = os.path.join(BENCH_DIR, binary)
    if not BENCH_DIR or not os.path.exists(path):
        return {}
    out = subprocess.run([path, "--benchmark_filter=" + name_filter, "--benchmark_format=json",
                          "--benchmark_min_time=0.5"], capture_output=True, text=True)
    if out.returncode != 0:
        return {}
    result = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("error_occurred"):
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        result[b["name"]] = b["real_time"] * scale
    return result


def describe(label, values):
    values = sorted(values)
    print("  %-10s median %7.1f ms   min %7.1f   max %7.1f   (n=%d)" % (
        label, statistics.median(values), values[0], values[-1], len(values)))


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--timing-printer":
        return timing_printer(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    why = unavailable()
    if why or not EXE:
        sys.exit("cannot measure here: " + (why or "ZAVO_EXE is not set"))
    sample = subprocess.run(["node", os.path.join(HERE, "sample_receipt.mjs"), "receipt", "en"], capture_output=True,
                            text=True, check=True).stdout
    page = PAGE % {"sample": json.dumps(sample), "count": RUNS + WARM_UP, "report": REPORT_JS}
    with Desktop() as desktop, CrmEnvironment(page, crm_origin=CRM, api_origin=API) as crm:
        folder = os.path.join(crm.work, "timing-printer")
        os.makedirs(folder)
        subprocess.run(["ip", "-n", crm.ns, "addr", "add", PRINTER[0] + "/32", "dev", "zcrm0"], check=True)
        printer = subprocess.Popen(crm.exec_prefix() + [sys.executable, os.path.abspath(__file__), "--timing-printer",
                                                         PRINTER[0], str(PRINTER[1]), folder],
                                   start_new_session=True)
        crm.procs.append(printer)
        wait_for(lambda: os.path.exists(os.path.join(folder, "printer-ready")), 20, what="the timing printer")
        program = crm.program(desktop, EXE, settings=SETTINGS, identifier=IDENTIFIER).start()
        try:
            jobs = crm.wait_for_report("jobs", timeout=900)
            wait_for(lambda: len(printed_jobs(folder)) >= len(jobs), 30, what="every job at the printer")
            printed = printed_jobs(folder)
            web_processes = web_process_count(crm.ns)
        finally:
            program.stop()
    failed = [j for j in jobs if not j["result"].get("ok")]
    if failed or len(printed) != len(jobs):
        sys.exit("jobs failed: %r (%d jobs, %d arrived)" % (failed[:3], len(jobs), len(printed)))

    encode = bench_ms("bench_escpos_bench", "BM_PrepareReceiptRaster/10000")
    decode = bench_ms("bench_receipt_bench", "BM_PixelPayloadParseAndDecode/2000")
    encode_10000 = encode.get("BM_PrepareReceiptRaster/10000")
    decode_2000 = decode.get("BM_PixelPayloadParseAndDecode/2000")

    steps = {}
    for name in ("sample", "line"):
        indexes = [i for i, j in enumerate(jobs) if j["receipt"] == name][WARM_UP:]
        width, height, _, _ = decode_escpos(printed[indexes[0]]["bytes"])
        to_last_byte = [printed[i]["last"] * 1000 - jobs[i]["start"] for i in indexes]
        to_first_byte = [printed[i]["first"] * 1000 - jobs[i]["start"] for i in indexes]
        sending = [(printed[i]["last"] - printed[i]["first"]) * 1000 for i in indexes]
        to_answer = [jobs[i]["answered"] - jobs[i]["start"] for i in indexes]
        print("%s receipt: %d x %d dots, %d bytes of ESC/POS" % (name, width, height, len(printed[indexes[0]]["bytes"])))
        describe("last byte", to_last_byte)
        describe("first byte", to_first_byte)
        describe("sending", sending)
        describe("answer", to_answer)
        native = {"encoding": encode_10000 * height / 10000 if encode_10000 else 0.0,
                  "pixels": decode_2000 * height / 2000 if decode_2000 else 0.0}
        steps[name] = {"total": statistics.median(to_last_byte), "sending": statistics.median(sending), **native}

    print("web processes left after %d jobs: %d" % (len(jobs), web_processes))
    print("call to first byte, job by job (ms): " +
          " ".join("%.0f" % (printed[i]["first"] * 1000 - j["start"]) for i, j in enumerate(jobs)))
    s, line = steps["sample"], steps["line"]
    window = max(0.0, line["total"] - line["sending"] - line["encoding"] - line["pixels"])
    render = max(0.0, s["total"] - s["sending"] - s["encoding"] - s["pixels"] - window)
    print("share of the sample receipt's median %.1f ms:" % s["total"])
    for label, value in (("window", window), ("render", render), ("pixels", s["pixels"]),
                         ("encoding", s["encoding"]), ("sending", s["sending"])):
        print("  %-10s %7.1f ms  %5.1f %%" % (label, value, 100.0 * value / s["total"]))


if __name__ == "__main__":
    main()
