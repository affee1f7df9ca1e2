"""A receipt prints the same raster on any desktop and on any machine. The program's own windows ask for
the dark theme, yet every form a receipt's style sheets can take to turn dark (a media query in any
spelling, `color-scheme` with `light-dark()` or the system colours, in a rule or in a style attribute)
reaches the printer as the same raster as the receipt without it, while CSS text that merely looks like
such a condition prints as written. A receipt with animations prints the same raster every time, the
one it has with its animations settled. Real program under Xvfb, test CRM and a fake network printer in
a network namespace; one program start for all of it."""

import json
import os
import unittest

from crm_env import REPORT_JS, CrmEnvironment, decode_escpos, unavailable
from harness import Desktop, build_config

EXE = os.environ.get("ZAVO_EXE", "")
CRM = build_config("ZAVO_CRM_ORIGIN")
API = build_config("ZAVO_API_ORIGIN")
PRINTER = ("10.99.0.30", 9100)

BODY = '<div class="r"><h1>ZAVO</h1><p>Order 7</p><hr><p>Total 1 200</p></div>'
BASE = "body{font-size:26px;font-weight:700}"
INVERT = "html,body,div,p,h1{background:#000!important;color:#fff!important}hr{display:none}"
LIGHT_DARK = "html,body,div,p,h1{color:light-dark(#000,#fff);background:light-dark(#fff,#000)}"


def receipt(css="", body=BODY):
    return "<html><head><style>%s%s</style></head><body>%s</body></html>" % (BASE, css, body)


# Each form of a dark receipt must print the plain receipt's raster.
DARK_FORMS = [
    ("media query", "@media (prefers-color-scheme: dark){%s}" % INVERT),
    ("media query with a comment", "@media (prefers-color-scheme:/**/dark){%s}" % INVERT),
    ("media query in upper case", "@media (PREFERS-COLOR-SCHEME: DARK){%s}" % INVERT),
    ("negated light query", "@media not all and (prefers-color-scheme: light){%s}" % INVERT),
    ("query nested in @supports", "@supports (display:block){@media (prefers-color-scheme: dark){%s}}" % INVERT),
    ("color-scheme with light-dark()", ":root{color-scheme:light dark}" + LIGHT_DARK),
    ("color-scheme only dark", ":root{color-scheme:only dark}" + LIGHT_DARK),
    ("color-scheme with system colours",
     ":root{color-scheme:light dark}html,body,div,p,h1{color:CanvasText;background:Canvas}"),
    ("color-scheme on an element", ".r{color-scheme:dark}" + LIGHT_DARK),
    ("color-scheme in a style attribute",
     None),
]
STYLE_ATTRIBUTE_BODY = ('<div class="r" style="color-scheme:dark;color:light-dark(#000,#fff);'
                        'background:light-dark(#fff,#000)"><h1>ZAVO</h1><p>Order 7</p><hr><p>Total 1 200</p></div>')

# CSS text that only looks like a colour-scheme condition prints as written: the same raster as the
# receipt with that text in its body.
WRITTEN = "(prefers-color-scheme: dark)"
AS_WRITTEN = (receipt('.c::before{content:"%s"}' % WRITTEN, '<p class="c"></p>'),
              receipt("", "<p>%s</p>" % WRITTEN))

# A line hidden for the first five seconds, one that blinks every 40 ms forever and one that fades in
# once: their frame at the copy would depend on when the copy is taken. Settled, they print as the
# receipt without the animations.
ANIMATED = receipt("@keyframes hide{from{visibility:hidden}to{visibility:hidden}}"
                   "@keyframes blink{0%{visibility:visible}50%{visibility:hidden}}"
                   "@keyframes in{from{opacity:0}to{opacity:1}}"
                   ".h{animation:hide 5s}.k{animation:blink 40ms steps(1) infinite}.i{animation:in 200ms linear}",
                   '<p class="h">Order 7</p><p class="k">Table 4</p><p class="i">Total 1 200</p>')
STILL = receipt("", "<p>Order 7</p><p>Table 4</p><p>Total 1 200</p>")
ANIMATED_RUNS = 10

CASES = ([receipt()] + [receipt(css) if css is not None else receipt("", STYLE_ATTRIBUTE_BODY)
                         for _, css in DARK_FORMS]
         + list(AS_WRITTEN) + [STILL] + [ANIMATED] * ANIMATED_RUNS)

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Test CRM</title></head><body><script>
(async function () {
%(report)s
  try {
    await report('scheme', matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light');
    var cases = %(cases)s, results = [];
    for (var i = 0; i < cases.length; i++) results.push(await window.electronAPI.printReceipt(cases[i], {}));
    await report('results', results);
  } catch (e) {
    await report('error', String(e));
  }
  await report('done', true);
})();
</script></body></html>""" % {"report": REPORT_JS, "cases": json.dumps(CASES)}

SETTINGS = {"printerHost": PRINTER[0], "printerPort": PRINTER[1], "printerWidthMm": 80, "printerName": "",
            "printerRaw": False, "copies": 1, "locale": "en", "autostart": False, "closeToTray": False}


@unittest.skipUnless(EXE, "the program was not built (ZAVO_EXE unset)")
class ReceiptLightTest(unittest.TestCase):
    def setUp(self):
        why = unavailable()
        if why:
            self.skipTest(why)

    @staticmethod
    def differ(job, expected):
        """How a printed raster differs from the expected one, in a line."""
        w1, h1, r1, _ = decode_escpos(job)
        w2, h2, r2, _ = decode_escpos(expected)
        ink1, ink2 = sum(sum(r) for r in r1), sum(sum(r) for r in r2)
        return "%dx%d with %d dark dots against %dx%d with %d" % (w1, h1, ink1, w2, h2, ink2)

    def test_dark_forms_css_text_and_animations_do_not_change_the_raster(self):
        with Desktop() as desktop, CrmEnvironment(PAGE, printers=[PRINTER], crm_origin=CRM, api_origin=API) as crm:
            program = crm.program(desktop, EXE, settings=SETTINGS).start()
            try:
                crm.wait_for_report("done", timeout=180)
                self.assertIsNone(crm.report("error"), crm.report("error"))
                # The program's windows are dark, so the receipts' dark rules would apply unmended.
                self.assertEqual(crm.report("scheme"), "dark")
                self.assertEqual(crm.report("results"), [{"ok": True, "skipped": False}] * len(CASES))
                jobs = crm.wait_for_printer_jobs(*PRINTER, len(CASES))
                self.assertEqual(len(jobs), len(CASES))
                # Compared by their bytes; the plain receipt is a real ticket, not a blank one.
                plain, rest = jobs[0], jobs[1:]
                width, height, rows, _ = decode_escpos(plain)
                self.assertEqual(width, 576)
                self.assertGreater(sum(sum(r) for r in rows), 1000)
                for (name, _), job in zip(DARK_FORMS, rest):
                    with self.subTest(form=name):
                        self.assertTrue(job == plain, "%s: %s" % (name, self.differ(job, plain)))
                rest = rest[len(DARK_FORMS):]
                with self.subTest(css="as written"):
                    self.assertTrue(rest[0] == rest[1], "CSS text prints as written: " + self.differ(rest[0], rest[1]))
                still, animated = rest[2], rest[3:]
                for run, job in enumerate(animated):
                    with self.subTest(run=run):
                        self.assertTrue(job == still, "animated run %d: %s" % (run, self.differ(job, still)))
            finally:
                program.stop()


if __name__ == "__main__":
    unittest.main()
