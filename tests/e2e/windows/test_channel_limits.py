"""The command channel's limits in the real program under Xvfb against the test CRM: argument text
over the size limit is refused in the page with a clear error and the page keeps working; the page
channel module's folder holds only this build's module, and a data folder that takes no module still
gives a working channel; an `invoke` kept past its document's end (in a window it opened) does not
call as that document once the main window shows another origin.

One program start serves the tests. Runs inside a network namespace with a test https CRM (needs root,
as CI runs; skipped otherwise)."""

import hashlib
import os
import time
import unittest

from crm_env import REPORT_JS, unavailable
from crm_session import CRM, EXE, CrmSession
from harness import build_config, wait_for
from link_handler import install_handler, opened_links

MODULE = os.path.join(os.path.dirname(EXE), "page-channel", "libzavo-page-channel.so") if EXE else ""
LIMIT = 24 * 1024 * 1024

# The CRM page: calls with too large, large and small arguments, one after the other; then hands its
# `invoke` to a hidden about:blank window, which keeps calling with it every 150 ms, and leaves for the
# offline page when the test says.
PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Test CRM</title></head><body><script>
%(report)s
var ipc = window.__ZAVO_IPC__;
function outcome(promise) {
  return promise.then(function (v) { return { ok: true, value: v }; },
                      function (e) { return { ok: false, value: String(e) }; });
}
(async function () {
  var calls = {};
  calls.huge = await outcome(ipc.invoke('get_app_version', { text: 'x'.repeat(30000000) }));
  calls.large = await outcome(ipc.invoke('get_app_version', { text: 'x'.repeat(1000000) }));
  calls.small = await outcome(ipc.invoke('get_app_version'));
  await report('calls', calls);
  var kept = window.open('about:blank');
  kept.invokeKept = ipc.invoke;
  // Each call asks to open the CRM's app-login link with its own number.
  kept.eval("var n = 0; setInterval(function () {" +
    "  n++; invokeKept('open_external', { url: '%(crm)s/auth/app-login?id=' + ('kept' + n).padEnd(22, '_') });" +
    "}, 150);");
  // The test says when to leave for the offline page: the CRM stops answering its reachability probe.
  while ((await fetch('/auth')).status !== 404) await new Promise(function (r) { setTimeout(r, 100); });
  ipc.invoke('open_offline');
})();
</script></body></html>"""


def module_hash():
    with open(MODULE, "rb") as f:
        return hashlib.blake2b(f.read(), digest_size=16).hexdigest()


@unittest.skipIf(unavailable() or not EXE, unavailable() or "ZAVO_EXE is not set")
class ChannelLimitsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = CrmSession(PAGE % {"report": REPORT_JS, "crm": CRM})
        cls.runtime = None

        def prepare(program):
            # The data folder takes no module: a file stands where its folder would be made.
            webview = os.path.join(program.data_dir, "webview")
            os.makedirs(webview, exist_ok=True)
            open(os.path.join(webview, "page-channel"), "w").close()
            # The runtime folder, where the module goes instead, already holds a stray module in this
            # build's folder and an earlier build's folder.
            cls.runtime = os.path.join(program.data_home, "runtime")
            cls.folder = os.path.join(cls.runtime, build_config("ZAVO_APP_IDENTIFIER"), "page-channel")
            for name in (os.path.join(module_hash(), "stray.so"), os.path.join("0" * 32, "libzavo-page-channel.so")):
                path = os.path.join(cls.folder, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(b"\x7fELF not this build's")
            os.chmod(cls.runtime, 0o700)
            program.env["XDG_RUNTIME_DIR"] = cls.runtime
            cls.opened = os.path.join(program.data_home, "opened.txt")
            install_handler(program, cls.opened)

        cls.s.start_and_wait_for("calls", prepare=prepare)

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def test_arguments_over_the_limit_are_refused_in_the_page(self):
        calls = self.s.reports_named("calls")[0]
        self.assertEqual(calls["huge"], {"ok": False, "value": "the arguments of `get_app_version` are too large: "
                                         "30000011 bytes, at most %d" % LIMIT})
        self.assertEqual(calls["large"], {"ok": True, "value": "1.0.112"})
        self.assertEqual(calls["small"], {"ok": True, "value": "1.0.112"})

    def test_the_module_folder_holds_this_builds_module_only(self):
        # The channel works (the calls above were answered) from the runtime folder.
        self.assertEqual(os.listdir(self.folder), [module_hash()])
        self.assertEqual(os.listdir(os.path.join(self.folder, module_hash())), ["libzavo-page-channel.so"])

    def test_a_kept_invoke_does_not_call_as_its_gone_document(self):
        s = self.s
        wait_for(lambda: len(opened_links(self.opened)) >= 2, 30, what="links opened through the kept invoke")
        s.crm.set_auth("404")
        # The offline page has asked for the CRM: main shows it, and the CRM page is gone.
        wait_for(lambda: "CRM answered 404" in s.log(), 30, what="the offline page's probe")
        opened = len(opened_links(self.opened))
        time.sleep(1.5)  # ten more calls of the kept invoke
        self.assertEqual(len(opened_links(self.opened)), opened)


if __name__ == "__main__":
    unittest.main()
