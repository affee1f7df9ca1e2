"""One receipt never harms the next, in the real program under Xvfb (test CRM and a fake network printer
in a network namespace). A receipt whose rendering takes longer than the job's 20 s limit fails alone:
the one-line receipts after it print at once, not after time-outs of their own. A receipt host whose
web process is killed is replaced: the next receipt prints, and the one after it renders in the new
host again (no web process is started for it)."""

import json
import os
import threading
import time
import unittest

from crm_env import PHASE_JS, REPORT_JS, CrmEnvironment, decode_escpos, unavailable
from harness import Desktop, build_config, process_tree, wait_for

EXE = os.environ.get("ZAVO_EXE", "")
CRM = build_config("ZAVO_CRM_ORIGIN")
API = build_config("ZAVO_API_ORIGIN")
PRINTER = ("10.99.0.40", 9100)

# 140,000 spans (about 2 MB, under the 2.5 MB limit) in a few hundred pixels: copying and drawing them
# takes far longer than the job's 20 s limit in any web process.
HEAVY = ('<html><body><p style="margin:0;font-size:2px;line-height:2px">' + "<span>x</span> " * 140000
         + "</p></body></html>")

PAGE = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
(async function () {
%(report)s
%(phase)s
  async function print(name, html) {
    var r = await window.electronAPI.printReceipt(html, {});
    await report(name, { result: r, answered: Date.now() / 1000 });
  }
  function line(n) { return '<p style="font-size:24px;font-weight:700">Order ' + n + '</p>'; }
  try {
    await phase('heavy');
    await print('heavy', %(heavy)s);
    for (var n = 1; n <= 3; n++) await print('after' + n, line(n));
    await phase('killed');
    await print('fresh', line(4));
    await phase('warm');
    await print('warm', line(5));
  } catch (e) {
    await report('error', String(e));
  }
  await report('done', true);
})();
</script></body></html>""" % {"report": REPORT_JS, "phase": PHASE_JS, "heavy": json.dumps(HEAVY)}

SETTINGS = {"printerHost": PRINTER[0], "printerPort": PRINTER[1], "printerWidthMm": 80, "printerName": "",
            "printerRaw": False, "copies": 1, "locale": "en", "autostart": False, "closeToTray": False}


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


class ProcessWatch(threading.Thread):
    """Every web process seen below the program while it runs."""

    def __init__(self, root):
        super().__init__(daemon=True)
        self.root, self.seen, self.running = root, set(), True

    def run(self):
        while self.running:
            self.seen |= web_processes(self.root)
            time.sleep(0.01)

    def stop(self):
        self.running = False
        self.join()
        return self.seen


@unittest.skipUnless(EXE, "the program was not built (ZAVO_EXE unset)")
class ReceiptIsolationTest(unittest.TestCase):
    def setUp(self):
        why = unavailable()
        if why:
            self.skipTest(why)

    def go(self, crm, phase):
        crm.wait_for_report("waiting", timeout=60)
        wait_for(lambda: crm.reports()[-1] == {"name": "waiting", "value": phase}, 60, what="the page at " + phase)
        crm.go(phase)

    def test_a_failed_receipt_and_a_dead_host_fail_nothing_after_them(self):
        files = {"go": ("text/plain", b"")}
        with Desktop() as desktop, CrmEnvironment(PAGE, printers=[PRINTER], files=files, crm_origin=CRM,
                                                  api_origin=API) as crm:
            program = crm.program(desktop, EXE, settings=SETTINGS).start()
            try:
                # The CRM page's own processes, before any receipt.
                self.go(crm, "heavy")
                root = program.proc.pid
                page_processes = web_processes(root)

                heavy = crm.wait_for_report("heavy", timeout=60)
                self.assertEqual(heavy["result"], {"ok": False, "error": "Receipt timed out. Check the printer "
                                                   "before retrying"})
                crm.wait_for_report("after3", timeout=90)
                for n in (1, 2, 3):
                    self.assertEqual(crm.report("after%d" % n)["result"], {"ok": True, "skipped": False}, n)
                crm.wait_for_printer_jobs(*PRINTER, 3)
                printed = crm.printer_times(*PRINTER)
                self.assertEqual(len(printed), 3)
                # The next receipt does not wait out what the heavy one left running, which would take it
                # to its own 20 s limit; the bound is half that, so a loaded machine's slower cold start of
                # the next receipt host does not count as that fault. Its time is printed.
                print("the first one-line receipt after the heavy one printed %.2f s after its answer"
                      % (printed[0] - heavy["answered"]))
                self.assertLess(printed[0] - heavy["answered"], 10.0, "the first one-line receipt after the heavy one")

                # The host is the one web process the receipts left running; it is killed.
                hosts = wait_for(lambda: (web_processes(root) - page_processes) or None, 20, what="the receipt host")
                self.assertEqual(len(hosts), 1, hosts)
                os.kill(hosts.pop(), 9)
                wait_for(lambda: "the web process of window `receipts` crashed" in program.log_file(), 20,
                         what="the host's end in the log")
                self.go(crm, "killed")
                fresh = crm.wait_for_report("fresh", timeout=60)
                self.assertEqual(fresh["result"], {"ok": True, "skipped": False})

                before = web_processes(root)
                watch = ProcessWatch(root)
                watch.start()
                self.go(crm, "warm")
                warm = crm.wait_for_report("warm", timeout=60)
                seen = watch.stop()
                self.assertEqual(warm["result"], {"ok": True, "skipped": False})
                # Rendered in the new host's warm page: no web process starts for it, and it takes well
                # under half of what the receipt that paid for the cold start took (a receipt window
                # that renders by itself loads the receipt code and fonts first, as that one did).
                self.assertEqual(seen - before, set(), "no web process is started for a receipt in the new host")
                # A host for the first receipt, one after the heavy receipt dropped it, one after the
                # kill; the last receipt found that one there.
                self.assertEqual(program.log_file().count("receipt host opened"), 3)
                self.assertTrue(crm.wait_for_report("done", timeout=30))
                self.assertIsNone(crm.report("error"), crm.report("error"))

                jobs = crm.wait_for_printer_jobs(*PRINTER, 5)
                self.assertEqual(len(jobs), 5)
                self.assertTrue(all(decode_escpos(job)[0] == 576 for job in jobs))
            finally:
                program.stop()


if __name__ == "__main__":
    unittest.main()
