"""A desktop session for end-to-end tests: Xvfb with a window manager, a D-Bus session bus, and the
real program started in it with its own isolated XDG folders. Everything started here is stopped at
the end, whatever happened."""

import os
import shutil
import signal
import subprocess
import tempfile
import time


def build_config(name):
    """A value the program was built with (ZAVO_CRM_ORIGIN, ZAVO_APP_IDENTIFIER, ...): the tests' CMake
    registration passes the build's configuration in the environment."""
    value = os.environ.get(name)
    if value is None:
        raise AssertionError(name + " is not set: run the test through ctest, which passes the build's values")
    return value


def process_tree(root):
    """The process `root` and all its descendants (pids)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(children.get(p, []))
    return tree


def wait_for(predicate, timeout, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f"timed out after {timeout}s waiting for {what} (last: {last!r})")


def bus_env(folder):
    """The environment of a session bus that a test starts. The accessibility bus that the bus starts on
    demand (for the web processes) puts its socket in $XDG_RUNTIME_DIR, else at one fixed path in the
    home folder: without a runtime folder of its own, every suite running beside this one would take
    over the same socket, and a web process would reach another suite's accessibility bus, which ends
    with that suite."""
    runtime = os.path.join(folder, "bus-runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    return dict(os.environ, XDG_RUNTIME_DIR=runtime)


class Desktop:
    """Xvfb + openbox + a session bus on a free display number (without openbox when
    `window_manager` is false). `window_rules`: entries for openbox's <applications> section (how it
    places the windows it matches)."""

    def __init__(self, width=1920, height=1080, window_manager=True, window_rules=""):
        self.width, self.height = width, height
        self.window_manager = window_manager
        self.window_rules = window_rules
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="zavo-e2e-")

    def __enter__(self):
        try:
            self._start_display()
            self._start_bus()
            if self.window_manager:
                self._start_window_manager()
        except BaseException:
            self.__exit__(None, None, None)  # no Xvfb, bus or window manager left behind
            raise
        return self

    def _log_tail(self, name):
        try:
            with open(os.path.join(self.tmp, name), errors="replace") as f:
                return f.read()[-600:].strip() or "(nothing)"
        except OSError:
            return "(no log)"

    def _start_display(self):
        # Xvfb takes the first free display number and writes it to the pipe once it serves it. An
        # Xvfb that ends before (a display number taken at the same moment by another suite's) writes
        # nothing: it is started again. Its screen saver is off: a desktop that a slow, loaded run keeps
        # longer than its 10 minutes without input would otherwise show black in every picture. Its
        # keys do not repeat (-r): xdotool presses and releases each key, and on a loaded machine the
        # release can reach the server after its repeat delay (660 ms), which then types the key again;
        # one Tab too many put the focus on the settings' language list instead of the update check.
        for attempt in range(3):
            display_fd_r, display_fd_w = os.pipe()
            log = open(os.path.join(self.tmp, f"xvfb-{attempt}.log"), "w")
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(display_fd_w), "-screen", "0", f"{self.width}x{self.height}x24",
                 "-nolisten", "tcp", "-s", "0", "-r"], pass_fds=[display_fd_w], stdout=log, stderr=log)
            log.close()
            os.close(display_fd_w)
            self.procs.append(xvfb)
            number = b""
            while not number.endswith(b"\n"):
                chunk = os.read(display_fd_r, 16)
                if not chunk:
                    break
                number += chunk
            os.close(display_fd_r)
            if number.strip():
                self.display = ":" + number.decode().strip()
                self.xvfb = xvfb
                return
            xvfb.wait()
        raise AssertionError("Xvfb did not start: " + self._log_tail("xvfb-2.log"))

    def _start_bus(self):
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             capture_output=True, text=True, check=True, env=bus_env(self.tmp)).stdout.split()
        self.bus_address, self.bus_pid = bus[0], int(bus[1])
        self.env = dict(os.environ, DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus_address,
                        HOME=self.tmp, NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        self.env.pop("WAYLAND_DISPLAY", None)

    def _start_window_manager(self):
        # A loaded machine (two cores running several suites) can take well over ten seconds here. A
        # window manager that ends before it has taken the screen is started again.
        deadline = time.monotonic() + 40
        starts = 0
        wm = None
        command = ["openbox", "--sm-disable"]
        if self.window_rules:
            with open("/etc/xdg/openbox/rc.xml") as f:
                rc = f.read().replace("<applications>", "<applications>" + self.window_rules, 1)
            config = os.path.join(self.tmp, "openbox-rc.xml")
            with open(config, "w") as f:
                f.write(rc)
            command += ["--config-file", config]
        while time.monotonic() < deadline:
            if wm is None or (wm.poll() is not None and starts < 3):
                log = open(os.path.join(self.tmp, f"openbox-{starts}.log"), "w")
                wm = subprocess.Popen(command, env=self.env, stdout=log, stderr=log)
                log.close()
                self.procs.append(wm)
                starts += 1
            if self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).find("window id") >= 0:
                return
            time.sleep(0.1)
        xvfb_alive = self.xvfb.poll() is None
        raise AssertionError(f"timed out after 40s waiting for the window manager ({starts} start(s), the "
                             f"last {'running' if wm.poll() is None else f'ended with {wm.returncode}'}, Xvfb "
                             f"{'running' if xvfb_alive else 'gone'}): {self._log_tail(f'openbox-{starts - 1}.log')}")

    def x(self, args, check=False):
        r = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=30)
        if check and r.returncode != 0:
            raise AssertionError(f"{args} failed: {r.stderr}")
        return r.stdout

    def windows_named(self, name):
        # xdotool walks the whole window tree; a window destroyed during the walk (a menu, a popup)
        # ends it with an X error and no answer, so that search is asked again.
        for _ in range(5):
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], env=self.env,
                               capture_output=True, text=True, timeout=30)
            if "X Error" not in r.stderr:
                break
        return [int(w) for w in r.stdout.split()]

    def window_state(self, wid):
        return self.x(["xprop", "-id", str(wid), "_NET_WM_STATE"])

    def open_settings_window(self, main):
        """Asks the connect view in the main window `main` for the settings window (Ctrl+",") and
        answers the settings window's id once it is on the screen."""
        self.x(["xdotool", "windowactivate", "--sync", str(main)])
        self.x(["xdotool", "key", "--clearmodifiers", "ctrl+comma"])
        return wait_for(lambda: [w for w in self.windows_named("ZAVO CRM") if w != main], 30,
                        what="the settings window")[0]

    def window_size(self, wid):
        """The inner size of a window as (width, height), or None when it cannot be read."""
        for line in self.x(["xdotool", "getwindowgeometry", str(wid)]).splitlines():
            if "Geometry:" in line:
                w, h = line.split(":")[1].strip().split("x")
                return int(w), int(h)
        return None

    def screenshot(self, path, wid=None):
        target = str(wid) if wid else "root"
        subprocess.run(["import", "-display", self.display, "-window", target, path], env=self.env, check=True,
                       capture_output=True, timeout=30)
        return path

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except (OSError, AttributeError):
            pass
        shutil.rmtree(self.tmp, ignore_errors=True)


class Program:
    """The built program in a desktop, with its own data and config folders."""

    def __init__(self, desktop, exe, data_home=None, config_home=None, extra_env=None):
        self.desktop = desktop
        self.exe = exe
        self.data_home = data_home or tempfile.mkdtemp(prefix="data-", dir=desktop.tmp)
        self.config_home = config_home or tempfile.mkdtemp(prefix="config-", dir=desktop.tmp)
        self.env = dict(desktop.env, XDG_DATA_HOME=self.data_home, XDG_CONFIG_HOME=self.config_home,
                        XDG_CACHE_HOME=os.path.join(desktop.tmp, "cache"))
        # The program runs its web processes in the engine's sandbox wherever bubblewrap works (and
        # says in its log where not). ZAVO_E2E_SANDBOX=0 runs every test without it; "refused" gives
        # the program a bubblewrap that cannot make namespaces, as in a container that refuses them.
        sandbox = os.environ.get("ZAVO_E2E_SANDBOX")
        if sandbox == "0":
            self.env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
        elif sandbox == "refused":
            tools = os.path.join(desktop.tmp, "refusing-bwrap")
            os.makedirs(tools, exist_ok=True)
            with open(os.path.join(tools, "bwrap"), "w") as f:
                f.write("#!/bin/sh\necho 'bwrap: Creating new namespace failed: Operation not permitted' >&2\nexit 1\n")
            os.chmod(os.path.join(tools, "bwrap"), 0o755)
            self.env["PATH"] = tools + os.pathsep + self.env.get("PATH", os.environ.get("PATH", ""))
        self.env.update(extra_env or {})
        self.stdout_path = os.path.join(desktop.tmp, f"stdout-{os.getpid()}-{time.monotonic_ns()}.log")
        self.proc = None

    def start(self):
        self.stdout = open(self.stdout_path, "wb")
        self.proc = subprocess.Popen([self.exe], env=self.env, stdout=self.stdout, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        return self

    def run_second(self, timeout=20):
        """A second start of the program in the same session; returns its exit code."""
        return subprocess.run([self.exe], env=self.env, capture_output=True, timeout=timeout).returncode

    def output(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def log_file(self, identifier=None):
        path = os.path.join(self.data_home, identifier or build_config("ZAVO_APP_IDENTIFIER"), "logs", "zavo-crm.log")
        if not os.path.exists(path):
            return ""
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def terminate(self, timeout=15):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                return self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
                raise AssertionError("the program did not end on SIGTERM")
        return self.proc.returncode if self.proc else None

    def stop(self):
        if self.proc and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except OSError:
                pass
            self.proc.wait()
        if hasattr(self, "stdout"):
            self.stdout.close()
