"""Whether the program lives on when its web processes are killed while they start (run by hand, root
for the engine's sandbox as on a till test machine).

Each try starts the program on its connect view in its own Xvfb, waits until main's web process has
run for a second, kills it, and then kills every new web process of the program the moment it shows
in /proc, for `--seconds`; the try counts as survived when the program is still running at the end.
With `--second-after S` it kills only once more: the first new web process S seconds after the first
kill (the replacement while it starts), and then watches for `--seconds`.

    ZAVO_EXE=<build>/src/zavo-crm PYTHONPATH=tests/e2e python3 bench/starting_kills.py --tries 10"""

import argparse
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "windows"))

from harness import Desktop, Program, wait_for  # noqa: E402
from web_processes import process_age, web_processes  # noqa: E402


def one_try(exe, seconds, second_after=None):
    with Desktop() as desktop:
        program = Program(desktop, exe)
        try:
            program.start()
            pid = program.proc.pid
            first = wait_for(lambda: [p for p, _ in web_processes(pid) if process_age(p) > 1.0], 60,
                             what="main's web process")[0]
            os.kill(first, signal.SIGKILL)
            killed = {first}
            start = time.monotonic()
            end = start + seconds
            while time.monotonic() < end and program.proc.poll() is None:
                if second_after is not None and (len(killed) > 1 or time.monotonic() - start < second_after):
                    time.sleep(0.005)
                    continue
                for p, _ in web_processes(pid):
                    if p not in killed:
                        killed.add(p)
                        try:
                            os.kill(p, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                time.sleep(0.005)  # the killer's own poll of /proc, not a wait of the test
            code = program.proc.poll()
            return code is None, code, len(killed)
        finally:
            program.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tries", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=15)
    parser.add_argument("--second-after", type=float, default=None)
    args = parser.parse_args()
    exe = os.environ["ZAVO_EXE"]
    survived = 0
    for n in range(args.tries):
        alive, code, kills = one_try(exe, args.seconds, args.second_after)
        survived += alive
        print("try %d: %s after %d kills" % (n + 1, "alive" if alive else "ended with %s" % code, kills), flush=True)
    print("survived %d of %d" % (survived, args.tries))


if __name__ == "__main__":
    main()
