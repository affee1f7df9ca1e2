"""The web processes of a running program, read from /proc: what the windows tests kill and whose
sandbox they check."""

import os
import subprocess


def _table():
    """{pid: (ppid, comm)} of every process."""
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        table[int(name)] = (ppid, comm)
    return table


def web_processes(root):
    """The pids of the WebKit web processes below `root`, oldest first, each with its parent's name."""
    table = _table()
    below = {root}
    changed = True
    while changed:
        changed = False
        for pid, (ppid, _) in table.items():
            if ppid in below and pid not in below:
                below.add(pid)
                changed = True
    found = [(pid, table[table[pid][0]][1] if table[pid][0] in table else "")
             for pid in sorted(below) if table.get(pid, (0, ""))[1].startswith("WebKitWebProces")]
    return found


def process_age(pid):
    """Seconds since the process started (0 when it is gone)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            started = int(f.read().rsplit(")", 1)[1].split()[19]) / os.sysconf("SC_CLK_TCK")
        with open("/proc/uptime") as f:
            return float(f.read().split()[0]) - started
    except (OSError, ValueError, IndexError):
        return 0.0


def engine_took(pid):
    """Whether the engine has taken the web process: it has loaded the page channel module, which the
    engine hands it only once the process has told its PID. A web process killed before that takes the
    engine's UI process down ("readPIDFromPeer"), and on a loaded machine that can be well over a
    second after it shows in /proc."""
    try:
        with open("/proc/%d/maps" % pid) as f:
            return "libzavo-page-channel.so" in f.read()
    except OSError:
        return False


def sandbox_runs_here():
    """Whether bubblewrap can make the namespaces the engine's sandbox uses (the program's own test)."""
    try:
        r = subprocess.run(["bwrap", "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--proc", "/proc",
                            "--dev", "/dev", "true"], capture_output=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return r.returncode == 0
