"""Links in the CRM page of the real program: links to other hosts (plain, new-tab, window.open and
the about:blank trampoline) go to the system's default handler and the main window stays on the CRM
page; links the program must not hand out (plain http, user info, file) open nothing; the Google
sign-in opens the small popup; a new window for the CRM origin moves the main window instead.

The system's default handler is observed for real: the program's own XDG folders register a desktop
entry for https, http, mailto and tg whose command appends its argument to a file. Runs inside a
network namespace with a test https CRM (needs root, as CI runs; skipped otherwise)."""

import json
import os
import unittest

from crm_env import REPORT_JS, unavailable
from crm_session import CRM, EXE, CrmSession, click_steps_js
from harness import build_config, wait_for
from link_handler import install_handler, opened_links

GOOGLE_HOST = build_config("ZAVO_GOOGLE_SIGNIN_HOST")
ELSEWHERE = "https://elsewhere.example"

# One step per real click on the CRM page: (name, script run in the click handler, what the system
# handler receives or None). The steps that must open nothing come first, so a leak would show up
# in the handler's file before the expected links arrive.
STEPS = [
    ("plain http", "location.href = 'http://elsewhere.example/plain-http'", None),
    ("user info", "location.href = 'https://user:secret@elsewhere.example/with-user'", None),
    ("CRM over http", "location.href = %s" % json.dumps(CRM.replace("https:", "http:", 1) + "/over-http"), None),
    ("file", "location.href = 'file:///etc/hostname'", None),
    ("user info in a new tab", "window.open('https://user@elsewhere.example/popup-user')", None),
    ("google sign-in", "window.google = window.open('https://%s/o/oauth2/auth', 'signin', "
                       "'width=300,height=200,left=60,top=40')" % GOOGLE_HOST, None),
    ("google closed by its opener", "window.google.close()", None),
    ("link", "document.getElementById('plain').click()", ELSEWHERE + "/plain-link"),
    ("new-tab link", "document.getElementById('blank').click()", ELSEWHERE + "/new-tab"),
    ("window.open", "window.open('%s/window-open')" % ELSEWHERE, ELSEWHERE + "/window-open"),
    ("about:blank trampoline", "var w = window.open('about:blank'); w.location.href = '%s/trampoline'" % ELSEWHERE,
     ELSEWHERE + "/trampoline"),
    ("trampoline without a URL", "var w = window.open(); w.location.href = '%s/no-url'" % ELSEWHERE,
     ELSEWHERE + "/no-url"),
    ("trampoline with an empty URL", "var w = window.open(''); w.location.href = '%s/empty-url'" % ELSEWHERE,
     ELSEWHERE + "/empty-url"),
    ("mailto", "location.href = 'mailto:desk@elsewhere.example'", "mailto:desk@elsewhere.example"),
    ("tg", "location.href = 'tg://resolve?domain=zavo'", "tg://resolve?domain=zavo"),
    # Last: it moves the main window to a new CRM page.
    ("CRM origin in a new window", "window.open(%s)" % json.dumps(CRM + "/?from=popup"), None),
]

PAGE = """<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Test CRM</title></head>
<body style="margin:0;height:100vh;background:#fff">
<a id="plain" href="%(elsewhere)s/plain-link">plain</a>
<a id="blank" href="%(elsewhere)s/new-tab" target="_blank">new tab</a>
<script>
%(report)s
%(steps)s
</script></body></html>"""


def page_html(steps):
    return PAGE % {"elsewhere": ELSEWHERE, "steps": click_steps_js(script for _, script, _ in steps),
                   "report": REPORT_JS}


@unittest.skipIf(unavailable() or not EXE, unavailable() or "ZAVO_EXE is not set")
class LinksTest(unittest.TestCase):
    def setUp(self):
        self.session = None
        self.opened_file = None

    def tearDown(self):
        if self.session:
            self.session.close()

    def open_session(self, page):
        self.session = CrmSession(page)
        self.opened_file = os.path.join(self.session.desktop.tmp, "opened.txt")
        return self.session

    def opened(self):
        return opened_links(self.opened_file)

    def clicks(self):
        return self.session.reports_named("click")

    def click_and_wait(self, wid):
        before = len(self.clicks())
        self.session.click_centre(wid)
        return wait_for(lambda: self.clicks()[before:], 30, what="the page to take the click")[0]

    def test_other_hosts_open_outside_and_main_stays_on_the_crm_page(self):
        s = self.open_session(page_html(STEPS))
        wid = s.start(prepare=lambda p: install_handler(p, self.opened_file))
        first = wait_for(lambda: s.reports_named("crm-page"), 60, what="the CRM page in main")[0]
        self.assertEqual(first["href"], CRM + "/")

        expected = []
        for index, (name, _, target) in enumerate(STEPS):
            with self.subTest(step=name):
                report = self.click_and_wait(wid)
                # The page that takes each click is still the first CRM page.
                self.assertEqual((report["href"], report["instance"], report["done"]),
                                 (first["href"], first["instance"], index))
                if name == "google sign-in":
                    popup = wait_for(lambda: s.desktop.windows_named("Google"), 30, what="the Google popup")
                    self.assertEqual(len(popup), 1)
                    self.assertEqual(s.size(popup[0]), (520, 680))
                if name == "google closed by its opener":
                    wait_for(lambda: not s.desktop.windows_named("Google"), 30, what="the popup to close")
                if target:
                    expected.append(target)
                    wait_for(lambda: len(self.opened()) >= len(expected), 30, what="the system handler for " + target)
                self.assertEqual(self.opened(), expected)

        # The CRM URL asked for in a new window was loaded by main itself; no window was opened.
        pages = wait_for(lambda: s.reports_named("crm-page")[1:], 60, what="main to move to the CRM URL")
        self.assertEqual([p["href"] for p in pages], [CRM + "/?from=popup"])
        self.assertEqual(len(s.crm_requests("/")), 1, "main loaded the first CRM page again")
        self.assertEqual(len(s.crm_requests("/?from=popup")), 1)
        self.assertEqual(s.reports_named("step-error"), [])
        self.assertEqual(s.desktop.windows_named("ZAVO CRM"), [wid])
        self.assertEqual(s.desktop.windows_named("Google"), [])
        self.assertEqual(self.opened(), expected)


if __name__ == "__main__":
    unittest.main()
