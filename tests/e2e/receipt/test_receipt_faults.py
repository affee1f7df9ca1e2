"""No ticket is lost in silence, in the real program under Xvfb (test CRM and fake network printers in a
network namespace).

A printer that accepts the connection and never reads (a printer's small receive buffer) is answered
"Printer timed out" for a ticket small enough to fit the buffers; the same ticket to a printer that
reads prints."""

import json
import os
import unittest

from crm_env import REPORT_JS, CrmEnvironment, decode_escpos, unavailable
from harness import Desktop, build_config

EXE = os.environ.get("ZAVO_EXE", "")
CRM = build_config("ZAVO_CRM_ORIGIN")
API = build_config("ZAVO_API_ORIGIN")
PRINTER = ("10.99.0.50", 9100)
STALLED = ("10.99.0.51", 9100)

# 110 rows: 7,940 bytes, which fit the sockets' buffers of both sides.
SMALL = ('<html><body style="margin:0"><div style="height:110px;overflow:hidden;font-size:28px;font-weight:900">'
         '<p style="margin:0">KITCHEN</p><p style="margin:0">Khachapuri x2</p></div></body></html>')

STALLED_PAGE = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
(async function () {
%(report)s
  var ticket = %(small)s;
  await report('stalled', await window.electronAPI.printReceipt(ticket, { kind: 'kitchen', jobKey: 'stalled-1' }));
  await report('reading', await window.electronAPI.printReceipt(ticket, { kind: 'receipt', jobKey: 'reading-1' }));
})();
</script></body></html>""" % {"report": REPORT_JS, "small": json.dumps(SMALL)}


def settings(kitchen=None):
    s = {"printerHost": PRINTER[0], "printerPort": PRINTER[1], "printerWidthMm": 80, "printerName": "",
         "printerRaw": False, "copies": 1, "autoPrint": True, "autoPrintReceipt": True, "autoPrintSince": 0,
         "locale": "en", "autostart": False, "closeToTray": False}
    if kitchen:
        s["kitchen"] = {"enabled": True, "printerHost": kitchen[0], "printerPort": kitchen[1], "printerWidthMm": 80,
                        "printerName": "", "printerRaw": False, "copies": 1}
    return s


@unittest.skipUnless(EXE, "the program was not built (ZAVO_EXE unset)")
class ReceiptFaultsTest(unittest.TestCase):
    def setUp(self):
        why = unavailable()
        if why:
            self.skipTest(why)

    def test_stalled_printer(self):
        printers = [PRINTER, (STALLED[0], STALLED[1], {"receive_buffer": 2048, "schedule": ["stall"]})]
        with Desktop() as desktop, CrmEnvironment(STALLED_PAGE, printers=printers, crm_origin=CRM,
                                                  api_origin=API) as crm:
            program = crm.program(desktop, EXE, settings=settings(kitchen=STALLED)).start()
            try:
                self.assertEqual(crm.wait_for_report("stalled", timeout=120), {"ok": False, "error": "Printer timed out"})
                self.assertEqual(crm.wait_for_report("reading", timeout=60), {"ok": True, "skipped": False})
                jobs = crm.printer_jobs(*PRINTER)
                self.assertEqual(len(jobs), 1)
                width, height, _, _ = decode_escpos(jobs[0])
                self.assertEqual((width, height, len(jobs[0])), (576, 110, 7940))
                journal = json.loads(program.data_file("print-journal.json"))
                self.assertEqual(sorted(journal), ["reading-1"])
                self.assertIn("print failed kind=Kitchen mode=network copies=1 auto=false keyed=true: Printer timed out",
                              program.log_file())
            finally:
                program.stop()


if __name__ == "__main__":
    unittest.main()
