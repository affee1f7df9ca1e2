"""The way back of an update, row by row, with the real program (root; the update test build):

    ZAVO_EXE=<build>/src/zavo-crm ZAVO_TRIAL_PACKAGE=<build>/tests/e2e/update/update_trial_package \\
    ZAVO_TEST_UPDATE_KEY=<build>/update-test-key/minisign.key ZAVO_UPDATE_ENDPOINT=... (the build's
    configuration, as ctest sets it for e2e_update) PYTHONPATH=tests/e2e:tests/e2e/update \\
    python3 bench/update_way_back.py [--tries 3] [--rows NAME,...]

For each row it installs a release through the settings window and measures the time from the install
record to the old program's start record (seconds, from the log's own time stamps), or says what
happened instead. Rows: a release that exits 1, fails in the system's loader, crashes after its start,
hangs before its start, hangs after its start without a window; a power cut (the program and its
watcher killed) four seconds into the trial of a release that hangs after its start, then one start by
the user (time from that start); a power cut right after the package's rename (the program killed when
the rename returns, held there by gdb), then one start (time from that start); SIGTERM during a good
release's trial (whether the old program is started, the release marked failed); a release that reports
another version (how many installs in 150 s, the automatic task checking every minute after a start)."""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import time

import test_update_trial as trial
from harness import wait_for
from test_update_trial import EXE, START_RECORD, TRIAL_PACKAGE, UPDATE, first_record, labelled, processes_of, record_seconds


def exe_of(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return None


def in_folder(folder):
    """The live processes that run a program of the install folder (the program, the kept one, a watcher)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            target = exe_of(int(entry)) or ""
            if target.startswith(folder + "/"):
                found.append(int(entry))
    return found


class Bench(trial.UpdateTrialBase):
    def runTest(self):  # the base class needs a test method; the rows are run by main()
        pass

    def started_after(self, program, line_text, timeout):
        """The log time of the first start record of the old program after the line holding `line_text`."""
        def found():
            lines = program.log_file().splitlines()
            at = next((i for i, line in enumerate(lines) if line_text in line), None)
            return first_record(program.log_file(), START_RECORD, at + 1) if at is not None else None
        try:
            return wait_for(found, timeout, interval=0.2, what="the old program's start")
        except AssertionError:
            return None

    def reason(self, program):
        line = first_record(program.log_file(), "failed its trial") or first_record(program.log_file(), "rolled back")
        return line.split("] ", 1)[-1].split(": ", 1)[-1] if line else "no failure recorded"

    def install(self, name, package, mode=None):
        folder, path = self.install_copy(name)
        program = self.start(path, mode)
        self.old_inode = os.stat(path).st_ino
        self.publish(package)
        self.check_and_install(program)
        return folder, path, program

    def failed_release(self, name, package, mode):
        folder, path, program = self.install(name, package, mode)
        installing = first_record(program.log_file(), "installing update " + UPDATE)
        back = self.started_after(program, "installing update " + UPDATE, 200)
        if back is None:
            return None, "no start of the old program within 200 s; in the folder: %s" % sorted(os.listdir(folder))
        return record_seconds(back) - record_seconds(installing), self.reason(program)

    def user_start(self, folder, path, mode):
        again = self.crm.program(self.desktop, path, settings={"locale": "en"})
        if mode:
            again.env["ZAVO_TEST_TRIAL"] = mode
        started = time.time()
        again.start()
        self.addCleanup(again.stop)
        try:
            wait_for(lambda: START_RECORD in again.log_file() or (again.proc.poll() is not None and not in_folder(folder)),
                     150, interval=0.2, what="the old program's start")
            if START_RECORD not in again.log_file():
                return None, "the start ended (code %s) without the old program; folder %s" % (
                    again.proc.returncode, sorted(os.listdir(folder)))
            return time.time() - started, "back: %s; folder %s" % (
                (again.output() + again.log_file()).count("failed its trial") and "rolled back" or "no failure line",
                sorted(os.listdir(folder)))
        except AssertionError:
            return None, "after 150 s: running %s, folder %s" % (
                [exe_of(p) for p in processes_of(path)], sorted(os.listdir(folder)))

    def power_cut(self):
        with open(TRIAL_PACKAGE, "rb") as f:
            folder, path, program = self.install("cut", f.read(), "hang-after-start")
        pid = program.proc.pid
        # The exec into the release: the process's program file is another file from then on.
        def on_trial():
            try:
                return os.stat("/proc/%d/exe" % pid).st_ino == os.stat(path).st_ino != self.old_inode
            except OSError:
                return False
        wait_for(on_trial, 60, interval=0.05, what="the release on trial")
        time.sleep(4)
        for p in in_folder(folder):
            os.kill(p, signal.SIGKILL)
        wait_for(lambda: not in_folder(folder), 30, what="the end of the program and its watcher")
        return self.user_start(folder, path, "hang-after-start")

    def rename_cut(self):
        """The program killed right when the package's rename over it returns (gdb holds it there)."""
        folder, path = self.install_copy("rename")
        program = self.start(path, None)
        with open(TRIAL_PACKAGE, "rb") as f:
            self.publish(f.read())
        script = os.path.join(self.crm.work, "cut.gdb")
        with open(script, "w") as f:
            f.write(CUT_SCRIPT % {"path": json.dumps(path)})
        gdb = subprocess.Popen(["gdb", "-q", "-batch", "-p", str(program.proc.pid), "-x", script],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        time.sleep(3)
        self.check_and_install(program)
        out = gdb.communicate(timeout=120)[0]
        if "CUT" not in out:
            return None, "gdb did not stop at the rename: " + out[-300:]
        wait_for(lambda: not in_folder(folder), 30, what="the end of the program")
        return self.user_start(folder, path, "hang-after-start")

    def quit_row(self):
        with open(EXE, "rb") as f:
            folder, path, program = self.install("quit", labelled(f.read(), UPDATE))
        wait_for(lambda: "ZAVO CRM %s started" % UPDATE in program.log_file(), 60, interval=0.02, what="the new start")
        os.kill(program.proc.pid, signal.SIGSTOP)
        os.kill(program.proc.pid, signal.SIGTERM)
        os.kill(program.proc.pid, signal.SIGCONT)
        try:
            program.proc.wait(60)
        except subprocess.TimeoutExpired:
            pass
        back = self.started_after(program, "ZAVO CRM %s started" % UPDATE, 20)
        failed = "failed its trial" in program.log_file()
        return (record_seconds(back) - record_seconds(first_record(program.log_file(), "installing update"))
                if back else None), "old program started against the quit: %s; release marked failed: %s; folder %s" % (
                    "yes" if back else "no", "yes" if failed else "no", sorted(os.listdir(folder)))

    def mislabelled(self):
        with open(EXE, "rb") as f:
            folder, path, program = self.install("label", f.read())
        time.sleep(150)
        installs = [record_seconds(line) for line in program.log_file().splitlines() if "installing update " + UPDATE in line]
        return None, "%d installs in 150 s (at %s s)" % (
            len(installs), ", ".join("%.0f" % (t - installs[0]) for t in installs))


# gdb: catches every rename that names the program's path as its target and kills the process when it
# returns (the package is in place, nothing after it ran).
CUT_SCRIPT = """
set pagination off
set confirm off
handle SIGCHLD SIGPIPE SIGUSR1 SIGUSR2 nostop noprint pass
catch syscall rename renameat renameat2
python
import gdb
path = %(path)s
while True:
    gdb.execute('continue')
    try:
        nr = int(gdb.parse_and_eval('$orig_rax'))
        target = {82: '$rsi', 264: '$r10', 316: '$r10'}.get(nr)
        name = gdb.parse_and_eval('(char*)' + target).string() if target else ''
        rax = int(gdb.parse_and_eval('$rax'))
    except gdb.error:
        continue
    if name == path and rax == 0:
        print('CUT at the rename of the package')
        gdb.execute('kill')
        break
end
"""

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tries", type=int, default=3)
    parser.add_argument("--rows", default="")
    args = parser.parse_args()
    with open("/bin/false", "rb") as f:
        exits = f.read()
    with open(TRIAL_PACKAGE, "rb") as f:
        small = f.read()
    rows = [("release exits 1", lambda b: b.failed_release("exits", exits, None)),
            ("fails in the loader", lambda b: b.failed_release("loader", exits.replace(b"libc.so.6\0", b"libq.so.6\0"), None)),
            ("crashes (SIGSEGV) after its start", lambda b: b.failed_release("segv", small, "segv")),
            ("hangs before its start", lambda b: b.failed_release("hang", small, "hang")),
            ("hangs after its start, no window", lambda b: b.failed_release("after", small, "hang-after-start")),
            ("power cut 4 s into the trial, then one start", lambda b: b.power_cut()),
            ("power cut after the rename, then one start", lambda b: b.rename_cut()),
            ("SIGTERM during a good release's trial", lambda b: b.quit_row()),
            ("release reports another version", lambda b: b.mislabelled())]
    chosen = [r for r in rows if not args.rows or any(w.strip() in r[0] for w in args.rows.split(","))]
    print("program: %s" % EXE)
    for name, run in chosen:
        for n in range(args.tries):
            bench = Bench()
            try:
                bench.setUp()
                seconds, what = run(bench)
            except Exception as e:  # a row that breaks says so and the next one runs
                seconds, what = None, "error: %s" % str(e).splitlines()[0][:200]
            finally:
                bench.doCleanups()
            print("%-46s try %d: %s | %s" % (name, n + 1, "%.1f s" % seconds if seconds is not None else "-", what),
                  flush=True)


if __name__ == "__main__":
    sys.exit(main())
