"""Measures the receipt road with the real program (not a test; run by hand, as root):

    ZAVO_EXE=<build>/src/zavo-crm ZAVO_BENCH_DIR=<build>/bench PYTHONPATH=tests/e2e \\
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
  window     what the one-line receipt takes besides its own sending, encoding and pixels: opening the
             hidden receipt window and loading the receipt view (30-50 ms of it on this machine), the
             hand-over to the receipt host, and the part of a render that does not grow with the
             receipt (html2canvas copies the page into a frame for every receipt);
  render     the rest: layout, html2canvas, downsampling and the packing of the pixels.

Without ZAVO_BENCH_DIR (or without the two benchmarks) encoding and pixels stay inside render. Also
printed: the call-to-first-byte time of every job in order (a growing time would show a leak), job 20
against the last job (200 unless --jobs says otherwise) and the median of the first 20 sample receipts
after the warm-up against that of the last 20, and how many WebKit web processes are left once every
receipt window is gone.

A maximal receipt (576 x 10,000 dots: an image and Armenian text on every line) is printed three times
while the CRM page pings the main thread with print_status every 16 ms: printed are the longest and the
median round trip of a ping during these jobs and at idle (a blocked main thread shows as a long round
trip), and the peak memory (VmHWM, reset before the receipt) of the program and of its web processes.
The whole process tree's PSS is noted at idle before the first receipt and again after all jobs.

    --save-sample FILE   keep the ESC/POS bytes of the first sample receipt (to compare builds)
    --jobs N             jobs in all before the maximal receipts (default 200, at least 44): 22 sample
                         receipts, 22 one-line receipts, then sample receipts again
"""

import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

from crm_env import PHASE_JS, REPORT_JS, CrmEnvironment, decode_escpos, unavailable
from harness import Desktop, process_tree, wait_for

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
  // The measurement script lets the page go on by writing the phase's name into /files/go.
%(phase)s
  // Round trips of print_status, one every 16 ms while `ticking.on`; a blocked main thread of the
  // program shows as a long round trip. The lateness of the page's own 16 ms timer is kept beside
  // them: a round trip no longer than the page's own delay says nothing about the program.
  function ticker() {
    var ticking = { on: true, trips: [], late: [], slow: [] };
    ticking.done = (async function () {
      while (ticking.on) {
        var t = performance.now(), at = Date.now();
        await window.electronAPI.printStatus();
        ticking.trips.push(performance.now() - t);
        if (performance.now() - t > 50) ticking.slow.push([at, performance.now() - t]);  // the five longest are shown
        var due = performance.now() + 16;
        await new Promise(function (done) { setTimeout(done, 16); });
        ticking.late.push(performance.now() - due);
      }
    })();
    return ticking;
  }
  async function print(list, receipt, html, key) {
    var start = Date.now();
    var r = await window.electronAPI.printReceipt(html, { jobKey: key });
    list.push({ receipt: receipt, start: start, answered: Date.now(), result: r });
  }
  var receipts = { sample: %(sample)s, line: '<p style="font-size:24px">Order 42</p>', maximal: %(maximal)s };
  var jobs = [];
  await phase('idle');
  var idle = ticker();
  await new Promise(function (done) { setTimeout(done, 1000); });
  idle.on = false;
  await idle.done;
  await report('idleTrips', idle.trips);
  await report('idleLate', idle.late);
  for (var i = 0; i < %(first)d; i++) await print(jobs, 'sample', receipts.sample, 'measure-sample-' + i);
  for (var i = 0; i < %(first)d; i++) await print(jobs, 'line', receipts.line, 'measure-line-' + i);
  for (var i = %(first)d; i < %(samples)d; i++) await print(jobs, 'sample', receipts.sample, 'measure-sample-' + i);
  await report('jobs', jobs);
  await phase('maximal');
  var maximal = [];
  var busy = ticker();
  for (var i = 0; i < 3; i++) await print(maximal, 'maximal', receipts.maximal, 'measure-maximal-' + i);
  busy.on = false;
  await busy.done;
  await report('maximalTrips', busy.trips);
  await report('maximalLate', busy.late);
  await report('maximalSlow', busy.slow);
  await report('maximal', maximal);
})();
</script></body></html>"""

# A receipt of exactly 10,000 CSS pixels (10,000 rows of 576 dots): a logo drawn as an inline SVG
# image and a line of Armenian text every 40 pixels.
MAXIMAL = ("<html lang=\"hy\"><body style=\"margin:0\"><div style=\"height:10000px;overflow:hidden\">"
           "<img style=\"display:block;width:200px;height:80px\" src=\"data:image/svg+xml;base64,"
           "PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHdpZHRoPSIyMDAiIGhlaWdodD0iODAiPjxyZWN0IHdp"
           "ZHRoPSIyMDAiIGhlaWdodD0iODAiIGZpbGw9ImJsYWNrIi8+PC9zdmc+\">"
           + "".join("<p style=\"margin:0;height:40px;font-size:22px\">%d Խաչապուրի 7 800 ֏</p>" % n
                     for n in range(246))
           + "</div></body></html>")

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


def command_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def status_kb(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kb(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_pss(root):
    """(total PSS in kB, [(name, pid, PSS kB)]) of the program's process tree."""
    rows = [(command_name(pid), pid, pss_kb(pid)) for pid in process_tree(root)]
    return sum(r[2] for r in rows), rows


def reset_peaks(root):
    """Resets the peak resident size (VmHWM) of every process of the tree to its current size."""
    for pid in process_tree(root):
        try:
            with open("/proc/%d/clear_refs" % pid, "w") as f:
                f.write("5")
        except OSError:
            pass


class PeakSampler(threading.Thread):
    """Notes, every 20 ms until stopped, the peak resident size (VmHWM) of every process of the tree, so
    the peaks of processes that end meanwhile (a receipt window's own web process) are kept too, and the
    largest sum of the resident sizes of the whole tree."""

    def __init__(self, root):
        super().__init__(daemon=True)
        self.root = root
        self.peaks = {}
        self.tree_peak = 0
        self.running = True

    def run(self):
        while self.running:
            total = 0
            for pid in process_tree(self.root):
                name = command_name(pid)
                peak = status_kb(pid, "VmHWM")
                total += status_kb(pid, "VmRSS")
                if peak > self.peaks.get(pid, (name, 0))[1]:
                    self.peaks[pid] = (name, peak)
            self.tree_peak = max(self.tree_peak, total)
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.join()


def web_process_count(root):
    """How many WebKit web processes run below the program."""
    return sum(command_name(pid).startswith("WebKitWebProces") for pid in process_tree(root))


def print_tree(title, root):
    total, rows = tree_pss(root)
    print("%s: PSS of the process tree %.1f MB" % (title, total / 1024.0))
    for name, pid, kb in rows:
        print("    %-18s %7d  %7.1f MB" % (name, pid, kb / 1024.0))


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
    parser = argparse.ArgumentParser()
    parser.add_argument("--save-sample")
    parser.add_argument("--jobs", type=int, default=200)
    args = parser.parse_args()
    first = RUNS + WARM_UP
    samples = max(args.jobs, 2 * first) - first
    why = unavailable()
    if why or not os.path.isfile(EXE):
        sys.exit("cannot measure here: " + (why or "ZAVO_EXE does not name the built program"))
    sample = subprocess.run(["node", os.path.join(HERE, "sample_receipt.mjs"), "receipt", "en"], capture_output=True,
                            text=True, check=True).stdout
    page = PAGE % {"sample": json.dumps(sample), "maximal": json.dumps(MAXIMAL), "first": first,
                   "samples": samples, "report": REPORT_JS, "phase": PHASE_JS}
    files = {"go": ("text/plain", b"")}
    with Desktop() as desktop, CrmEnvironment(page, files=files, crm_origin=CRM, api_origin=API) as crm:
        folder = os.path.join(crm.work, "timing-printer")
        os.makedirs(folder)
        subprocess.run(["ip", "-n", crm.ns, "addr", "add", PRINTER[0] + "/32", "dev", "zcrm0"], check=True)
        printer = subprocess.Popen(crm.exec_prefix() + [sys.executable, os.path.abspath(__file__), "--timing-printer",
                                                         PRINTER[0], str(PRINTER[1]), folder],
                                   start_new_session=True)
        crm.procs.append(printer)
        wait_for(lambda: os.path.exists(os.path.join(folder, "printer-ready")), 20, what="the timing printer")
        program = crm.program(desktop, EXE, settings=SETTINGS, identifier=IDENTIFIER).start()
        root = program.proc.pid
        try:
            crm.wait_for_report("waiting", timeout=60)
            # Settled: the CRM page is shown and whatever starts with the program has started.
            time.sleep(3)
            print_tree("at idle before the first receipt", root)
            crm.go("idle")
            jobs = crm.wait_for_report("jobs", timeout=1800)
            wait_for(lambda: len(printed_jobs(folder)) >= len(jobs), 30, what="every job at the printer")
            wait_for(lambda: any(r.get("value") == "maximal" for r in crm.reports() if r.get("name") == "waiting"),
                     30, what="the page")
            time.sleep(3)
            print_tree("at idle after %d jobs" % len(jobs), root)
            web_processes = web_process_count(root)
            resident_before = {pid: status_kb(pid, "VmRSS") for pid in process_tree(root)}
            tree_before = sum(resident_before.values())
            reset_peaks(root)
            sampler = PeakSampler(root)
            sampler.start()
            crm.go("maximal")
            maximal = crm.wait_for_report("maximal", timeout=300)
            sampler.stop()
            maximal_ok = [j for j in maximal if j["result"].get("ok")]
            wait_for(lambda: len(printed_jobs(folder)) >= len(jobs) + len(maximal_ok), 60, what="the maximal receipts")
            printed = printed_jobs(folder)
            idle_trips = crm.report("idleTrips")
            maximal_trips = crm.report("maximalTrips")
            idle_late = crm.report("idleLate")
            maximal_late = crm.report("maximalLate")
            maximal_slow = crm.report("maximalSlow")
        except AssertionError:
            print(program.output()[-3000:], file=sys.stderr)
            raise
        finally:
            program.stop()
    failed = [j for j in jobs if not j["result"].get("ok") or j["result"].get("skipped")]
    if failed or len(printed) != len(jobs) + len(maximal_ok):
        sys.exit("jobs failed: %r (%d jobs, %d arrived)" % (failed[:3], len(jobs) + len(maximal_ok), len(printed)))
    if args.save_sample:
        with open(args.save_sample, "wb") as f:
            f.write(printed[0]["bytes"])

    encode = bench_ms("bench_escpos_bench", "BM_PrepareReceiptRaster/10000")
    decode = bench_ms("bench_receipt_bench", "BM_PixelPayloadParseAndDecode/2000")
    encode_10000 = encode.get("BM_PrepareReceiptRaster/10000")
    decode_2000 = decode.get("BM_PixelPayloadParseAndDecode/2000")

    steps = {}
    for name in ("sample", "line"):
        indexes = [i for i, j in enumerate(jobs) if j["receipt"] == name][WARM_UP:first]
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
    identical = all(printed[i]["bytes"] == printed[0]["bytes"] for i, j in enumerate(jobs) if j["receipt"] == "sample")
    print("every sample receipt carried the same bytes: %s" % identical)

    first_byte = [printed[i]["first"] * 1000 - j["start"] for i, j in enumerate(jobs)]
    print("web processes left after %d jobs: %d" % (len(jobs), web_processes))
    print("call to first byte, job by job (ms): " + " ".join("%.0f" % t for t in first_byte))
    n = len(jobs)
    # Medians over sample receipts only (jobs 23-44 are one-line receipts): the first 20 after the
    # warm-up against the last 20.
    samples = [t for t, j in zip(first_byte, jobs) if j["receipt"] == "sample"]
    early, late = samples[WARM_UP:WARM_UP + 20], samples[-20:]
    print("call to first byte: job 20 %.0f ms, job %d %.0f ms; median of the first 20 sample receipts %.0f ms, of the"
          " last 20 %.0f ms (%+.1f %%)" % (first_byte[19], n, first_byte[-1], statistics.median(early),
                                          statistics.median(late),
                                          100.0 * (statistics.median(late) / statistics.median(early) - 1)))
    s, line = steps["sample"], steps["line"]
    window = max(0.0, line["total"] - line["sending"] - line["encoding"] - line["pixels"])
    render = max(0.0, s["total"] - s["sending"] - s["encoding"] - s["pixels"] - window)
    print("share of the sample receipt's median %.1f ms:" % s["total"])
    for label, value in (("window", window), ("render", render), ("pixels", s["pixels"]),
                         ("encoding", s["encoding"]), ("sending", s["sending"])):
        print("  %-10s %7.1f ms  %5.1f %%" % (label, value, 100.0 * value / s["total"]))

    base = len(jobs)
    for j in maximal:
        if not j["result"].get("ok"):
            print("maximal receipt failed after %.0f ms: %s" % (j["answered"] - j["start"], j["result"].get("error")))
    if maximal_ok:
        width, height, _, _ = decode_escpos(printed[base]["bytes"])
        print("maximal receipt: %d x %d dots, %d bytes of ESC/POS" % (width, height, len(printed[base]["bytes"])))
        describe("last byte", [printed[base + i]["last"] * 1000 - j["start"] for i, j in enumerate(maximal_ok)])
    print("  main-thread ping (print_status every 16 ms): during the maximal receipts longest %.1f ms, median %.1f "
          "(n=%d); at idle longest %.1f ms, median %.1f" % (max(maximal_trips), statistics.median(maximal_trips),
                                                           len(maximal_trips), max(idle_trips),
                                                           statistics.median(idle_trips)))
    for at, ms in sorted(maximal_slow, key=lambda s: -s[1])[:5]:
        job = max((j for j in maximal if j["start"] <= at), key=lambda j: j["start"], default=None)
        print("    a round trip of %.0f ms began %.0f ms after the call of maximal receipt %s (answered after %.0f ms)" % (
            ms, at - job["start"], maximal.index(job) + 1, job["answered"] - job["start"]) if job else
              "    a round trip of %.0f ms before the first maximal receipt" % ms)
    print("  the CRM page's own 16 ms timer, late by: during the maximal receipts at most %.1f ms; at idle at most "
          "%.1f ms" % (max(maximal_late), max(idle_late)))
    print("  peak resident memory during the maximal receipts (VmHWM; resident before; processes that ended meanwhile "
          "have none):")
    for pid, (name, peak) in sorted(sampler.peaks.items()):
        before = resident_before.get(pid)
        print("    %-18s %7d  %7.1f MB  (%s)" % (name, pid, peak / 1024.0,
                                            "%.1f MB" % (before / 1024.0) if before is not None else "-"))
    print("  resident memory of the whole tree: at most %.1f MB during the maximal receipts, %.1f MB before" % (
        sampler.tree_peak / 1024.0, tree_before / 1024.0))


if __name__ == "__main__":
    main()
