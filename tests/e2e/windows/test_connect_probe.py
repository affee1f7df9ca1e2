"""The connect view's probe in the real program: the main window starts on the local connect page and
moves to the CRM page only when the CRM answers "/auth" with a 2xx status. A redirect, an error
status or a CRM that holds the connection without answering keeps it on the connect page, which
shows its offline state, and leaves a warning in the log. Runs inside a network namespace with a
test https CRM (needs root, as CI runs; skipped otherwise)."""

import unittest

from crm_env import unavailable
from crm_session import CONNECTING_COLOUR, CRM, EXE, OFFLINE_COLOUR, CrmSession
from harness import wait_for

# The CRM page tells the test that it was loaded, and where.
PAGE = """<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Test CRM</title></head>
<body style="background:#fff"><p>Test CRM</p><script>
fetch('/report', { method: 'POST', headers: { 'content-type': 'application/json' },
                   body: JSON.stringify({ name: 'crm-page', value: location.href }) });
</script></body></html>"""

# Fewer pixels of an icon colour than the state icon draws: other small marks on the page may share it.
ICON_PIXELS = 60

# What /auth answers -> the warning record the probe writes.
REFUSALS = [
    ("302", "CRM answered 302 Found"),
    ("404", "CRM answered 404 Not Found"),
    ("503", "CRM answered 503 Service Unavailable"),
    ("silent", "CRM unreachable: "),
]


@unittest.skipIf(unavailable() or not EXE, unavailable() or "ZAVO_EXE is not set")
class ConnectProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = CrmSession(PAGE)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def tearDown(self):
        self.session.stop()

    def crm_pages(self):
        """Every load of the CRM page so far (the test CRM lives for the whole class)."""
        return [r["value"] for r in self.session.crm.reports() if isinstance(r, dict) and r.get("name") == "crm-page"]

    def wait_offline(self, wid):
        s = self.session
        wait_for(lambda: s.pixels_of(wid, OFFLINE_COLOUR) > ICON_PIXELS, 60, interval=0.5,
                 what="the connect page's offline state")

    def test_crm_answering_200_moves_main_to_the_crm_page(self):
        s = self.session
        s.crm.set_auth("200")
        loads = len(self.crm_pages())
        s.start()
        wait_for(lambda: len(self.crm_pages()) > loads, 60, what="the CRM page in main")
        self.assertEqual(self.crm_pages()[loads:], [CRM + "/"])
        self.assertTrue(s.crm_requests("/auth"), "the probe did not ask /auth")
        self.assertEqual(s.warn_records("CRM "), [])

    def test_refusals_keep_main_on_the_connect_page_and_are_logged(self):
        s = self.session
        for mode, record in REFUSALS:
            with self.subTest(auth=mode):
                s.crm.set_auth(mode)
                before, loads = len(s.crm_requests("/")), len(self.crm_pages())
                wid = s.start()
                connecting = False
                if mode == "silent":
                    # While the CRM keeps silent, the page shows its connecting state, until the probe's
                    # limit. A program that starts slower than that on a busy machine shows it again
                    # after Retry (below).
                    connecting = wait_for(lambda: s.pixels_of(wid, CONNECTING_COLOUR) > ICON_PIXELS or
                                          (s.warn_records(record) and "ended"), 60, interval=0.5,
                                          what="the connecting state or the probe's end") is True
                lines = wait_for(lambda: s.warn_records(record), 60, what="the warning " + record)
                self.assertEqual(len(lines), 1, lines)
                if mode == "silent":
                    self.assertIn("timed out", lines[0])
                self.wait_offline(wid)
                self.assertLess(s.pixels_of(wid, CONNECTING_COLOUR), ICON_PIXELS)
                self.assertEqual(len(s.crm_requests("/")), before, "main loaded the CRM page")
                self.assertEqual(len(self.crm_pages()), loads)
                self.assertEqual(s.desktop.windows_named("ZAVO CRM"), [wid])
                if mode == "silent" and not connecting:
                    # The connect view's first control is its Retry button.
                    s.key(wid, "Tab", "Return")
                    wait_for(lambda: s.pixels_of(wid, CONNECTING_COLOUR) > ICON_PIXELS, 30, interval=0.5,
                             what="the connecting state after Retry")

    def test_retry_after_the_crm_recovers_moves_main_to_the_crm_page(self):
        s = self.session
        s.crm.set_auth("404")
        loads = len(self.crm_pages())
        wid = s.start()
        wait_for(lambda: s.warn_records("CRM answered 404 Not Found"), 60, what="the first probe")
        self.wait_offline(wid)
        self.assertEqual(len(self.crm_pages()), loads)
        probes = len(s.crm_requests("/auth"))
        s.crm.set_auth("200")
        # The connect view's first control is its Retry button.
        s.key(wid, "Tab", "Return")
        wait_for(lambda: len(self.crm_pages()) > loads, 60, what="the CRM page after Retry")
        self.assertEqual(self.crm_pages()[loads:], [CRM + "/"])
        self.assertEqual(len(s.crm_requests("/auth")), probes + 1)


if __name__ == "__main__":
    unittest.main()
