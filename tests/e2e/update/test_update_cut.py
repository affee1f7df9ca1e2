"""An update's trial cut short, with the real program: the computer switched off (the program and its
watcher killed together) while a release that hangs after its own start is on trial, then one start by
the user; a quit (SIGTERM) during the trial of a release that works; a release whose program reports
another version than its manifest's."""

import json
import os
import signal
import time
import unittest

import test_update_trial as trial
from harness import wait_for
from test_update_trial import EXE, START_RECORD, TRIAL_PACKAGE, UPDATE, labelled, processes_of


def trial_record(folder):
    try:
        with open(os.path.join(folder, ".zavo-crm.trial.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def gone(pid):
    try:
        os.kill(pid, 0)
        return False
    except ProcessLookupError:
        return True


class UpdateCutTest(trial.UpdateTrialBase):
    def test_power_cut_during_the_trial(self):
        folder, path = self.install_copy("cut")
        with open(path, "rb") as f:
            original = f.read()
        with open(TRIAL_PACKAGE, "rb") as f:
            self.publish(f.read())
        program = self.start(path, "hang-after-start")
        self.check_and_install(program)
        # On trial after its own start, the till is switched off: the program and its watcher end at once.
        record = wait_for(lambda: (lambda r: r if r and r.get("started") and r.get("watcher") else None)(
            trial_record(folder)), 60, what="the release on trial after its start")
        for pid in (record["watcher"], record["pid"]):
            os.kill(pid, signal.SIGKILL)
        wait_for(lambda: gone(record["watcher"]) and not processes_of(path), 30, what="the end of both")

        # One start by the user (of the release that hangs): the old program comes back at once and is
        # the program on disk.
        again = self.crm.program(self.desktop, path, settings={"locale": "en"})
        again.env["ZAVO_TEST_TRIAL"] = "hang-after-start"
        started = time.time()
        again.start()
        self.addCleanup(again.stop)
        wait_for(lambda: START_RECORD in again.log_file(), 60, what="the old program's start record")
        print("power cut during the trial: the user's start -> the old program's start record %.2f s" % (
            time.time() - started))
        self.assertIn("update %s failed its trial: it was cut off after its start" % UPDATE, again.output())
        with open(path, "rb") as f:
            self.assertTrue(f.read() == original, "the old program's bytes are back")
        self.assertEqual(sorted(os.listdir(folder)), [".zavo-crm.rolled-back.json", "zavo-crm"])
        self.assertEqual(len(wait_for(lambda: processes_of(path), 10, what="the old program's process")), 1)

    def test_quit_during_the_trial(self):
        folder, path = self.install_copy("quit")
        with open(EXE, "rb") as f:
            self.publish(labelled(f.read(), UPDATE))
        program = self.start(path)
        self.check_and_install(program)
        new_start = "ZAVO CRM %s started" % UPDATE
        wait_for(lambda: new_start in program.log_file(), 60, interval=0.02, what="the new program's start record")
        # Held before its first page, so that the quit surely comes during the trial.
        os.kill(program.proc.pid, signal.SIGSTOP)
        record = trial_record(folder)
        self.assertIsNotNone(record, "the release confirmed before the quit could be sent; nothing was tried")
        os.kill(program.proc.pid, signal.SIGTERM)
        os.kill(program.proc.pid, signal.SIGCONT)
        self.assertEqual(program.proc.wait(timeout=60), 0)
        wait_for(lambda: gone(record["watcher"]), 30, what="the watcher to stand down")
        # The old program is not started against the quit, and the release is not marked failed.
        self.assertEqual(processes_of(path), [])
        self.assertNotIn("failed its trial", program.log_file())
        self.assertEqual(sorted(os.listdir(folder)), [".zavo-crm.replaced", ".zavo-crm.trial.json", "zavo-crm"])
        self.assertTrue(trial_record(folder)["quit"])

        # The next start carries the trial on, and the release confirms.
        again = self.crm.program(self.desktop, path, settings={"locale": "en"})
        again.start()
        self.addCleanup(again.stop)
        wait_for(lambda: "update %s works" % UPDATE in again.log_file(), 90, what="the confirmation")
        self.assertEqual(sorted(os.listdir(folder)), ["zavo-crm"])

    def test_mislabelled_release_installed_once(self):
        folder, path = self.install_copy("label")
        with open(EXE, "rb") as f:
            self.publish(f.read())  # reports the running version, not the manifest's
        program = self.start(path)
        self.check_and_install(program)
        wait_for(lambda: "update %s reports version" % UPDATE in program.log_file(), 90,
                 what="the warning of another version")
        wait_for(lambda: sorted(os.listdir(folder)) == [".zavo-crm.mislabelled.json", "zavo-crm"], 30,
                 what="the record of the version that is not installed again")
        passed_over = "update %s is not offered: its program reports another version" % UPDATE
        self.press_check(program, lambda: passed_over in program.log_file(), "the check that passes the version over")
        self.assertEqual(program.log_file().count("installing update " + UPDATE), 1)


if __name__ == "__main__":
    unittest.main()
