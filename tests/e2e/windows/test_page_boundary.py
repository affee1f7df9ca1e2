"""The CRM page's boundary in the real program under Xvfb against the test CRM, on one program start:
downloads that run together under one name each keep their own file, a name too long for the file
system is saved shortened, frames of an opaque origin inside the CRM page (a sandboxed srcdoc, a
sandboxed CRM page) open nothing without a click although the engine sends the CRM page's Referer
for them, and the CRM page's own trampoline works again once they are gone; a page without colours
of its own is readable; run as root, the program warns that its web processes keep root's privileges.

Runs inside a network namespace with a test https CRM (needs root, as CI runs; skipped otherwise)."""

import hashlib
import json
import os
import unittest

from crm_env import PHASE_JS, REPORT_JS, unavailable
from crm_session import CRM, EXE, CrmSession
from frame_download import FRAME_DOWNLOAD_JS
from harness import wait_for
from link_handler import install_handler, opened_links

ELSEWHERE = "https://elsewhere.example"
SAME_NAME = 12
LONG_NAME = "\u0436" * 150 + ".csv"
# 255 bytes less the engine's ".wkdownload": 120 two-byte letters and the extension.
SHORTENED = "\u0436" * 120 + ".csv"

# What a frame of an opaque origin tries without a click: a window of another host and the trampoline
# moved there; then it says it is done.
OPAQUE_TRIES = """<script>
var tag = %(tag)s;
window.open(%(elsewhere)s + '/sbx-open-' + tag);
var w = window.open('about:blank');
if (w) w.location.href = %(elsewhere)s + '/sbx-tramp-' + tag;
navigator.sendBeacon(%(report)s, JSON.stringify({ name: 'opaque-done', value: tag }));
</script>"""


def opaque_tries(tag):
    return OPAQUE_TRIES % {"tag": json.dumps(tag), "elsewhere": json.dumps(ELSEWHERE),
                           "report": json.dumps(CRM + "/report")}


PAGE = """<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Test CRM</title></head>
<body><h1>502 Bad Gateway</h1><p>A page that sets no colours of its own.</p>
<script>
%(report)s
%(phase)s
// Each download from a frame of its own (of the page's origin), as links in one document replace
// each other's navigation: they all start at once.
%(download)s
(async function () {
  for (var i = 0; i < %(same)d; i++) download('body-' + i, 'report.csv');
  download('long', %(long)s);
  var frames = [];
  [['srcdoc', %(srcdoc)s], ['src', null]].forEach(function (f) {
    var frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts allow-popups');
    frame.style.display = 'none';
    if (f[1]) frame.srcdoc = f[1]; else frame.src = '/files/note.html';
    document.body.appendChild(frame);
    frames.push(frame);
  });
  await phase('frames-gone');
  frames.forEach(function (f) { f.remove(); });
  // The CRM page's own trampoline without a click, as its script does once a request came back.
  setTimeout(function () { var w = window.open('about:blank'); if (w) w.location.href = %(late)s; }, 1000);
})();
</script></body></html>"""


def page_html():
    return PAGE % {"report": REPORT_JS, "download": FRAME_DOWNLOAD_JS, "phase": PHASE_JS, "same": SAME_NAME, "long": json.dumps(LONG_NAME),
                   # (No "</script>" inside the page's own script.)
                   "srcdoc": json.dumps(opaque_tries("srcdoc")).replace("</", "<\\/"),
                   "late": json.dumps(ELSEWHERE + "/late")}


def digest(path):
    with open(path, "rb") as f:
        return f.read()


@unittest.skipIf(unavailable() or not EXE, unavailable() or "ZAVO_EXE is not set")
class PageBoundaryTest(unittest.TestCase):
    def setUp(self):
        self.s = CrmSession(page_html(), extra_hosts=["elsewhere.example"], files={
            "note.html": ("text/html", opaque_tries("src").encode()),
            "go": ("text/plain", b""),
        })
        self.opened_file = os.path.join(self.s.desktop.tmp, "opened.txt")
        self.downloads = os.path.join(self.s.desktop.tmp, "Till downloads")

    def tearDown(self):
        self.s.close()

    def prepare(self, program):
        install_handler(program, self.opened_file)
        with open(os.path.join(program.config_home, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="%s"\n' % self.downloads)

    def saved(self):
        return [line.split("download saved: ", 1)[1] for line in self.s.log().splitlines() if "download saved: " in line]

    def test_a_downloads_frames_colours_and_root(self):
        s = self.s
        wid = s.start(prepare=self.prepare)
        wait_for(lambda: "frames-gone" in s.reports_named("waiting"), 60, what="the CRM page")

        with self.subTest(row="downloads of one name"):
            wait_for(lambda: len(self.saved()) >= SAME_NAME + 1 or "download failed" in s.log(), 60,
                     what="every download to end: %s" % [l for l in s.log().splitlines() if "download" in l])
            files = sorted(os.listdir(self.downloads))
            same = [f for f in files if f.startswith("report")]
            bodies = sorted(digest(os.path.join(self.downloads, f)) for f in same)
            self.assertEqual(bodies, sorted(("body-%d" % i).encode() for i in range(SAME_NAME)),
                             {f: digest(os.path.join(self.downloads, f)) for f in same})
            self.assertEqual(len(set(self.saved())), len(self.saved()), "a name logged saved twice")
            self.assertEqual(sorted(os.path.basename(p) for p in self.saved()), files)
            self.assertNotIn("download failed", s.log())
        with self.subTest(row="a name too long for the file system"):
            path = os.path.join(self.downloads, SHORTENED)
            self.assertTrue(os.path.exists(path), sorted(os.listdir(self.downloads)))
            self.assertEqual(digest(path), b"long")

        with self.subTest(row="frames of an opaque origin"):
            wait_for(lambda: sorted(s.reports_named("opaque-done")) == ["src", "srcdoc"], 30, what="the frames' tries")
            wait_for(lambda: "a trampoline link that neither the page nor the user asked for" in s.log(), 30,
                     what="the frames' trampoline links to be refused")
            self.assertIn("a new window that neither the page nor the user asked for", s.log())
            self.assertEqual([u for u in opened_links(self.opened_file) if "/sbx-" in u], [])
        with self.subTest(row="the CRM page's own trampoline once the frames are gone"):
            s.crm.go("frames-gone")
            wait_for(lambda: ELSEWHERE + "/late" in opened_links(self.opened_file), 30,
                     what="the CRM page's own trampoline link")
            self.assertEqual([u for u in opened_links(self.opened_file) if "/sbx-" in u], [])

        with self.subTest(row="a page without colours of its own"):
            # Black text on white, not on the window's #212121.
            width, height = s.size(wid)
            wait_for(lambda: s.pixels_of(wid, "#ffffff") > width * height // 2, 60, interval=1,
                     what="a white page (now %d white pixels)" % s.pixels_of(wid, "#ffffff"))
        if os.geteuid() == 0:
            with self.subTest(row="run as root"):
                self.assertEqual(len(s.warn_records("the program runs as root: its web processes keep root's "
                                                    "privileges")), 1)


if __name__ == "__main__":
    unittest.main()
