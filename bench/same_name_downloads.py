"""The download table: downloads of the CRM page that start at once under one name, on the real
program under Xvfb against the test CRM (root, as it makes a network namespace). The page starts `N`
downloads of "report.csv", each from a frame of its own with the body "body-<i>"; once every download
has ended (or `--wait` seconds passed) it counts the files kept, the distinct bodies among them, the
bodies lost, the "download saved" lines, the names logged saved more than once, the "saved" lines whose
file is missing or holds no body of its own, and the "download failed" lines.

    ZAVO_EXE=BUILD/src/zavo-crm ZAVO_CRM_ORIGIN=https://crm.zavo.test ZAVO_API_ORIGIN=https://api.zavo.test \
        ZAVO_APP_IDENTIFIER=test.zavo.crm python3 bench/same_name_downloads.py [--counts 12,30] [--wait 60]

Run it by hand; it is not a test.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "windows"))
from crm_env import REPORT_JS  # noqa: E402
from crm_session import CrmSession  # noqa: E402
from frame_download import FRAME_DOWNLOAD_JS  # noqa: E402

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Test CRM</title></head><body><script>
%(report)s
%(download)s
for (var i = 0; i < %(count)d; i++) download('body-' + i, 'report.csv');
report('started', %(count)d);
</script></body></html>"""


def one_run(count, wait):
    s = CrmSession(PAGE % {"report": REPORT_JS, "download": FRAME_DOWNLOAD_JS, "count": count})
    folder = os.path.join(s.desktop.tmp, "Till downloads")
    try:
        def prepare(program):
            with open(os.path.join(program.config_home, "user-dirs.dirs"), "w") as f:
                f.write('XDG_DOWNLOAD_DIR="%s"\n' % folder)

        s.start(prepare=prepare)
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            lines = s.log().splitlines()
            ended = sum(1 for line in lines if "download saved: " in line or "download failed: " in line)
            if ended >= count:
                break
            time.sleep(0.5)
        time.sleep(2)  # late lines of a download logged twice
        lines = s.log().splitlines()
        saved = [line.split("download saved: ", 1)[1] for line in lines if "download saved: " in line]
        failed = [line for line in lines if "download failed: " in line]
        files = sorted(f for f in os.listdir(folder) if f.startswith("report")) if os.path.isdir(folder) else []
        bodies = {}
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                bodies[name] = f.read()
        own = {b for b in bodies.values() if b.startswith(b"body-")}
        bad_saved = 0
        for path in saved:
            body = bodies.get(os.path.basename(path))
            if body is None or not body.startswith(b"body-"):
                bad_saved += 1
        twice = len(saved) - len(set(saved))
        return {"downloads": count, "files": len(files), "distinct bodies": len(own), "bodies lost": count - len(own),
                "saved lines": len(saved), "names saved twice": twice, "saved without its body": bad_saved,
                "failed lines": len(failed)}
    finally:
        s.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--counts", default="12,30")
    parser.add_argument("--wait", type=float, default=60)
    args = parser.parse_args()
    rows = [one_run(int(c), args.wait) for c in args.counts.split(",")]
    keys = list(rows[0])
    print(" | ".join(keys))
    for r in rows:
        print(" | ".join(str(r[k]) for k in keys))


if __name__ == "__main__":
    main()
