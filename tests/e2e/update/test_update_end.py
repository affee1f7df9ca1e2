"""How a release on trial ended, as the way back records it: the program is started by a launcher that
collects it the moment it ends (as a desktop session does), and the reason of a failed trial still names
the exit code or the signal. A release that is quit during its trial (SIGTERM, also while it is stopped)
is no failure, and a release that works is let go by its watcher: nobody traces it, and a debugger can
attach to it."""

import os
import signal
import subprocess
import threading
import unittest

import test_update_trial as trial
from harness import wait_for
from test_update_trial import EXE, START_RECORD, TRIAL_PACKAGE, UPDATE, first_record, labelled, processes_of, record_seconds, stat_fields
from test_update_cut import gone, trial_record


def status_field(pid, name):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return None


def all_stopped(pid):
    """Whether every thread of process `pid` is stopped (by a stop signal, or in a stop its tracer holds).
    A stop signal stops the threads one by one; the last may take a while on a busy machine."""
    try:
        states = [stat_fields("/proc/%d/task/%s/stat" % (pid, tid))[0] for tid in os.listdir("/proc/%d/task" % pid)]
        return bool(states) and all(state in ("t", "T") for state in states)
    except (OSError, IndexError):
        return False


def runs_release(pid, path, old_inode):
    """Whether process `pid` has made its exec into the package that replaced the file `old_inode` at
    `path`."""
    try:
        now = os.stat(path).st_ino
        return now != old_inode and os.stat("/proc/%d/exe" % pid).st_ino == now
    except OSError:
        return False


class UpdateEndTest(trial.UpdateTrialBase):
    def start_collected(self, path, mode):
        """The program, whose launcher collects it as soon as it ends."""
        program = self.start(path, mode)
        threading.Thread(target=program.proc.wait, daemon=True).start()
        return program

    def test_failed_ends(self):
        with open("/bin/false", "rb") as f:
            loader_fails = f.read().replace(b"libc.so.6\0", b"libq.so.6\0")
        with open(TRIAL_PACKAGE, "rb") as f:
            small = f.read()

        def terminate(program, path, old_inode):
            wait_for(lambda: runs_release(program.proc.pid, path, old_inode), 30, interval=0.01, what="the exec into the release")
            os.kill(program.proc.pid, signal.SIGTERM)

        def second_start(program, path, old_inode):
            wait_for(lambda: runs_release(program.proc.pid, path, old_inode), 30, interval=0.01, what="the exec into the release")
            second = subprocess.Popen([path], env=program.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(lambda: second.poll() is None and second.kill())
            threading.Thread(target=second.wait, daemon=True).start()
            return second

        ended = "update %s failed its trial: it ended before it confirmed its start" % UPDATE
        rows = [("exit 3", small, "exit-3", None, ended + " (exit code 3)"),
                ("SIGSEGV", small, "segv", None, ended + " (signal 11, SIGSEGV)"),
                ("SIGABRT", small, "abort", None, ended + " (signal 6, SIGABRT)"),
                ("loader 127", loader_fails, None, None, ended + " (exit code 127)"),
                ("SIGTERM before its start", small, "hang", terminate, ended + " (signal 15, SIGTERM)"),
                # A second start of a release that hangs in the loader ends with the rollback.
                ("second start", small, "hang", second_start, "update %s failed its trial: it did not start within 10 s" % UPDATE)]
        for name, package, mode, act, failed in rows:
            with self.subTest(row=name):
                folder, path = self.install_copy(name.split()[0].lower() + str(len(name)))
                try:
                    program = self.start_collected(path, mode)
                    self.publish(package)
                    old_inode = os.stat(path).st_ino
                    self.check_and_install(program)
                    other = act(program, path, old_inode) if act else None
                    wait_for(lambda: "failed its trial" in program.log_file(), 60, what="the failed trial")
                    at = next(i for i, line in enumerate(program.log_file().splitlines()) if "failed its trial" in line)
                    wait_for(lambda: first_record(program.log_file(), START_RECORD, at), 60, what="the old program's start")
                    log = program.log_file()
                    print("%s: %s | install -> old program's start %.2f s" % (
                        name, first_record(log, "failed its trial").split("] ", 1)[-1],
                        record_seconds(first_record(log, START_RECORD, at)) - record_seconds(
                            first_record(log, "installing update " + UPDATE))))
                    self.assertIn(failed, log)
                    running = wait_for(lambda: processes_of(path), 10, what="the old program's process")
                    self.assertEqual(len(running), 1)
                    if other:
                        wait_for(lambda: other.poll() is not None, 10, what="the end of the second start")
                finally:
                    self.end_all(path)

    def test_quit_and_let_go(self):
        folder, path = self.install_copy("letgo")
        with open(EXE, "rb") as f:
            self.publish(labelled(f.read(), UPDATE))
        program = self.start_collected(path, None)
        self.check_and_install(program)
        pid = program.proc.pid
        new_start = "ZAVO CRM %s started" % UPDATE
        wait_for(lambda: new_start in program.log_file(), 60, interval=0.02, what="the new program's start record")
        # Stopped during its trial, quit (SIGTERM) while stopped, then woken: the stop holds while it is
        # traced, and the quit is no failure.
        os.kill(pid, signal.SIGSTOP)
        record = trial_record(folder)
        self.assertIsNotNone(record, "the release confirmed before it could be stopped; nothing was tried")
        wait_for(lambda: all_stopped(pid), 30, what="the stop")
        self.assertEqual(status_field(pid, "TracerPid"), str(record["watcher"]), "the release on trial is traced")
        os.kill(pid, signal.SIGTERM)
        # The traced thread may be woken for a moment to tell its tracer of the group's stop, and stops
        # again; a release let go on by the quit would run its quit and end instead.
        wait_for(lambda: all_stopped(pid), 30, what="the release to stay stopped after the quit")
        self.assertNotIn("the quit leaves its trial", program.log_file())
        os.kill(pid, signal.SIGCONT)
        wait_for(lambda: program.proc.returncode is not None, 60, what="the quit")
        self.assertEqual(program.proc.returncode, 0)
        wait_for(lambda: gone(record["watcher"]), 30, what="the watcher to stand down")
        self.assertNotIn("failed its trial", program.log_file())
        self.assertEqual(processes_of(path), [])
        self.assertEqual(sorted(os.listdir(folder)), [".zavo-crm.replaced", ".zavo-crm.trial.json", "zavo-crm"])

        # The next start carries the trial on and confirms; its watcher lets it go: nobody traces it, a
        # debugger attaches, and it runs on and quits as usual.
        again = self.crm.program(self.desktop, path, settings={"locale": "en"})
        again.start()
        self.addCleanup(again.stop)
        threading.Thread(target=again.proc.wait, daemon=True).start()
        pid = again.proc.pid
        wait_for(lambda: "update %s works" % UPDATE in again.log_file(), 90, what="the confirmation")
        watcher = [line for line in again.log_file().splitlines() if "its trial goes on in this start" in line]
        self.assertTrue(watcher, "the trial was not carried on")
        wait_for(lambda: status_field(pid, "TracerPid") == "0", 10, what="the watcher to let it go")
        gdb = subprocess.run(["gdb", "-batch", "-nx", "-p", str(pid), "-ex", "info inferiors"],
                             capture_output=True, text=True, timeout=120)
        self.assertIn("process %d" % pid, gdb.stdout, gdb.stderr)
        self.assertEqual(status_field(pid, "TracerPid"), "0")
        self.assertEqual(processes_of(path), [pid])
        self.assertEqual(sorted(os.listdir(folder)), ["zavo-crm"])
        os.kill(pid, signal.SIGTERM)
        wait_for(lambda: again.proc.returncode is not None, 60, what="the quit after the confirmation")
        self.assertEqual(again.proc.returncode, 0)


if __name__ == "__main__":
    unittest.main()
