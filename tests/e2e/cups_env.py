"""A private CUPS scheduler for end-to-end tests, and the printer devices behind its queues.

    with PrivateCupsd() as cupsd, DeviceListener() as device:
        cupsd.add_raw_queue("Kassa-80", device.port)
        program.env.update(cupsd.client_env())   # CUPS_SERVER=<folder>/cups.sock
        ...
        device.wait_for_jobs(2)

The scheduler runs from a temporary folder with its own configuration, spool, cache, state and log,
and listens only on a socket in that folder, so the machine's own cupsd and /etc/cups are never
touched. A socket path (not an abstract socket) is reachable from a program started in another
network namespace. Queues are made with lpadmin against this scheduler; their devices are socket://
URIs of TCP listeners on 127.0.0.1 that this module provides. Needs root (cupsd runs its jobs as lp);
`unavailable()` says why a test must be skipped. Everything is stopped and removed at the end.
"""

import grp
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

from harness import wait_for

CUPSD = "/usr/sbin/cupsd"


def unavailable():
    """Why this machine cannot run a private scheduler, or None."""
    if os.geteuid() != 0:
        return "a private cupsd needs root"
    if not os.path.exists(CUPSD):
        return "cupsd is not installed"
    for tool in ("lpadmin", "lpstat", "pdfinfo", "pdftoppm"):
        if shutil.which(tool) is None:
            return tool + " is not installed"
    try:
        grp.getgrnam("lp")
    except KeyError:
        return "there is no lp group"
    return None


class PrivateCupsd:
    """cupsd -f with a configuration of its own in a temporary folder."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="zavo-cupsd-")
        os.chmod(self.dir, 0o755)
        self.socket = os.path.join(self.dir, "cups.sock")
        self.proc = None

    def client_env(self):
        return {"CUPS_SERVER": self.socket}

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self):
        lp = grp.getgrnam("lp").gr_gid
        for sub in ("spool", "spool/tmp", "cache", "state", "log"):
            path = os.path.join(self.dir, sub)
            os.makedirs(path)
            os.chown(path, 0, lp)
            os.chmod(path, 0o770)
        d = self.dir
        with open(os.path.join(d, "cupsd.conf"), "w") as f:
            f.write("Listen %s\nLogLevel warn\nWebInterface No\nBrowsing No\nDefaultAuthType None\nMaxJobs 0\n"
                    "PreserveJobHistory Yes\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    % self.socket)
        with open(os.path.join(d, "cups-files.conf"), "w") as f:
            f.write("User lp\nGroup lp\nSystemGroup root\nServerRoot {d}\nRequestRoot {d}/spool\n"
                    "TempDir {d}/spool/tmp\nCacheDir {d}/cache\nStateDir {d}/state\n"
                    "AccessLog {d}/log/access_log\nErrorLog {d}/log/error_log\nPageLog {d}/log/page_log\n"
                    "FileDevice Yes\n".format(d=d))
        out = open(os.path.join(d, "log", "cupsd.out"), "wb")
        self.proc = subprocess.Popen([CUPSD, "-f", "-c", os.path.join(d, "cupsd.conf"), "-s",
                                      os.path.join(d, "cups-files.conf")], stdout=out, stderr=out,
                                     start_new_session=True)
        out.close()
        wait_for(lambda: self._answers() or self.proc.poll() is not None, 30, what="the private cupsd's socket")
        if self.proc.poll() is not None:
            raise AssertionError("cupsd exited: " + self.error_log())

    def _answers(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(self.socket)
            return True
        except OSError:
            return False
        finally:
            s.close()

    def client(self, args):
        """A CUPS client command against this scheduler; raises with its output when it fails."""
        r = subprocess.run(args, env=dict(os.environ, **self.client_env()), capture_output=True, text=True,
                           timeout=60)
        if r.returncode != 0:
            raise AssertionError("%s failed: %s%s" % (" ".join(args), r.stdout, r.stderr))
        return r.stdout

    def add_raw_queue(self, name, port):
        """A queue that hands the job's bytes unchanged to the TCP listener on 127.0.0.1:port."""
        self.client(["lpadmin", "-p", name, "-E", "-v", "socket://127.0.0.1:%d" % port, "-m", "raw"])

    def add_image_queue(self, name, port, dpi, width_px, height_px, model="Test Thermal Printer"):
        """A queue whose driver description gives `dpi` and a page of width_px x height_px device pixels
        with no margins, and which passes PDF through to the TCP listener on 127.0.0.1:port."""
        w = "%.2f" % (width_px * 72.0 / dpi)
        h = "%.2f" % (height_px * 72.0 / dpi)
        size = "%s %s" % (w, h)
        ppd = os.path.join(self.dir, "%s.ppd" % port)
        with open(ppd, "w", encoding="latin-1") as f:
            f.write('*PPD-Adobe: "4.3"\n*FormatVersion: "4.3"\n*FileVersion: "1.0"\n*LanguageVersion: English\n'
                    '*LanguageEncoding: ISOLatin1\n*PCFileName: "TESTRCPT.PPD"\n*Manufacturer: "Test"\n'
                    '*Product: "(%(m)s)"\n*ModelName: "%(m)s"\n*ShortNickName: "%(m)s"\n*NickName: "%(m)s"\n'
                    '*PSVersion: "(3010.000) 0"\n*LanguageLevel: "3"\n*ColorDevice: False\n'
                    '*DefaultColorSpace: Gray\n*FileSystem: False\n*cupsVersion: 2.4\n'
                    '*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"\n'
                    '*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n'
                    '*DefaultPageSize: Roll\n*PageSize Roll/Roll: "<</PageSize[%(s)s]>>setpagedevice"\n'
                    '*CloseUI: *PageSize\n*OpenUI *PageRegion/Media Size: PickOne\n'
                    '*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: Roll\n'
                    '*PageRegion Roll/Roll: "<</PageSize[%(s)s]>>setpagedevice"\n*CloseUI: *PageRegion\n'
                    '*DefaultImageableArea: Roll\n*ImageableArea Roll/Roll: "0 0 %(s)s"\n'
                    '*DefaultPaperDimension: Roll\n*PaperDimension Roll/Roll: "%(s)s"\n'
                    '*OpenUI *Resolution/Resolution: PickOne\n*OrderDependency: 10 AnySetup *Resolution\n'
                    '*DefaultResolution: %(d)ddpi\n*Resolution %(d)ddpi/%(d)d DPI: '
                    '"<</HWResolution[%(d)d %(d)d]>>setpagedevice"\n*CloseUI: *Resolution\n'
                    % {"m": model, "s": size, "d": dpi})
        self.client(["lpadmin", "-p", name, "-E", "-v", "socket://127.0.0.1:%d" % port, "-P", ppd])

    def jobs(self):
        """Lines of `lpstat -W all -o`: every job the scheduler knows."""
        return [line for line in self.client(["lpstat", "-W", "all", "-o"]).splitlines() if line.strip()]

    def error_log(self):
        path = os.path.join(self.dir, "log", "error_log")
        if not os.path.exists(path):
            return ""
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __exit__(self, *exc):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


class DeviceListener:
    """A printer device on 127.0.0.1: keeps the bytes of every connection and when its last byte came."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.lock = threading.Lock()
        self.jobs = []   # (bytes, time of the last byte)
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def _serve(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            data, last = bytearray(), time.time()
            conn.settimeout(0.2)
            with conn:
                while not self.stopping:
                    try:
                        chunk = conn.recv(65536)
                    except socket.timeout:
                        continue
                    if not chunk:
                        break
                    data += chunk
                    last = time.time()
            with self.lock:
                self.jobs.append((bytes(data), last))

    def received(self):
        with self.lock:
            return [data for data, _ in self.jobs]

    def times(self):
        with self.lock:
            return [last for _, last in self.jobs]

    def wait_for_jobs(self, count, timeout=60):
        wait_for(lambda: len(self.received()) >= count, timeout, interval=0.1,
                 what="%d finished connection(s) on port %d" % (count, self.port))
        return self.received()

    def __exit__(self, *exc):
        self.stopping = True
        self.thread.join(5)
        self.sock.close()
