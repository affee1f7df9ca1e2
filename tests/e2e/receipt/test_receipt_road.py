"""The receipt road end to end: the real program under Xvfb, inside a network namespace with a test
https CRM. The connect view's probe moves the main window to the CRM page, whose script calls the page
bridge; a hidden receipt window renders the receipt; fake network printers on private addresses
receive the ESC/POS bytes, which the test reads back into a picture."""

import json
import os
import unittest

from crm_env import REPORT_JS, CrmEnvironment, decode_escpos, png, unavailable
from harness import Desktop, build_config, wait_for

EXE = os.environ.get("ZAVO_EXE", "")
CRM = build_config("ZAVO_CRM_ORIGIN")
API = build_config("ZAVO_API_ORIGIN")

RECEIPT_PRINTER = ("10.99.0.20", 9100)
KITCHEN_PRINTER = ("10.99.0.21", 9100)

# A receipt with a logo from the CRM origin, an image from the API origin, one that redirects (the
# bridge drops it) and one on a third host (dropped before any request).
RECEIPT = """<html lang="en"><head><style>
body{font-family:sans-serif;font-size:24px;font-weight:700}
.logo{display:block;width:160px;height:60px;margin:0 auto}
.stamp{display:block;width:40px;height:40px}
.wide{display:block;width:300px;height:100px}
</style></head><body>
<img class="logo" src="/files/logo.png">
<h1>ZAVO TEST</h1><p>Order 42 - Table 4</p>
<table><tr><td>Khachapuri</td><td>2</td><td>7 800</td></tr><tr><td>Tan</td><td>3</td><td>1 500</td></tr></table>
<img class="stamp" src="%(api)s/files/stamp.png">
<img class="wide" src="/redirect/wide.png">
<img class="wide" src="https://images.elsewhere.example/wide.png">
<p>Total 9 300</p></body></html>""" % {"api": API}

KITCHEN = """<html><body style="font-size:28px;font-weight:900"><p>KITCHEN</p><p>Khachapuri x2</p>
<p>Tan x3</p></body></html>"""

# The longest receipt there is: exactly 10,000 CSS pixels (10,000 rows of 576 dots), a black logo of
# 200 x 80 from the CRM origin, then 248 lines of Armenian text, 40 pixels each.
MAXIMAL_LINES = 248
MAXIMAL = ('<html lang="hy"><body style="margin:0"><div style="height:10000px;overflow:hidden">'
           '<img style="display:block;width:200px;height:80px" src="/files/block.png">'
           + "".join('<p style="margin:0;height:40px;font-size:22px;font-weight:700">%d Խաչապուրի ֏</p>' % n
                     for n in range(MAXIMAL_LINES))
           + "</div></body></html>")

PAGE = """<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Test CRM</title></head>
<body><p>Test CRM</p><script>
(async function () {
%(report)s
  try {
    await report('bridge', {
      api: typeof window.electronAPI,
      members: window.electronAPI ? Object.keys(window.electronAPI) : [],
      native: window.zavoNative || null,
      replaced: (function () { try { window.electronAPI = null; } catch (e) {} return window.electronAPI === null; })()
    });
    var receipt = %(receipt)s;
    var options = { kind: 'receipt', jobKey: 'e2e-receipt-1', auto: true, label: 'E2E #1', copies: 9 };
    await report('first', await window.electronAPI.printReceipt(receipt, options));
    await report('second', await window.electronAPI.printReceipt(receipt, options));
    await report('maximal', await window.electronAPI.printReceipt(%(maximal)s, { jobKey: 'e2e-maximal-1' }));
    await report('kitchen', await window.electronAPI.printReceipt(%(kitchen)s,
                                                                 { kind: 'kitchen', jobKey: 'e2e-kitchen-1' }));
    var status = await window.electronAPI.printStatus();
    await report('status', status);
    await report('statusKeys', [Object.keys(status), Object.keys(status.receipt)]);
  } catch (e) {
    await report('error', String(e));
  }
  await report('done', true);
})();
</script></body></html>""" % {"receipt": json.dumps(RECEIPT), "kitchen": json.dumps(KITCHEN), "maximal": json.dumps(MAXIMAL),
                               "report": REPORT_JS}

SETTINGS = {
    "printerHost": RECEIPT_PRINTER[0], "printerPort": RECEIPT_PRINTER[1], "printerWidthMm": 80,
    "printerName": "", "printerRaw": False, "copies": 1,
    "kitchen": {"enabled": True, "printerHost": KITCHEN_PRINTER[0], "printerPort": KITCHEN_PRINTER[1],
                "printerWidthMm": 58, "printerName": "", "printerRaw": False, "copies": 1},
    "autoPrint": True, "autoPrintReceipt": True, "autoPrintSince": 0, "locale": "en", "autostart": False,
    "closeToTray": False,
}


def longest_dark_run(row):
    best = run = 0
    for dark in row:
        run = run + 1 if dark else 0
        best = max(best, run)
    return best


@unittest.skipUnless(EXE, "the program was not built (ZAVO_EXE unset)")
class ReceiptRoadTest(unittest.TestCase):
    def setUp(self):
        why = unavailable()
        if why:
            self.skipTest(why)

    def test_receipt_and_kitchen_ticket_print_once_on_network_printers(self):
        files = {"logo.png": ("image/png", png(16, 6)), "stamp.png": ("image/png", png(4, 4)),
                 "wide.png": ("image/png", png(30, 10)), "block.png": ("image/png", png(20, 8))}
        with Desktop() as desktop, CrmEnvironment(PAGE, printers=[RECEIPT_PRINTER, KITCHEN_PRINTER], files=files,
                                                  crm_origin=CRM, api_origin=API) as crm:
            program = crm.program(desktop, EXE, settings=SETTINGS).start()
            try:
                done = crm.wait_for_report("done", timeout=120)
                self.assertTrue(done)
                self.assertIsNone(crm.report("error"), crm.report("error"))

                bridge = crm.report("bridge")
                self.assertEqual(bridge["api"], "object")
                self.assertEqual(bridge["members"], ["printReceipt", "printStatus", "autoPrintNote", "openSettings",
                                                     "getAppVersion", "toggleFullscreen", "isFullscreen",
                                                     "openExternal"])
                self.assertEqual(bridge["native"], {"platform": "windows", "version": build_config("ZAVO_VERSION")})
                self.assertFalse(bridge["replaced"])

                self.assertEqual(crm.report("first"), {"ok": True, "skipped": False})
                self.assertEqual(crm.report("second"), {"ok": True, "skipped": True})
                self.assertEqual(crm.report("maximal"), {"ok": True, "skipped": False})
                self.assertEqual(crm.report("kitchen"), {"ok": True, "skipped": False})
                status = crm.report("status")
                self.assertEqual(status["receipt"], {"ready": True, "widthMm": 80, "copies": 1})
                self.assertEqual(status["kitchen"], {"ready": True, "widthMm": 58, "copies": 1})
                self.assertTrue(status["separateKitchen"])
                self.assertEqual(len(status["deviceId"]), 32)
                self.assertEqual(crm.report("statusKeys"),
                                 [["autoPrint", "autoPrintReceipt", "autoPrintSince", "receipt", "kitchen",
                                   "separateKitchen", "deviceId"], ["ready", "widthMm", "copies"]])

                receipts = crm.wait_for_printer_jobs(*RECEIPT_PRINTER, 2)
                self.assertEqual(len(receipts), 2, "the same key prints once, then the maximal receipt")
                self.check_maximal(receipts[1])
                width, height, rows, bands = decode_escpos(receipts[0])
                self.assertEqual(width, 576)
                self.assertTrue(150 <= height <= 2000, height)
                self.assertEqual(bands, (height + 255) // 256)
                dark = sum(sum(r) for r in rows)
                self.assertGreater(dark, 2000, "text and logo are printed dark")
                runs = [longest_dark_run(r) for r in rows]
                # The 160-dot logo from the CRM origin is there; no 300-dot image made it through.
                self.assertTrue(any(150 <= r <= 170 for r in runs), max(runs))
                self.assertLess(max(runs), 280)
                self.assertTrue(any(36 <= r <= 44 for r in runs), "the API origin's image is printed")

                tickets = crm.wait_for_printer_jobs(*KITCHEN_PRINTER, 1)
                self.assertEqual(len(tickets), 1)
                k_width, k_height, k_rows, _ = decode_escpos(tickets[0])
                self.assertEqual(k_width, 384)
                self.assertGreater(sum(sum(r) for r in k_rows), 500)

                requests = crm.requests()
                self.assertNotIn("elsewhere", requests)
                self.assertIn("/redirect/wide.png", requests)
                self.assertNotIn("/files/wide.png", requests, "the redirect is not followed")

                journal = json.loads(program.data_file("print-journal.json"))
                self.assertEqual(sorted(journal), ["e2e-kitchen-1", "e2e-maximal-1", "e2e-receipt-1"])
                attempts = json.loads(program.data_file("auto-print-attempts.json"))
                self.assertEqual([(a["key"], a["label"], a["reason"]) for a in attempts],
                                 [("e2e-receipt-1", "E2E#1", "skipped"), ("e2e-receipt-1", "E2E#1", "printed")])
                self.assertEqual(program.data_file("last-printer"), "tcp:%s:%d" % KITCHEN_PRINTER)
                log = program.log_file()
                self.assertEqual(log.count("print ok kind=Receipt mode=network copies=1 auto=true keyed=true"), 1)
                self.assertEqual(log.count("print ok kind=Receipt mode=network copies=1 auto=false keyed=true"), 1)
                self.assertEqual(log.count("print ok kind=Kitchen mode=network copies=1 auto=false keyed=true"), 1)
                self.assertNotIn("print failed", log)
                # The hidden receipt host does not keep the program running: closing the main window
                # (not to the tray) ends it.
                main = wait_for(lambda: desktop.windows_named("ZAVO CRM"), 30, what="the main window")[0]
                desktop.x(["wmctrl", "-i", "-c", hex(main)])
                self.assertEqual(program.proc.wait(30), 0)
            finally:
                program.stop()

    def check_maximal(self, job):
        """The maximal receipt read back from the printer's bytes: all of its 10,000 rows, the logo where
        it was laid out, and ink on every line of Armenian text down to the last one."""
        width, height, rows, bands = decode_escpos(job)
        self.assertEqual((width, height, bands), (576, 10000, 40))
        margin = 35
        for y in range(2, 78):
            self.assertEqual(rows[y][margin + 2:margin + 198], [True] * 196, "logo row %d" % y)
            self.assertFalse(any(rows[y][margin + 202:]), "right of the logo, row %d" % y)
        self.assertFalse(any(any(r[:margin - 1]) for r in rows), "nothing is printed in the left margin")
        for line in range(MAXIMAL_LINES):
            top = 80 + 40 * line
            ink = sum(sum(r) for r in rows[top:top + 40])
            self.assertGreater(ink, 300, "Armenian line %d is printed" % line)


if __name__ == "__main__":
    unittest.main()
