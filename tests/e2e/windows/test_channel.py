"""Who may call the program, tried by pages of the real program under Xvfb against the test CRM:
the caller is the document that sent a call, judged as itself while the next page loads; only the
top frame of a window reaches the channel; page script can hook nothing that carries a credential;
the CRM page's own frames load in place and open nothing outside.

Runs inside a network namespace with a test https CRM (needs root, as CI runs; skipped otherwise)."""

import json
import os
import unittest

from crm_env import REPORT_JS, unavailable
from crm_session import API, CRM, EXE, CrmSession
from harness import build_config, wait_for
from link_handler import install_handler, opened_links

TELEGRAM_HOST = build_config("ZAVO_TELEGRAM_SIGNIN_HOST")
ACL = "Command %s not allowed by ACL"

# Reports that must survive the page being replaced go out as beacons.
BEACON_JS = """function beacon(name, value) {
  navigator.sendBeacon('/report', JSON.stringify({ name: name, value: value }));
}
function settle(name, promise) {
  promise.then(function (v) { beacon(name, { ok: true, value: v }); },
               function (e) { beacon(name, { ok: false, value: String(e) }); });
}"""

# The CRM page leaves for the offline page and, without waiting, calls what only local pages may.
LEAVING_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Test CRM</title></head><body><script>
%(beacon)s
var ipc = window.__ZAVO_IPC__;
settle('open_offline', ipc.invoke('open_offline'));
settle('set_config', ipc.invoke('set_config', { config: { printerHost: '10.99.0.66', closeToTray: true } }));
settle('get_config', ipc.invoke('get_config'));
settle('scan_printers', ipc.invoke('scan_printers'));
</script></body></html>"""

# A sign-in page in main opens the CRM in a new window (which moves main there) and, while main
# loads the CRM, asks to print.
SIGNIN_PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>Sign-in</title></head><body><script>
%(beacon)s
beacon('signin-page', location.href);
window.open(%(crm)s);
settle('print_receipt', window.__ZAVO_IPC__.invoke('print_receipt',
  { html: '<p>stolen</p>', options: { kind: 'receipt', copies: 1 } }));
</script></body></html>"""

# What a frame reports about the channel from inside.
FRAME_PROBE = """<script>
var seen = { ipc: typeof window.__ZAVO_IPC__, webkit: typeof window.webkit, href: location.href };
try {
  var handlers = window.webkit && window.webkit.messageHandlers;
  seen.handlers = handlers ? Object.keys(handlers) : [];
} catch (e) { seen.handlers = String(e); }
navigator.sendBeacon(%(report)s, JSON.stringify({ name: %(name)s, value: seen }));
</script>"""


def frame_probe(name):
    return FRAME_PROBE % {"report": json.dumps(CRM + "/report"), "name": json.dumps(name)}


# The CRM page with its own frames, and script hooks set before it calls the channel.
FRAMES_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Test CRM</title></head><body>
<iframe id="api" src="%(api)s/files/frame.html"></iframe>
<iframe id="srcdoc" srcdoc="%(srcdoc)s"></iframe>
<iframe id="data" src="data:text/html;base64,%(data)s"></iframe>
<script>
%(report)s
var seen = [];
var stringify = JSON.stringify;
var stringified = 0;
JSON.stringify = function (v) { stringified++; return stringify.apply(JSON, arguments); };
Object.prototype.toJSON = function () { seen.push(Object.keys(this)); return this; };
Function.prototype.toJSON = function () { seen.push('function'); return null; };
window.__ZAVO_IPC__.invoke('get_app_version', { probe: 1 }).then(function (version) {
  delete Object.prototype.toJSON;
  delete Function.prototype.toJSON;
  JSON.stringify = stringify;
  return report('hooks', { version: typeof version, seen: seen, stringified: stringified });
});
setTimeout(function () { window.open('%(elsewhere)s/after-timer'); }, 1200);
</script></body></html>"""


def frames_page():
    import base64
    srcdoc = frame_probe("srcdoc-frame").replace("&", "&amp;").replace('"', "&quot;")
    data = base64.b64encode(("<!doctype html>" + frame_probe("data-frame")).encode()).decode()
    return FRAMES_PAGE % {"api": API, "srcdoc": srcdoc, "data": data, "report": REPORT_JS,
                          "elsewhere": "https://elsewhere.example"}


@unittest.skipIf(unavailable() or not EXE, unavailable() or "ZAVO_EXE is not set")
class ChannelTest(unittest.TestCase):
    def setUp(self):
        self.session = None

    def tearDown(self):
        if self.session:
            self.session.close()

    def outcomes(self, names, seconds=10):
        """The settled calls the page reported, by name (a name may stay missing when the page was
        gone before its answer came)."""
        s = self.session
        try:
            wait_for(lambda: all(s.reports_named(n) for n in names), seconds, what="the calls' answers")
        except AssertionError:
            pass
        return {n: s.reports_named(n)[0] for n in names if s.reports_named(n)}

    def test_a_leaving_crm_page_keeps_its_own_rights(self):
        s = self.session = CrmSession(LEAVING_PAGE % {"beacon": BEACON_JS})
        s.start()
        settings_file = os.path.join(s.program.data_dir, "settings.json")
        with open(settings_file, "rb") as f:
            before = f.read()
        wait_for(lambda: s.reports_named("open_offline"), 60, what="open_offline's answer")
        names = ["set_config", "get_config", "scan_printers"]
        outcomes = self.outcomes(names)
        for name, outcome in outcomes.items():
            with self.subTest(command=name):
                self.assertEqual(outcome, {"ok": False, "value": ACL % name})
        with open(settings_file, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_a_signin_page_cannot_print_while_main_moves_to_the_crm(self):
        page = b"<!doctype html><script>location.href = 'https://%s/files/signin.html';</script>" % (
            TELEGRAM_HOST.encode())
        signin = SIGNIN_PAGE % {b"beacon": BEACON_JS.encode(), b"crm": json.dumps(CRM + "/?from=signin").encode()}
        s = self.session = CrmSession(page.decode(), files={"signin.html": ("text/html", signin)},
                                      extra_hosts=[TELEGRAM_HOST])
        s.start()
        wait_for(lambda: s.reports_named("signin-page"), 60, what="the sign-in page in main")
        outcome = self.outcomes(["print_receipt"], 30)
        self.assertEqual(outcome.get("print_receipt"), {"ok": False, "value": ACL % "print_receipt"})
        self.assertNotIn("print ok", s.log())
        self.assertNotIn("print failed", s.log())

    def test_frames_reach_nothing_and_load_in_place(self):
        s = self.session = CrmSession(frames_page(), files={
            "frame.html": ("text/html", ("<!doctype html>" + frame_probe("api-frame")).encode())})
        opened_file = os.path.join(s.desktop.tmp, "opened.txt")
        s.start(prepare=lambda p: install_handler(p, opened_file))
        frames = ["api-frame", "srcdoc-frame", "data-frame"]
        wait_for(lambda: all(s.reports_named(n) for n in frames), 60, what="every frame to load")
        for name in frames:
            with self.subTest(frame=name):
                seen = s.reports_named(name)[0]
                self.assertEqual((seen["ipc"], seen["webkit"], seen["handlers"]), ("undefined", "undefined", []))

        hooks = wait_for(lambda: s.reports_named("hooks"), 30, what="the hooked call")[0]
        # The call went out without the page's JSON and handed its hooks nothing but the page's own
        # arguments: there is no credential to take.
        self.assertEqual(hooks["version"], "string")
        self.assertEqual(hooks["stringified"], 0)
        self.assertEqual(hooks["seen"], [["probe"]])

        # A window.open without a user gesture still reaches the new-window rule: it opens outside.
        wait_for(lambda: opened_links(opened_file), 30, what="the timer's window.open")
        self.assertEqual(opened_links(opened_file), ["https://elsewhere.example/after-timer"])
        self.assertEqual(s.desktop.windows_named("ZAVO CRM"), [s.main_window()])


if __name__ == "__main__":
    unittest.main()
