"""Updates of the real program on trial: the program finds a signed update on the test CRM's API origin
(its settings view's check and install buttons, by keyboard), installs it and restarts into it by exec.
A new program that exits, is killed by a signal after its start or hangs gives way to the old one by
itself: its bytes are back, it starts again (its start record), and its next check does not offer the
failed version. A new program that works confirms at its first page and the replaced one goes; after
that restart the program holds the descriptors of a first start and no children of the old image."""

import base64
import collections
import json
import os
import re
import shutil
import signal
import subprocess
import time
import unittest

from crm_env import CrmEnvironment, unavailable
from harness import Desktop, build_config, wait_for

EXE = os.environ["ZAVO_EXE"]
KEY = os.environ.get("ZAVO_TEST_UPDATE_KEY", "")
ENDPOINT = os.environ.get("ZAVO_UPDATE_ENDPOINT", "")
TRIAL_PACKAGE = os.environ.get("ZAVO_TRIAL_PACKAGE", "")
VERSION = build_config("ZAVO_VERSION")
UPDATE = "1.0.%d" % (int(VERSION.rsplit(".", 1)[1]) + 1)
START_RECORD = "ZAVO CRM %s started" % VERSION
FILES = {"latest.json": ("application/json", b"{}"), "package": ("application/octet-stream", b"")}
PAGE = "<!doctype html><title>CRM</title><body>CRM</body>"
# The install dialog's question in the three languages: the dialog is open when the page shows one.
CONFIRM = ["The app will restart.", "Приложение перезапустится.", "Հավելվածը կվերագործարկվի։"]
# A busy button's label, in the three languages.
BUSY = ["Please wait…", "Подождите…", "Սպասեք…"]
RECORD_TIME = re.compile(r"^\[(\d{4}-\d\d-\d\d)\]\[(\d\d):(\d\d):(\d\d\.\d+)\]")


def why_skipped():
    if not KEY or not ENDPOINT.startswith(build_config("ZAVO_API_ORIGIN") + "/files/"):
        return "the program is not built with the test update key and endpoint (scripts/test builds it so)"
    return unavailable()


def record_seconds(line):
    m = RECORD_TIME.match(line)
    return int(m.group(2)) * 3600 + int(m.group(3)) * 60 + float(m.group(4)) if m else None


def first_record(log, text, after=0):
    for line in log.splitlines()[after:]:
        if text in line:
            return line
    return None


def stat_fields(path):
    """The fields of a /proc `stat` file after the command name (the state first, then the parent's
    id), which may itself hold spaces and parentheses."""
    with open(path) as f:
        return f.read().rsplit(")", 1)[1].split()


def processes_of(path, forks=False):
    """The live processes whose program file is `path`. A child that one of them has forked and that has
    not yet made its exec (the program starts its helpers and web processes that way, many times at its
    start) runs the same file for that moment, and is part of its parent, not another program: it is
    listed only with `forks`."""
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == path:
                    found[int(entry)] = int(stat_fields("/proc/%s/stat" % entry)[1])
            except (OSError, ValueError, IndexError):
                pass
    return sorted(pid for pid, parent in found.items() if forks or parent not in found)


def labelled(program, version):
    """The program's bytes with its built-in version replaced by `version` (of the same length): a
    release that reports the version its manifest names. The compiler keeps the short version text
    once as text and builds it elsewhere by instructions that store its pieces ("1.0." and ".112"):
    both are replaced."""
    old, new = VERSION.encode(), version.encode()
    assert len(old) == len(new) and program.count(old + b"\0") == 1
    out = bytearray(program.replace(old + b"\0", new + b"\0"))
    at = out.find(old[:4])
    while at >= 0:
        piece = out.find(old[-4:], at, at + 24)
        if piece >= 0:
            out[piece:piece + 4] = new[-4:]
        at = out.find(old[:4], at + 1)
    return bytes(out)


def children(pid):
    out = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[1]) == pid:
                    out.append((int(entry), fields[0]))
            except (OSError, IndexError, ValueError):
                pass
    return out


def descriptors(pid):
    """What the process's descriptors refer to, kinds without their numbers (socket, pipe, ...)."""
    kinds = collections.Counter()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        kinds[re.sub(r"\[\d+\]$", "", target)] += 1
    return kinds


class UpdateTrialBase(unittest.TestCase):
    """The release server, the installed copies and the settings window's keys, for the update suites."""

    @classmethod
    def setUpClass(cls):
        reason = why_skipped()
        if reason:
            raise unittest.SkipTest(reason)

    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.crm = CrmEnvironment(PAGE, files=FILES).__enter__()
        self.addCleanup(self.crm.__exit__, None, None, None)

    # --- the release server and the program ------------------------------------------------------

    def publish(self, package):
        files = os.path.join(self.crm.work, "files")
        with open(os.path.join(files, "package"), "wb") as f:
            f.write(package)
        subprocess.run(["minisign", "-S", "-s", KEY, "-m", os.path.join(files, "package"), "-x",
                        os.path.join(self.crm.work, "package.sig"), "-t", "version:" + UPDATE],
                       check=True, capture_output=True)
        with open(os.path.join(self.crm.work, "package.sig"), "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        manifest = {"version": UPDATE, "notes": "", "pub_date": "2026-01-15T10:00:00Z",
                    "platforms": {"linux-" + os.uname().machine: {"url": build_config("ZAVO_API_ORIGIN") + "/files/package",
                                                   "signature": signature}}}
        with open(os.path.join(files, "latest.json.part"), "w") as f:
            json.dump(manifest, f)
        os.rename(os.path.join(files, "latest.json.part"), os.path.join(files, "latest.json"))

    def install_copy(self, name):
        """A copy of the program in an install folder of its own, as an installed program is."""
        folder = os.path.join(self.crm.work, "install-" + name)
        os.makedirs(folder)
        path = os.path.join(folder, "zavo-crm")
        shutil.copy(EXE, path)
        return folder, path

    def start(self, path, trial=None):
        program = self.crm.program(self.desktop, path, settings={"locale": "en"})
        # The automatic task's first check (a minute after the start) would find the published update
        # by itself and race the check that these tests press: on a loaded machine the settings window
        # can take longer than that minute to be drawn and focused. It is put off by an hour.
        program.env["ZAVO_TEST_FIRST_UPDATE_CHECK"] = "3600"
        if trial:
            program.env["ZAVO_TEST_TRIAL"] = trial
        loads = self.page_loads()
        program.start()
        self.addCleanup(program.stop)
        self.addCleanup(self.end_all, path)
        wait_for(lambda: START_RECORD in program.log_file(), 60, what="the start record")
        wait_for(lambda: self.page_loads() > loads, 60, what="the CRM page")
        return program

    def page_loads(self):
        return len([line for line in self.crm.requests().splitlines() if '"GET / HTTP' in line])

    def end_all(self, path):
        for pid in processes_of(path, forks=True):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    def settings_key_press(self, keys):
        """Opens the settings window of the running program and types `keys` into its page."""
        main = wait_for(lambda: self.desktop.windows_named("ZAVO CRM"), 60, what="the main window")[0]
        def open_settings():
            # The main window takes the shortcut once its page is in place: asked again until then.
            others = [w for w in self.desktop.windows_named("ZAVO CRM") if w != main]
            if not others:
                self.desktop.x(["xdotool", "windowactivate", "--sync", str(main)])
                self.desktop.x(["xdotool", "key", "--clearmodifiers", "ctrl+comma"])
            return others
        settings = wait_for(open_settings, 30, interval=1, what="the settings window")[0]
        self.wait_drawn_and_focused(settings)
        for key in keys:
            self.desktop.x(["xdotool", "key", "--clearmodifiers", key])
            time.sleep(0.2)
        return settings

    def wait_drawn_and_focused(self, window):
        """Waits until `window` has the keyboard and shows its view drawn and standing still (a window
        just made, after a restart on a busy machine, is still in its background colour and drops keys)."""
        shot = os.path.join(self.crm.work, "settings-%d.png" % window)
        previous = [None]

        def ready():
            self.desktop.x(["xdotool", "windowactivate", "--sync", str(window)])
            if self.desktop.x(["xdotool", "getactivewindow"]).strip() != str(window):
                return False
            self.desktop.screenshot(shot, window)
            with open(shot, "rb") as f:
                now = f.read()
            still, previous[0] = now == previous[0], now
            colours = self.desktop.x(["identify", "-format", "%k", shot]).strip()
            return still and colours.isdigit() and int(colours) > 16

        wait_for(ready, 90, interval=0.5, what="the settings view drawn and focused")

    def check_and_install(self, program):
        # The check button is the third control from the end of the page (before the two links).
        requests = len(self.crm.requests().splitlines())
        settings = self.press_check(
            program, lambda: "GET /files/latest.json" in "".join(self.crm.requests().splitlines()[requests:]),
            "the check")
        # The install button, which follows the check button, is shown once the page has the check's
        # answer; its dialog's confirm button follows cancel. Each key waits for what it acts on: the
        # page shows the found version as the check's status arrives, which comes before the check's
        # own answer, and until that answer the check button is busy (disabled, its focus given up) and
        # a Tab does not start from it.
        self.wait_page_text(settings, [UPDATE], unless=BUSY)
        self.press(["Tab", "space"])
        self.wait_page_text(settings, CONFIRM)
        self.press(["Tab", "space"])
        try:
            wait_for(lambda: "installing update " + UPDATE in program.log_file(), 60, what="the install")
        except AssertionError:
            self.explain_keys(program, settings)
            raise

    def press(self, keys):
        for key in keys:
            self.desktop.x(["xdotool", "key", "--clearmodifiers", key])

    def wait_page_text(self, window, texts, timeout=60, what=None, unless=()):
        """Waits until the page of `window` shows one of `texts` and none of `unless`, read as a user
        copies it (the focus stays where it is), and returns the page's text as read then."""
        shown = [""]

        def has_text():
            shown[0] = self.page_text(window)
            return any(text in shown[0] for text in texts) and not any(text in shown[0] for text in unless)

        try:
            wait_for(has_text, timeout, interval=1, what=what or repr(texts))
        except AssertionError:
            raise AssertionError("the page does not show %s; it reads:\n%s" % (what or repr(texts), shown[0]))
        return shown[0]

    def page_text(self, window):
        """The page's text as a user copies it from the window: the clipboard is emptied first, so the
        text read is this copy's (empty when the copy has not come within the wait)."""
        self.desktop.x(["xdotool", "windowactivate", "--sync", str(window)])
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input="", env=self.desktop.env, text=True,
                       timeout=10)
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c"])

        def copied():
            return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.desktop.env,
                                  capture_output=True, text=True, timeout=10).stdout

        try:
            return wait_for(copied, 10, interval=0.2, what="the page's text on the clipboard")
        except AssertionError:
            return ""

    def check_again(self, program):
        passed_over = "update %s is not offered: it failed its trial here" % UPDATE
        self.press_check(program, lambda: passed_over in program.log_file(), "the check that passes the failed version over")

    def press_check(self, program, started, what, tries=3):
        """Presses the check button of a settings window opened for it and waits until `started`. On a
        busy machine the keys into a window just drawn do not always end on that button (loaded runs
        found the focus one control short, on the channel link, and no check); a window whose check
        has not started in 30 s is closed and the keys are pressed into a new one (or, should it stay,
        into the same one again). Returns the window."""
        for attempt in range(1, tries + 1):
            settings = self.settings_key_press(["shift+Tab"] * 3 + ["space"])
            try:
                wait_for(started, 30, what=what)
                return settings
            except AssertionError:
                if attempt == tries:
                    self.explain_keys(program, settings)
                    raise
            print("%s did not start after the keys (try %d); the settings window is opened again" % (what, attempt))
            self.desktop.x(["wmctrl", "-i", "-c", hex(settings)])
            try:
                wait_for(lambda: settings not in self.desktop.windows_named("ZAVO CRM"), 30,
                         what="the settings window to close")
            except AssertionError:
                print("the settings window %d did not close; the keys go into it again" % settings)

    def explain_keys(self, program, settings):
        """What the program and the screen show when keys pressed into the settings window did not
        start the check or the install, for the failure's report."""
        # Whether the program checked at all, and what its update lines say.
        print("\n".join(line for line in program.log_file().splitlines() if "update" in line or "window" in line))
        active = self.desktop.x(["xdotool", "getactivewindow"]).strip()
        for window in self.desktop.windows_named("ZAVO CRM"):
            pid = self.desktop.x(["xdotool", "getwindowpid", str(window)]).strip()
            print("window %d (pid %s)%s%s" % (window, pid, " active" if str(window) == active else "",
                                               " <- the keys' window" if window == settings else ""))
        folder = os.environ.get("ZAVO_ARTIFACTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            print("the screen: %s" % self.desktop.screenshot(os.path.join(folder, "update-keys-%d.png" % os.getpid())))
        print("the keys' window reads:\n%s" % self.page_text(settings))


# What the engine's memory monitor holds open once it runs: it opens them about 5 s after the engine
# is made and keeps them, closing them only for a moment at each read. A start's set is read once it
# holds them, or a fast start's set lacks what every later read has.
ENGINE_MONITOR = ("/proc/meminfo", "/proc/zoneinfo")


def settled_descriptors(pid, timeout=60):
    """The process's descriptors once two reads a second apart agree and the engine's memory monitor
    runs (after its start settled)."""
    last = [None]

    def settled():
        now = descriptors(pid)
        same, last[0] = now == last[0], now
        return same and all(now[name] for name in ENGINE_MONITOR) and now

    return wait_for(settled, timeout, interval=1.0, what="the descriptors to settle")


class UpdateTrialTest(UpdateTrialBase):
    def test_failed_trials(self):
        with open("/bin/false", "rb") as f:
            exits = f.read()
        with open(TRIAL_PACKAGE, "rb") as f:
            small = f.read()
        # The system's loader cannot find a library of this one: it ends before its main.
        loader_fails = exits.replace(b"libc.so.6\0", b"libq.so.6\0")
        rows = [("exits 1", exits, None, "it ended before it confirmed its start"),
                ("loader fails before main", loader_fails, None, "it ended before it confirmed its start (exit code 127)"),
                ("SIGSEGV after its start", small, "segv", "it ended before it confirmed its start"),
                ("hangs without a window", small, "hang", "it did not start within 10 s")]
        for name, package, trial, reason in rows:
            with self.subTest(row=name):
                folder, path = self.install_copy(name.split()[0] + name.split()[1])
                try:
                    self.failed_trial(name, folder, path, package, trial, reason)
                finally:
                    self.end_all(path)

    def failed_trial(self, name, folder, path, package, trial, reason):
        with open(path, "rb") as f:
            original = f.read()
        program = self.start(path, trial)
        self.publish(package)
        self.check_and_install(program)
        failed = "update %s failed its trial: %s" % (UPDATE, reason)
        wait_for(lambda: failed in program.log_file(), 60, what="the failed trial")
        # The old program runs again: a second start record after the failure.
        lines = program.log_file().splitlines()
        at = next(i for i, line in enumerate(lines) if failed in line)
        wait_for(lambda: first_record(program.log_file(), START_RECORD, at), 60, what="the old program's start record")
        log = program.log_file()
        installing = first_record(log, "installing update " + UPDATE)
        failure = first_record(log, failed)
        restarted = first_record(log, START_RECORD, at)
        print("%s: %s | install -> old program's start record %.2f s, failure seen -> start record %.2f s" % (
            name, failure.split("] ", 1)[-1], record_seconds(restarted) - record_seconds(installing),
            record_seconds(restarted) - record_seconds(failure)))
        with open(path, "rb") as f:
            self.assertTrue(f.read() == original, "the old program's bytes are back")
        self.assertEqual(sorted(os.listdir(folder)), [".zavo-crm.rolled-back.json", "zavo-crm"])
        running = wait_for(lambda: processes_of(path), 10, what="the old program's process")
        self.assertEqual(len(running), 1)
        # Its check finds the same version again and passes it over.
        self.check_again(program)
        self.assertEqual(program.log_file().count("installing update " + UPDATE), 1)

    def test_good_update(self):
        folder, path = self.install_copy("good")
        with open(EXE, "rb") as f:
            self.publish(labelled(f.read(), UPDATE))
        program = self.start(path)
        wait_for(lambda: self.page_loads() >= 1, 60, what="the CRM page")
        first = settled_descriptors(program.proc.pid)
        self.check_and_install(program)
        wait_for(lambda: "update %s works; the program it replaced is removed" % UPDATE in program.log_file(), 60,
                 what="the confirmation")
        self.assertEqual(sorted(os.listdir(folder)), ["zavo-crm"])
        # The same process (the exec keeps it) runs the new program.
        self.assertEqual(processes_of(path), [program.proc.pid])
        wait_for(lambda: self.page_loads() >= 2, 60, what="the CRM page after the restart")
        # The engine opens some descriptors for a moment (shared memory, a poll set, a watch on a
        # short-lived helper), also while the first start's set is read: a descriptor kept over the exec
        # stays, so the restarted program must come to hold nothing beyond a first start's set.
        try:
            wait_for(lambda: not descriptors(program.proc.pid) - first, 60, interval=0.5,
                     what="no descriptor beyond a first start's")
        except AssertionError:
            self.assertEqual(descriptors(program.proc.pid) - first, collections.Counter(),
                             "descriptors after the update restart beyond a first start's (first: %s)" % first)
        self.assertEqual([c for c in children(program.proc.pid) if c[1] == "Z"], [], "zombie children")


if __name__ == "__main__":
    unittest.main()
