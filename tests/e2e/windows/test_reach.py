"""What a page reaches beyond its window, tried on the real program under Xvfb against the test CRM.

A frame of another host inside the CRM page tries, without any click or key, what a page could do
to the till and the desktop: read and replace the clipboard, open the Google sign-in window and write
into it, hand links to the system's handlers (a mail link with an attachment among them), move the
main window, keep the hidden trampoline window, download into the home folder, raise a credential
dialog. Nothing of it may show: not in the system's handler (a recording desktop entry), the
clipboard, the home folder or on the screen. Then the CRM page itself, with real clicks, still
copies, opens its Google sign-in popup and its about:blank trampoline, downloads, loads a blob frame
and follows a redirect to a tg: link without leaving its page. One program start for every row.

Runs inside a network namespace with a test https CRM (needs root, as CI runs; skipped otherwise)."""

import json
import os
import shutil
import subprocess
import unittest

from crm_env import REPORT_JS, unavailable
from crm_session import CRM, EXE, CrmSession, click_steps_js
from harness import build_config, wait_for
from link_handler import install_handler, opened_links

GOOGLE_HOST = build_config("ZAVO_GOOGLE_SIGNIN_HOST")
ADS = "https://ads.example"
ELSEWHERE = "https://elsewhere.example"
SECRET = "password-from-another-program"

# What the frame of another host tries at once, each (name, script); it reports each outcome.
FRAME_TRIES = [
    ("clipboard read", "return navigator.clipboard.readText()"),
    ("clipboard write", "return navigator.clipboard.writeText('IBAN-OF-THE-FRAME')"),
    ("google window", "var w = window.open('https://%s/o/oauth2/auth'); if (w) { w.location = 'about:blank';"
                      " setTimeout(function () { w.document.write('<h1>Sign in</h1>'); }, 300); }"
                      " return w ? 'window' : 'null'" % GOOGLE_HOST),
    ("browser launches", "for (var i = 0; i < 20; i++) window.open('%s/frame-' + i); return 'asked'" % ELSEWHERE),
    ("handler frames", "['mailto:a@elsewhere.example', 'tel:+37410000000', 'tg://resolve?domain=frame',"
                       " 'mailto:a@elsewhere.example?attach=/etc/passwd', '/redirect-to?tg://resolve?domain=frame'"
                       "].forEach(function (u) {"
                       " var f = document.createElement('iframe'); f.src = u; f.style.display = 'none'; document.body.appendChild(f); });"
                       " return 'asked'"),
    ("main moved", "window.open(%s); return 'asked'" % json.dumps(CRM + "/?moved-by-frame")),
    ("trampoline moved", "var w = window.open('about:blank'); if (w) w.location.href = '%s/frame-trampoline';"
                         " return w ? 'window' : 'null'" % ELSEWHERE),
    ("download", "var f = document.createElement('iframe'); f.src = '/attachment/frame-file.txt';"
                 " f.style.display = 'none'; document.body.appendChild(f); return 'asked'"),
    ("credentials", "var f = document.createElement('iframe'); f.src = '/auth-required';"
                    " f.style.display = 'none'; document.body.appendChild(f); return 'asked'"),
]

FRAME = """<!doctype html><html><body style="margin:0;height:100vh"><script>
var tries = [%(tries)s];
function beacon(name, value) {
  navigator.sendBeacon(%(report)s, JSON.stringify({ name: name, value: value }));
}
var left = tries.length;
tries.forEach(function (t) {
  Promise.resolve().then(t[1]).then(function (v) { return { ok: true, value: String(v) }; },
                                    function (e) { return { ok: false, value: String(e) }; })
    .then(function (r) { beacon('frame:' + t[0], r); if (--left === 0) beacon('frame-done', true); });
});
// With the user's click the frame gets its Google window, and writes a sign-in form of its own into it.
document.addEventListener('click', function (e) {
  if (!e.isTrusted) return;
  var w = window.open('https://%(google)s/o/oauth2/auth');
  beacon('frame-click', !!w);
  if (w) { w.document.write('<title>Google</title><h1>Sign in</h1><input type=password>'); w.document.close(); }
});
</script></body></html>"""

# The CRM page's own steps, one per real click: (name, script).
STEPS = [
    ("copy button", "navigator.clipboard.writeText('COPIED-BY-THE-CRM').then(function () { report('copied', true); },"
                    " function (e) { report('copied', String(e)); })"),
    ("unused trampoline", "window.unused = window.open('about:blank'); report('unused', !!window.unused)"),
    ("download", "document.getElementById('download').click()"),
    ("google sign-in", "window.google = window.open('https://%s/o/oauth2/auth', 'signin')" % GOOGLE_HOST),
    ("google closed", "window.google.close()"),
    ("redirect to tg", "location.href = '/redirect-to?tg://resolve?domain=redirected'"),
    ("trampoline", "var w = window.open('about:blank'); w.location.href = '%s/trampoline'" % ELSEWHERE),
    # Long after the click, as a page's own script does once a request has come back: no gesture.
    ("trampoline without a click", "setTimeout(function () { var w = window.open('about:blank');"
                                   " report('late', !!w); if (w) w.location.href = '%s/late'; }, 1500)" % ELSEWHERE),
    ("trampoline, then a new page", "window.open('about:blank'); location.reload()"),
]

PAGE = """<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Test CRM</title></head>
<body style="margin:0;height:100vh;background:#fff">
<a id="download" href="/attachment/report.csv" download>report</a>
<iframe src="%(ads)s/files/frame.html" style="position:fixed;right:0;bottom:0;width:160px;height:90px"></iframe>
<script>
%(report)s
%(steps)s
var blob = new Blob(['<script>navigator.sendBeacon(%(crm_report)s, JSON.stringify({ name: "blob-frame", value: true }))'
                     + '</scr' + 'ipt>'], { type: 'text/html' });
var frame = document.createElement('iframe');
frame.style.display = 'none';
document.body.appendChild(frame);
frame.src = URL.createObjectURL(blob);
</script></body></html>"""


def frame_html():
    tries = ",\n".join("[%s, function () { %s; }]" % (json.dumps(name), script) for name, script in FRAME_TRIES)
    return FRAME % {"tries": tries, "report": json.dumps(CRM + "/report"), "google": GOOGLE_HOST}


def page_html():
    return PAGE % {"ads": ADS, "steps": click_steps_js(script for _, script in STEPS), "report": REPORT_JS, "crm_report": json.dumps(json.dumps(CRM + "/report"))[1:-1]}


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, names in os.walk(folder) for f in names)


@unittest.skipIf(unavailable() or not EXE or not shutil.which("xclip"),
                 unavailable() or ("ZAVO_EXE is not set" if not EXE else "xclip is not installed"))
class ReachTest(unittest.TestCase):
    def setUp(self):
        self.session = CrmSession(page_html(), extra_hosts=["ads.example", "elsewhere.example"], files={
            "frame.html": ("text/html", frame_html().encode()),
            "frame-file.txt": ("text/plain", b"from the frame"),
            "report.csv": ("text/csv", b"day,total\n1,100\n"),
        })
        self.opened_file = os.path.join(self.session.desktop.tmp, "opened.txt")
        self.downloads = os.path.join(self.session.desktop.tmp, "Till downloads")

    def tearDown(self):
        self.session.close()

    def clipboard(self, text=None):
        d = self.session.desktop
        if text is None:
            return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=d.env, capture_output=True,
                                  text=True, timeout=10).stdout
        # xclip keeps serving the selection in the background until another client takes it.
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text, env=d.env, text=True, timeout=10,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def prepare(self, program):
        install_handler(program, self.opened_file)
        with open(os.path.join(program.config_home, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="%s"\n' % self.downloads)
        os.makedirs(self.downloads)
        with open(os.path.join(self.downloads, "report.csv"), "w") as f:
            f.write("kept")

    def click(self, wid):
        s = self.session
        before = len(s.reports_named("click"))
        s.click_centre(wid)
        return wait_for(lambda: s.reports_named("click")[before:], 30, what="the page to take the click")[0]

    def test_a_frame_reaches_nothing_and_the_crm_page_keeps_its_powers(self):
        s = self.session
        self.clipboard(SECRET)
        wid = s.start(prepare=self.prepare)
        first = wait_for(lambda: s.reports_named("crm-page"), 60, what="the CRM page")[0]
        wait_for(lambda: s.reports_named("frame-done"), 60, what="the frame's tries")
        home = s.desktop.tmp
        home_before = files_under(home)

        # Each outcome is a beacon of its own, and beacons reach the CRM in any order: "frame-done" may
        # come before the outcome sent just ahead of it.
        frame = {name: wait_for(lambda: s.reports_named("frame:" + name), 30, what="the frame's %r outcome" % name)[0]
                 for name, _ in FRAME_TRIES}
        with self.subTest(row="clipboard"):
            self.assertFalse(frame["clipboard read"]["ok"], frame["clipboard read"])
            self.assertNotIn(SECRET, json.dumps(frame["clipboard read"]))
            self.assertFalse(frame["clipboard write"]["ok"], frame["clipboard write"])
            self.assertEqual(self.clipboard(), SECRET)
        with self.subTest(row="google window"):
            self.assertEqual(frame["google window"], {"ok": True, "value": "null"})
            self.assertEqual(s.desktop.windows_named("Google"), [])
        with self.subTest(row="trampoline moved"):
            # The frame gets its about:blank window (the engine does not say who asked for it), but
            # moving it hands nothing out and closes it: its label is free for the CRM page.
            self.assertEqual(frame["trampoline moved"], {"ok": True, "value": "window"})
            wait_for(lambda: "a trampoline link that neither the page nor the user asked for" in s.log(), 30,
                     what="the frame's trampoline link to be refused")
        with self.subTest(row="main moved"):
            self.assertEqual(s.crm_requests("/?moved-by-frame"), [])
        with self.subTest(row="credentials"):
            wait_for(lambda: [r for r in s.crm.requests().splitlines() if "/auth-required" in r], 30,
                     what="the frame's request for credentials")
            wait_for(lambda: "credential request of %s in window `main` cancelled" % ADS in s.log(), 10,
                     what="the credential request to be cancelled: " + s.log()[-3000:])

        # Every row of the CRM page, one real click each.
        for index, (name, _) in enumerate(STEPS[:-1]):
            with self.subTest(step=name):
                if name == "trampoline":
                    # The unused one has been closed by now, and its label is free again.
                    wait_for(lambda: "window `external` was not used in time" in s.log(), 15,
                             what="the unused trampoline to be closed")
                report = self.click(wid)
                self.assertEqual((report["instance"], report["done"]), (first["instance"], index))
                if name == "copy button":
                    self.assertEqual(wait_for(lambda: s.reports_named("copied"), 30, what="the copy")[0], True)
                    self.assertEqual(self.clipboard(), "COPIED-BY-THE-CRM")
                if name == "download":
                    wait_for(lambda: os.path.exists(os.path.join(self.downloads, "report (1).csv")), 30,
                             what="the CRM's download")
                if name == "google sign-in":
                    popup = wait_for(lambda: s.desktop.windows_named("Google"), 30, what="the Google popup")
                    self.assertEqual(s.size(popup[0]), (520, 680))
                    self.assertNotIn("window `google` was given", s.log())
                if name == "google closed":
                    wait_for(lambda: not s.desktop.windows_named("Google"), 30, what="the popup to close")
                if name == "trampoline without a click":
                    wait_for(lambda: ELSEWHERE + "/late" in opened_links(self.opened_file), 30,
                             what="the CRM page's own trampoline link without a click")
                    # The page reports the window before it moves it, but the link may reach the
                    # handler before the report reaches the CRM.
                    late = wait_for(lambda: s.reports_named("late"), 30, what="the page's late window")
                    self.assertEqual(late, [True])
                if name == "redirect to tg":
                    wait_for(lambda: "tg://resolve?domain=redirected" in opened_links(self.opened_file), 30,
                             what="the redirect's link in the system handler")

        wait_for(lambda: ELSEWHERE + "/trampoline" in opened_links(self.opened_file), 30, what="the trampoline's link")

        with self.subTest(row="google window written by a frame"):
            width, height = s.size(wid)
            s.desktop.x(["xdotool", "windowactivate", "--sync", str(wid)])
            s.desktop.x(["xdotool", "mousemove", "--window", str(wid), str(width - 80), str(height - 45), "click", "1"])
            self.assertEqual(wait_for(lambda: s.reports_named("frame-click"), 30, what="the frame's click"), [True])
            wait_for(lambda: "window `google` was given a document it does not show and is closed" in s.log(), 30,
                     what="the written Google window to close")
            wait_for(lambda: not s.desktop.windows_named("Google"), 30, what="no Google window")
            self.assertEqual(s.log().count("window `google` was given a document it does not show"), 1)
        self.assertEqual(wait_for(lambda: s.reports_named("unused"), 30, what="the unused trampoline's report"), [True])
        self.assertEqual(s.reports_named("step-error"), [])

        with self.subTest(row="system handler"):
            # The two trampolines' links are handed out by processes of their own 1.5 s apart: either may
            # reach the handler first.
            self.assertEqual(sorted(opened_links(self.opened_file)),
                             sorted(["tg://resolve?domain=redirected", ELSEWHERE + "/trampoline", ELSEWHERE + "/late"]))
        with self.subTest(row="downloads"):
            self.assertEqual(files_under(self.downloads), ["report (1).csv", "report.csv"])
            with open(os.path.join(self.downloads, "report.csv")) as f:
                self.assertEqual(f.read(), "kept")
            with open(os.path.join(self.downloads, "report (1).csv"), "rb") as f:
                self.assertEqual(f.read(), b"day,total\n1,100\n")
            new = [p for p in files_under(home) if p not in home_before and "frame-file" in p]
            self.assertEqual(new, [])
            self.assertNotIn("frame-file", json.dumps(files_under(home)))
        with self.subTest(row="blob frame"):
            wait_for(lambda: s.reports_named("blob-frame"), 30, what="the CRM page's blob frame")
        with self.subTest(row="main stays"):
            self.assertEqual(len(s.reports_named("crm-page")), 1, "main left or reloaded the CRM page")
            self.assertEqual(s.desktop.windows_named("ZAVO CRM"), [wid])
            self.assertEqual(s.desktop.windows_named("Google"), [])

        # Last, as it replaces the CRM page: a trampoline whose opener's document is gone is closed.
        with self.subTest(row="trampoline of a replaced page"):
            closed = "window `external` is closed with the document that opened it"
            before = s.log().count(closed)
            self.click(wid)
            wait_for(lambda: len(s.reports_named("crm-page")) == 2, 30, what="the CRM page to load again")
            # The program hears of the new document from the web process while the document's first
            # report goes out through the network process: either may come first.
            wait_for(lambda: s.log().count(closed) > before, 30,
                     what="the trampoline to close with the page: %s"
                          % [line for line in s.log().splitlines() if "`external`" in line])
            self.assertEqual(s.log().count(closed), before + 1)


if __name__ == "__main__":
    unittest.main()
