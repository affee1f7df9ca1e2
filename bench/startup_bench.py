"""Start-up to the connect page painted, and the resident memory of the whole process tree once it is
shown: the median of several runs of the real program under Xvfb.

    python3 bench/startup_bench.py build/src/zavo-crm [runs]
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Desktop, Program, wait_for  # noqa: E402


def tree_rss_kib(pid):
    """Resident memory of the process and all its descendants, in KiB."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except OSError:
                pass
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        todo.extend(children.get(p, []))
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def painted(desktop, wid, path):
    desktop.screenshot(path, wid)
    out = subprocess.run(["convert", path, "-format", "%k", "info:"], capture_output=True, text=True).stdout
    return int(out.strip() or 0) > 50


def main():
    exe = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    times, memory = [], []
    with Desktop() as desktop:
        for i in range(runs):
            program = Program(desktop, exe)
            start = time.monotonic()
            program.start()
            try:
                wid = wait_for(lambda: desktop.windows_named("ZAVO CRM"), 30, interval=0.02)[0]
                shot = os.path.join(desktop.tmp, "shot.png")
                wait_for(lambda: painted(desktop, wid, shot), 30, interval=0.02)
                times.append(time.monotonic() - start)
                time.sleep(1)
                memory.append(tree_rss_kib(program.proc.pid) / 1024)
                program.terminate()
            finally:
                program.stop()
    print(f"start-up to connect page painted: median {statistics.median(times):.2f} s over {runs} runs "
          f"(min {min(times):.2f}, max {max(times):.2f})")
    print(f"resident memory of the process tree: median {statistics.median(memory):.0f} MiB")


if __name__ == "__main__":
    main()
