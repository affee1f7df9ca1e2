"""Receipts print in the light scheme: the program's own windows ask for the dark theme, yet a receipt
whose style sheet turns white-on-black under a dark colour scheme reaches the printer as the same
raster as the receipt without that style sheet. Real program under Xvfb, test CRM and a fake network
printer in a network namespace."""

import json
import os
import unittest

from crm_env import REPORT_JS, CrmEnvironment, decode_escpos, unavailable
from harness import Desktop, build_config

EXE = os.environ.get("ZAVO_EXE", "")
CRM = build_config("ZAVO_CRM_ORIGIN")
API = build_config("ZAVO_API_ORIGIN")
PRINTER = ("10.99.0.30", 9100)

BODY = "<h1>ZAVO</h1><p>Order 7</p><hr><p>Total 1 200</p>"
PLAIN = "<html><head><style>body{font-size:26px;font-weight:700}</style></head><body>%s</body></html>" % BODY
DARK = ("<html><head><style>body{font-size:26px;font-weight:700}"
        "@media (prefers-color-scheme: dark){html,body,div,p,h1{background:#000!important;color:#fff!important}"
        "hr{display:none}}</style></head><body>%s</body></html>" % BODY)

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Test CRM</title></head><body><script>
(async function () {
%(report)s
  try {
    await report('scheme', matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light');
    await report('plain', await window.electronAPI.printReceipt(%(plain)s, { kind: 'receipt', jobKey: 'light-1' }));
    await report('dark', await window.electronAPI.printReceipt(%(dark)s, { kind: 'receipt', jobKey: 'light-2' }));
  } catch (e) {
    await report('error', String(e));
  }
  await report('done', true);
})();
</script></body></html>""" % {"report": REPORT_JS, "plain": json.dumps(PLAIN), "dark": json.dumps(DARK)}

SETTINGS = {"printerHost": PRINTER[0], "printerPort": PRINTER[1], "printerWidthMm": 80, "printerName": "",
            "printerRaw": False, "copies": 1, "locale": "en", "autostart": False, "closeToTray": False}


@unittest.skipUnless(EXE, "the program was not built (ZAVO_EXE unset)")
class ReceiptLightTest(unittest.TestCase):
    def setUp(self):
        why = unavailable()
        if why:
            self.skipTest(why)

    def test_dark_mode_css_does_not_change_the_raster(self):
        with Desktop() as desktop, CrmEnvironment(PAGE, printers=[PRINTER], crm_origin=CRM, api_origin=API) as crm:
            program = crm.program(desktop, EXE, settings=SETTINGS).start()
            try:
                crm.wait_for_report("done", timeout=120)
                self.assertIsNone(crm.report("error"), crm.report("error"))
                # The program's windows are dark, so the receipt's dark rules would apply unmended.
                self.assertEqual(crm.report("scheme"), "dark")
                self.assertEqual((crm.report("plain"), crm.report("dark")),
                                 ({"ok": True, "skipped": False}, {"ok": True, "skipped": False}))
                plain, dark = crm.printer_jobs(*PRINTER)
                self.assertEqual(decode_escpos(dark)[:3], decode_escpos(plain)[:3])
            finally:
                program.stop()


if __name__ == "__main__":
    unittest.main()
