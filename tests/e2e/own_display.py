"""Runs a command on a virtual display of its own: `python3 own_display.py PROGRAM [ARGS...]`, and
exits with its code. Xvfb takes the display number itself (-displayfd), so tests that ctest runs side
by side never meet on one display, as two `xvfb-run -a` may when both pick the same free number."""

import subprocess
import sys

from harness import Desktop


def main():
    with Desktop(window_manager=False) as desktop:
        return subprocess.run(sys.argv[1:], env=desktop.env).returncode


if __name__ == "__main__":
    sys.exit(main())
