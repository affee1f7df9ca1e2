"""No ticket is cut or lost in silence, in the real program under Xvfb (test CRM and fake network printers
in a network namespace).

A quit (SIGTERM, SIGINT) while a large keyed ticket is being received by the printer leaves the printer
with whole tickets ending with their cut, never half of one; the log, the auto-print attempts and the
print journal say the same as the printer, and a second job that had not begun writing fails with the
text that the app was closing.

A printer that accepts the connection and never reads (a printer's small receive buffer) is answered
"Printer timed out" for a ticket small enough to fit the buffers; the same ticket to a printer that
reads prints."""

import json
import os
import signal
import unittest

from crm_env import REPORT_JS, CrmEnvironment, decode_escpos, unavailable
from harness import Desktop, build_config, wait_for

EXE = os.environ.get("ZAVO_EXE", "")
CRM = build_config("ZAVO_CRM_ORIGIN")
API = build_config("ZAVO_API_ORIGIN")
PRINTER = ("10.99.0.50", 9100)
# The quit rows' printer takes 60 KB a second through a small receive buffer, as a thermal printer that
# takes its data as it prints: the tall ticket is on the wire for about 3.6 s, so the moments of the
# quit are not missed on a loaded machine.
PACED = (PRINTER[0], PRINTER[1], {"read_rate": 60000, "receive_buffer": 16384})
STALLED = ("10.99.0.51", 9100)
ENDING = "Not printed: the app was closing"

# 3,000 rows of 576 dots: 216,107 bytes of ESC/POS.
TALL_ROWS = 3000
TALL = ('<html><body style="margin:0"><div style="height:%dpx;overflow:hidden">' % TALL_ROWS
        + "".join('<p style="margin:0;height:40px;font-size:24px;font-weight:700">Line %d</p>' % n
                  for n in range(TALL_ROWS // 40 + 1))
        + "</div></body></html>")
SHORT = '<html><body><p style="font-size:24px;font-weight:700">Order 2</p></body></html>'
# 110 rows: 7,940 bytes, which fit the sockets' buffers of both sides.
SMALL = ('<html><body style="margin:0"><div style="height:110px;overflow:hidden;font-size:28px;font-weight:900">'
         '<p style="margin:0">KITCHEN</p><p style="margin:0">Khachapuri x2</p></div></body></html>')

QUIT_PAGE = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
(async function () {
%(report)s
  await report('calling', true);
  var tall = window.electronAPI.printReceipt(%(tall)s, { jobKey: 'quit-tall', auto: true, label: 'Tall' });
  var short = window.electronAPI.printReceipt(%(short)s, { jobKey: 'quit-short', auto: true, label: 'Short' });
  await report('tall', await tall);
  await report('short', await short);
})();
</script></body></html>""" % {"report": REPORT_JS, "tall": json.dumps(TALL), "short": json.dumps(SHORT)}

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


def most_received(crm):
    """The most bytes any of the quit rows' connections has read (the short ticket, rendered sooner on a
    loaded machine, may take the first connection)."""
    return max(crm.printer_received(*PRINTER, n) for n in (1, 2))


def whole_ticket_rows(data):
    """The rows of a whole ESC/POS raster ticket (header, bands, feed and cut, nothing after), else None.
    Walks the band headers only, so a tall ticket is checked quickly."""
    if data[:5] != b"\x1b\x40\x1b\x61\x00":
        return None
    at, rows = 5, 0
    while data[at:at + 4] == b"\x1d\x76\x30\x00":
        row_bytes = data[at + 4] | data[at + 5] << 8
        count = data[at + 6] | data[at + 7] << 8
        at += 8 + row_bytes * count
        rows += count
    return rows if data[at:] == b"\x1b\x64\x03\x1d\x56\x42\x00" else None


@unittest.skipUnless(EXE, "the program was not built (ZAVO_EXE unset)")
class ReceiptFaultsTest(unittest.TestCase):
    def setUp(self):
        why = unavailable()
        if why:
            self.skipTest(why)

    def test_quit_mid_job(self):
        # (moment, signal, when the printer is there). The short ticket is rendering or waiting for the
        # printer meanwhile; jobs quit while rendering are covered without a display.
        moments = [
            ("first bytes", signal.SIGTERM, lambda crm: most_received(crm) > 0),
            ("most bytes", signal.SIGINT, lambda crm: most_received(crm) >= 150000),
        ]
        for name, sig, reached in moments:
            with self.subTest(moment=name):
                self.quit_at(sig, reached)

    def quit_at(self, sig, reached):
        with Desktop() as desktop, CrmEnvironment(QUIT_PAGE, printers=[PACED], crm_origin=CRM,
                                                  api_origin=API) as crm:
            program = crm.program(desktop, EXE, settings=settings()).start()
            try:
                crm.wait_for_report("calling", timeout=90)
                wait_for(lambda: reached(crm) or crm.report("tall"), 90, interval=0.02, what="the moment")
                self.assertTrue(reached(crm), "the tall ticket ended before the moment: %r" % crm.report("tall"))
                program.proc.send_signal(sig)
                self.assertEqual(program.proc.wait(60), 0)

                # The printer takes one connection at a time and keeps each once it has ended; the program's
                # end ended them. Every connection that took bytes is awaited, and one for each ticket the
                # journal holds: the second connection may still wait behind what the first left queued.
                # A journalled ticket that never arrives fails the comparisons below.
                journal = json.loads(program.data_file("print-journal.json") or "{}")
                took = [n for n in (1, 2) if crm.printer_received(*PRINTER, n) > 0]
                try:
                    wait_for(lambda: len(crm.printer_jobs(*PRINTER)) >= max(took + [len(journal)]), 30,
                             what="the printer's connections to end")
                except AssertionError:
                    pass
                # Every connection holds a whole ticket, each ticket at most once. (On a slow machine the
                # tall ticket may fail its rendering limit; then the short one may print first.)
                jobs = crm.printer_jobs(*PRINTER)
                rows = [whole_ticket_rows(job) for job in jobs]
                self.assertNotIn(None, rows, "the printer holds %s bytes: not whole tickets with their cut"
                                 % [len(job) for job in jobs])
                printed = sorted("quit-tall" if r == TALL_ROWS else "quit-short" for r in rows)
                self.assertEqual(len(printed), len(set(printed)), printed)

                self.assertEqual(sorted(journal), printed)
                attempts = json.loads(program.data_file("auto-print-attempts.json") or "[]")
                by_key = {a["key"]: (a["reason"], a.get("detail", "")) for a in attempts}
                log = program.log_file()
                for key in ("quit-tall", "quit-short"):
                    if key in printed:
                        self.assertEqual(by_key.get(key), ("printed", ""), key)
                    else:
                        reason, detail = by_key.get(key, (None, None))
                        self.assertEqual(reason, "failed", key)
                        self.assertIn("auto=true keyed=true: " + detail, log, key)
                # The short ticket, behind the tall one, had not begun writing when the quit came unless
                # it printed: it says the app was closing.
                if "quit-short" not in printed:
                    self.assertEqual(by_key.get("quit-short"), ("failed", ENDING))
                self.assertEqual(log.count("print ok "), len(printed), log)
                self.assertEqual(log.count("print failed "), 2 - len(printed), log)
            finally:
                program.stop()

    def test_stalled_printer(self):
        printers = [PRINTER, (STALLED[0], STALLED[1], {"receive_buffer": 2048, "schedule": ["stall"]})]
        with Desktop() as desktop, CrmEnvironment(STALLED_PAGE, printers=printers, crm_origin=CRM,
                                                  api_origin=API) as crm:
            program = crm.program(desktop, EXE, settings=settings(kitchen=STALLED)).start()
            try:
                self.assertEqual(crm.wait_for_report("stalled", timeout=120), {"ok": False, "error": "Printer timed out"})
                self.assertEqual(crm.wait_for_report("reading", timeout=60), {"ok": True, "skipped": False})
                jobs = crm.wait_for_printer_jobs(*PRINTER, 1)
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
