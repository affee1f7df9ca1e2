"""The program beside a bare WebKitGTK program, in one Xvfb: time from exec to the first window painted
with its page, and the resident (RSS) and proportional (PSS) memory of each process tree once it is
idle, so that every figure of the program is read as a ratio to the engine's own cost in the same run.
The bare program runs in two forms: its page as drawn first ("bare"), and the same page changing its
heading once right after its first frame ("updated"), as every live page does; on the GL path the
engine keeps more frame buffers once a page has changed. The program is reported against both.

    python3 bench/side_by_side.py BUILD [--runs 7] [--paths gl,nocomp] [--program EXE ...] [--json FILE]
                                        [--no-sandbox] [--cpus 2-5]

BUILD is the build folder (the program is BUILD/src/zavo-crm, the bare program and the paint watcher
are built under BUILD/bench/side_by_side). Paths: "gl" is the engine's default (its GPU path,
compositing on), "nocomp" sets WEBKIT_DISABLE_COMPOSITING_MODE=1 for both programs. Each program keeps
its own data, config and cache folders for the whole run (warm after the first, uncounted, start);
each round starts with another of them. The program's start record is timed by the arrival
of its line on the standard output. Both run their web processes in the engine's sandbox, as the
program does on a till (--no-sandbox runs both without it). On a busy machine --cpus pins the whole
run (Xvfb, the window manager, both programs and their web processes) to the given cores, which
steadies the figures; the rounds are interleaved either way. Run it by hand; it is not a test.
"""

import argparse
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Desktop, process_tree  # noqa: E402

PATHS = {"gl": ("GL path (default)", {}), "nocomp": ("without compositing", {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"})}
START_RECORD = re.compile(r"ZAVO CRM \S+ started")
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# Both pages are dark (#212121): the paint watcher takes a window as painted when most of it is in
# that colour and text and shapes bring many more.
BACKGROUND = "212121"


# ---- the process tree ---------------------------------------------------------------------------

def cpu_ticks(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except (OSError, IndexError, ValueError):
            pass
    return total


def memory_kib(pid):
    """(name, RSS, PSS, the PSS of its anonymous and shared-memory pages) of one process in KiB, or None
    when it has gone."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            name = f.read().strip()
        fields = {}
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[2] == "kB":
                    fields[parts[0].rstrip(":")] = int(parts[1])
        return name, fields.get("Rss", 0), fields.get("Pss", 0), fields.get("Pss_Anon", 0) + fields.get("Pss_Shmem", 0)
    except OSError:
        return None


def tree_memory(root):
    """RSS, PSS and the PSS of anonymous and shared memory of the whole tree in MiB, and PSS per
    process name. The last is what the tree itself allocated: unlike the PSS of library files, other
    programs on the machine that map the same libraries do not move it."""
    rss = pss = anon = 0
    per_name = {}
    for p in process_tree(root):
        m = memory_kib(p)
        if not m:
            continue
        name = "main" if p == root else m[0]
        rss += m[1]
        pss += m[2]
        anon += m[3]
        per_name[name] = per_name.get(name, 0) + m[2] / 1024
    return rss / 1024, pss / 1024, anon / 1024, per_name


def wait_idle(root, settle, limit=15.0):
    """Waits `settle` seconds, then until the tree uses under 4 % of a core for half a second."""
    time.sleep(settle)
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        before = cpu_ticks(process_tree(root))
        time.sleep(0.5)
        if cpu_ticks(process_tree(root)) - before <= 0.02 * CLOCK_TICKS:
            return
    print("  (the tree did not become idle; measured anyway)", file=sys.stderr)


# ---- one start ----------------------------------------------------------------------------------

class Subject:
    """A program under measurement, with the folders it keeps from one start to the next."""

    def __init__(self, key, label, exe, title, folder, marks=None, args=(), short=None):
        self.key, self.label, self.exe, self.title, self.marks = key, label, exe, title, marks or {}
        self.args, self.short = list(args), short or label
        self.folders = {n: os.path.join(folder, key, n) for n in ("home", "data", "config", "cache")}
        for f in self.folders.values():
            os.makedirs(f, exist_ok=True)

    def env(self, desktop, extra):
        env = dict(desktop.env, HOME=self.folders["home"], XDG_DATA_HOME=self.folders["data"],
                   XDG_CONFIG_HOME=self.folders["config"], XDG_CACHE_HOME=self.folders["cache"])
        env.update(extra)
        return env


def read_marks(stream, marks, start, found):
    """Notes the monotonic time of the first output line that matches each mark."""
    for raw in stream:
        now = time.monotonic()
        line = raw.decode("utf-8", "replace")
        for name, pattern in marks.items():
            if name not in found and pattern.search(line):
                found[name] = now - start


def one_start(desktop, subject, watcher, extra_env, settle, picture=None):
    paint = subprocess.Popen([watcher, subject.title, BACKGROUND, "60", "10", *([picture] if picture else [])],
                             env=desktop.env, stdout=subprocess.PIPE, text=True)
    if paint.stdout.readline().strip() != "ready":
        raise RuntimeError("the paint watcher could not start")
    found = {}
    start = time.monotonic()
    proc = subprocess.Popen([subject.exe, *subject.args], env=subject.env(desktop, extra_env), stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True)
    reader = threading.Thread(target=read_marks, args=(proc.stdout, subject.marks, start, found), daemon=True)
    reader.start()
    try:
        answer = paint.stdout.readline().split()
        paint.wait(5)
        if len(answer) != 2 or answer[0] != "painted":
            raise RuntimeError(f"{subject.label}: no painted window titled {subject.title!r}")
        painted = float(answer[1]) - start
        wait_idle(proc.pid, settle)
        if picture:  # the same window once it is idle, beside its first paint
            subprocess.run([watcher, subject.title, BACKGROUND, "10", "10", picture.replace(".ppm", "-idle.ppm")],
                           env=desktop.env, capture_output=True, timeout=30)
        rss, pss, anon, per_name = tree_memory(proc.pid)
        proc.send_signal(signal.SIGTERM)
        proc.wait(15)
    finally:
        if paint.poll() is None:
            paint.kill()
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        reader.join(5)
    return {"painted": painted, "rss": rss, "pss": pss, "pss_anon": anon, "pss_by_process": per_name,
            "marks": found}


def cpu_list(text):
    """The cores of a list such as "2-5" or "2,3,6-7"."""
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


# ---- the report ---------------------------------------------------------------------------------

def spread(values, unit, digits):
    med = statistics.median(values)
    return f"{med:.{digits}f} {unit} ({min(values):.{digits}f}-{max(values):.{digits}f})"


def report(title, runs, bares, programs):
    med = lambda rows, k: statistics.median(r[k] for r in rows)  # noqa: E731
    print(f"\n{title}: {len(runs[bares[0].key])} runs each, median (min-max)")
    columns = (("painted", "exec to painted", "s", 2), ("rss", "RSS of the tree", "MiB", 0),
               ("pss", "PSS of the tree", "MiB", 0), ("pss_anon", "its anon+shmem part", "MiB", 0))
    print(f"  {'':24}" + "".join(f" {heading:>22}" for _, heading, _, _ in columns))
    for s in (*bares, *programs):
        rows = runs[s.key]
        print(f"  {s.label[:24]:24}" + "".join(f" {spread([r[k] for r in rows], unit, digits):>22}"
                                             for k, _, unit, digits in columns))
    for bare in bares:
        b = runs[bare.key]
        for s in programs:
            p = runs[s.key]
            name = s.label if len(programs) > 1 else "program"
            print(f"  {(name + ' / ' + bare.short)[:24]:24}" + "".join(f" {med(p, k) / med(b, k):>20.3f} x" for k, *_ in columns))
            print(f"  {(name + ' - ' + bare.short)[:24]:24}" + "".join(
                f" {med(p, k) - med(b, k):>+18.{3 if unit == 's' else 1}f} {unit:>3}" for k, _, unit, _ in columns))
    for s in (*bares, *programs):
        rows = runs[s.key]
        names = sorted({n for r in rows for n in r["pss_by_process"]})
        parts = ", ".join(f"{n} {statistics.median(r['pss_by_process'].get(n, 0) for r in rows):.0f}" for n in names)
        print(f"  PSS by process, {s.label}: {parts} MiB")
    for s in programs:
        for name in s.marks:
            times = [r["marks"][name] for r in runs[s.key] if name in r["marks"]]
            if times:
                print(f"  {name} after exec, {s.label}: {spread(times, 's', 3)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the build folder")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--paths", default="gl,nocomp", help="comma-separated: gl, nocomp")
    parser.add_argument("--settle", type=float, default=2.0, help="seconds after the paint before idle is awaited")
    parser.add_argument("--program", action="append",
                        help="the program (default BUILD/src/zavo-crm); give it more than once to measure several "
                             "builds, say before and after a change, in the same run")
    parser.add_argument("--json", help="also write every sample to this file")
    parser.add_argument("--no-sandbox", action="store_true",
                        help="run both without the engine's sandbox (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1)")
    parser.add_argument("--pictures", help="write each start's first painted window and the same window once "
                                           "idle (PPM pictures) to this folder")
    parser.add_argument("--cpus", help="pin the whole run to these cores, for example 2-5 or 2,3,6,7")
    args = parser.parse_args()
    if args.cpus:
        os.sched_setaffinity(0, cpu_list(args.cpus))
    sandbox_env = {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"} if args.no_sandbox else {}
    tools = os.path.join(args.build, "bench", "side_by_side")
    watcher = os.path.join(tools, "bench_first_paint")
    exes = args.program or [os.path.join(args.build, "src", "zavo-crm")]
    results = {}
    with Desktop() as desktop:
        bare_exe = os.path.join(tools, "bench_bare_webkit")
        bares = [Subject("bare", "bare WebKitGTK", bare_exe, "Bare WebKitGTK", desktop.tmp, short="bare"),
                 Subject("bare_update", "bare, updated once", bare_exe, "Bare WebKitGTK", desktop.tmp,
                         args=["--update"], short="updated")]
        names = [os.path.basename(exe) for exe in exes]
        labels = ["this program"] if len(exes) == 1 else names if len(set(names)) == len(names) else exes
        programs = [Subject(f"program{i}", label, exe, "ZAVO CRM", desktop.tmp, {"start record": START_RECORD})
                    for i, (exe, label) in enumerate(zip(exes, labels))]
        subjects = [*bares, *programs]
        for path in args.paths.split(","):
            title, extra = PATHS[path]
            extra = dict(extra, **sandbox_env)
            runs = {s.key: [] for s in subjects}
            for i in range(args.runs + 1):
                # Each round starts with another of them, so that a drift of the machine is shared.
                for s in subjects[i % len(subjects):] + subjects[:i % len(subjects)]:
                    picture = None
                    if args.pictures:
                        os.makedirs(args.pictures, exist_ok=True)
                        picture = os.path.join(args.pictures, f"{path}-{s.key}-{i}.ppm")
                    sample = one_start(desktop, s, watcher, extra, args.settle, picture)
                    if i > 0:  # the first start of each warms the folders and the page cache
                        runs[s.key].append(sample)
            results[path] = runs
            report(title, runs, bares, programs)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=2)


if __name__ == "__main__":
    main()
