"""The receipt road end to end on system printers: the real program under Xvfb, its CRM page on a test
https CRM in a network namespace, and a private cupsd (CUPS_SERVER in the program's environment) whose
queues hand their jobs to TCP listeners of the test. A raw queue must deliver the ESC/POS bytes of
every copy unchanged; an image queue must deliver a PDF paged by its page height."""

import json
import os
import subprocess
import tempfile
import unittest

import cups_env
from crm_env import REPORT_JS, CrmEnvironment, decode_escpos, unavailable
from cups_env import DeviceListener, PrivateCupsd
from harness import Desktop, build_config

EXE = os.environ.get("ZAVO_EXE", "")
CRM = build_config("ZAVO_CRM_ORIGIN")
API = build_config("ZAVO_API_ORIGIN")

# Both tickets are exactly 1,000 CSS pixels high, so their rasters are 1,000 rows at either width.
ROWS = 1000
RECEIPT = ('<html lang="en"><body><div style="height:%dpx;overflow:hidden;font:700 26px sans-serif">'
           '<h1 style="margin:0">ZAVO TEST</h1><p>Order 42 - Table 4</p><p>Khachapuri 2 x 3 900</p>'
           '<p style="margin-top:700px">Total 7 800</p></div></body></html>' % ROWS)
KITCHEN = ('<html><body><div style="height:%dpx;overflow:hidden;font:900 30px sans-serif">'
           '<p style="margin:0">KITCHEN</p><p>Khachapuri x2</p><p>Tan x3</p></div></body></html>' % ROWS)

PAGE = """<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Test CRM</title></head>
<body><p>Test CRM</p><script>
(async function () {
%(report)s
  try {
    var options = { kind: 'receipt', jobKey: 'sys-receipt-1', auto: true, label: 'Sys #1' };
    await report('first', await window.electronAPI.printReceipt(%(receipt)s, options));
    await report('second', await window.electronAPI.printReceipt(%(receipt)s, options));
    await report('kitchen', await window.electronAPI.printReceipt(%(kitchen)s,
                                                                 { kind: 'kitchen', jobKey: 'sys-kitchen-1' }));
  } catch (e) {
    await report('error', String(e));
  }
  await report('done', true);
})();
</script></body></html>""" % {"receipt": json.dumps(RECEIPT), "kitchen": json.dumps(KITCHEN), "report": REPORT_JS}

# The image queues: 203 dpi, 576 device pixels of printable width, pages of 300 device pixels.
DPI, PAGE_WIDTH_PX, PAGE_HEIGHT_PX = 203, 576, 300


def expected_pages(width_mm, raster_width):
    """Pages of an image job as the driver arithmetic gives them for the image queues above."""
    w = min(int(DPI * width_mm / 25.4 + 0.5), PAGE_WIDTH_PX)
    rows_per_page = max(1, (PAGE_HEIGHT_PX * raster_width) // w)
    return -(-ROWS // rows_per_page)


def printer(name, width_mm, raw, copies):
    return {"printerHost": "", "printerPort": 9100, "printerWidthMm": width_mm, "printerName": name,
            "printerRaw": raw, "copies": copies}


def settings(receipt, kitchen):
    s = dict(receipt)
    s.update({"kitchen": dict(kitchen, enabled=True), "autoPrint": True, "autoPrintReceipt": True,
              "autoPrintSince": 0, "locale": "en", "autostart": False, "closeToTray": False})
    return s


def pdf_facts(pdf):
    """(pages, page width pt, page height pt, dark pixels of page 1 at the queue's resolution)."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "job.pdf")
        with open(path, "wb") as f:
            f.write(pdf)
        info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
        pages = int(info.split("Pages:")[1].split()[0])
        size = info.split("Page size:")[1].split()
        subprocess.run(["pdftoppm", "-gray", "-r", str(DPI), "-f", "1", "-l", "1", "-singlefile", path,
                        os.path.join(d, "page")], check=True, capture_output=True)
        with open(os.path.join(d, "page.pgm"), "rb") as f:
            data = f.read()
        # A binary PGM: "P5", width, height and the largest value, then one byte per pixel.
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            start = at
            while not data[at:at + 1].isspace():
                at += 1
            fields.append(data[start:at])
        pixels = data[at + 1:]
        return pages, float(size[0]), float(size[2]), sum(1 for p in pixels if p < 128)


@unittest.skipUnless(EXE, "the program was not built (ZAVO_EXE unset)")
class SystemPrinterRoadTest(unittest.TestCase):
    def setUp(self):
        why = unavailable() or cups_env.unavailable()
        if why:
            self.skipTest(why)

    def run_road(self, receipt_queue, kitchen_queue):
        """Prints through two queues; each is (name, width in mm, raw, copies). Returns what each device
        received, the program's files and its log."""
        with PrivateCupsd() as cupsd, DeviceListener() as receipt_device, DeviceListener() as kitchen_device:
            for (name, _, raw, _), device in ((receipt_queue, receipt_device), (kitchen_queue, kitchen_device)):
                if raw:
                    cupsd.add_raw_queue(name, device.port)
                else:
                    cupsd.add_image_queue(name, device.port, DPI, PAGE_WIDTH_PX, PAGE_HEIGHT_PX)
            config = settings(printer(*receipt_queue), printer(*kitchen_queue))
            with Desktop() as desktop, CrmEnvironment(PAGE, crm_origin=CRM, api_origin=API) as crm:
                program = crm.program(desktop, EXE, settings=config)
                program.env.update(cupsd.client_env())
                program.start()
                try:
                    self.assertTrue(crm.wait_for_report("done", timeout=120))
                    self.assertIsNone(crm.report("error"), crm.report("error"))
                    self.assertEqual(crm.report("first"), {"ok": True, "skipped": False})
                    self.assertEqual(crm.report("second"), {"ok": True, "skipped": True})
                    self.assertEqual(crm.report("kitchen"), {"ok": True, "skipped": False})
                    received = (receipt_device.wait_for_jobs(receipt_queue[3]),
                                kitchen_device.wait_for_jobs(kitchen_queue[3]))
                    files = {name: program.data_file(name)
                             for name in ("print-journal.json", "auto-print-attempts.json", "last-printer")}
                    log = program.log_file()
                    self.assertEqual(program.terminate(), 0)
                finally:
                    program.stop()
            self.assertEqual(len(cupsd.jobs()), receipt_queue[3] + kitchen_queue[3], "one scheduler job per copy")
        return received, files, log

    def check_raw(self, jobs, width, copies):
        self.assertEqual(len(jobs), copies)
        self.assertTrue(all(job == jobs[0] for job in jobs), "every copy carries the same bytes")
        got_width, height, rows, bands = decode_escpos(jobs[0])
        self.assertEqual((got_width, height, bands), (width, ROWS, (ROWS + 255) // 256))
        self.assertGreater(sum(sum(r) for r in rows), 1000, "the text is printed dark")

    def check_image(self, jobs, width_mm, raster_width):
        self.assertEqual(len(jobs), 1)
        self.assertTrue(jobs[0].startswith(b"%PDF-"), jobs[0][:40])
        pages, width_pt, height_pt, dark = pdf_facts(jobs[0])
        self.assertEqual(pages, expected_pages(width_mm, raster_width))
        self.assertAlmostEqual(width_pt, PAGE_WIDTH_PX * 72.0 / DPI, delta=0.2)
        self.assertAlmostEqual(height_pt, PAGE_HEIGHT_PX * 72.0 / DPI, delta=0.2)
        self.assertGreater(dark, 500, "the first page carries the ticket's dark text")

    def check_records(self, files, log, receipt_mode, receipt_copies, kitchen_mode, kitchen_name):
        self.assertEqual(sorted(json.loads(files["print-journal.json"])), ["sys-kitchen-1", "sys-receipt-1"])
        attempts = json.loads(files["auto-print-attempts.json"])
        self.assertEqual([(a["key"], a["label"], a["reason"], a["detail"]) for a in attempts],
                         [("sys-receipt-1", "Sys#1", "skipped", ""), ("sys-receipt-1", "Sys#1", "printed", "")])
        self.assertEqual(files["last-printer"], "system:" + kitchen_name)
        self.assertEqual(log.count("print ok kind=Receipt mode=%s copies=%d auto=true keyed=true"
                                   % (receipt_mode, receipt_copies)), 1, log)
        self.assertEqual(log.count("print ok kind=Kitchen mode=%s copies=1 auto=false keyed=true" % kitchen_mode),
                         1, log)
        self.assertNotIn("print failed", log)

    def test_raw_receipt_and_image_kitchen_ticket(self):
        receipt_queue = ("Kassa-80", 80, True, 2)
        kitchen_queue = ("Кухня-58", 58, False, 1)
        (receipts, tickets), files, log = self.run_road(receipt_queue, kitchen_queue)
        self.check_raw(receipts, 576, 2)
        self.check_image(tickets, 58, 384)
        self.check_records(files, log, "system-raw", 2, "system", "Кухня-58")

    def test_image_receipt_and_raw_kitchen_ticket(self):
        receipt_queue = ("Kassa_80_Image", 80, False, 1)
        kitchen_queue = ("Kitchen-58-Raw", 58, True, 1)
        (receipts, tickets), files, log = self.run_road(receipt_queue, kitchen_queue)
        self.check_image(receipts, 80, 576)
        self.check_raw(tickets, 384, 1)
        self.check_records(files, log, "system", 1, "system-raw", "Kitchen-58-Raw")


if __name__ == "__main__":
    unittest.main()
