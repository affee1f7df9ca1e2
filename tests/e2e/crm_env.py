"""A private network for end-to-end tests: a network namespace made by the test, with the test CRM
(https on 10.99.0.1:443, its own test CA) and fake network printers on other 10.99.0.x addresses, and
the program started inside it. Nothing is sent to any address outside the namespace.

    with Desktop() as desktop, CrmEnvironment(page_html, printers=[("10.99.0.20", 9100)]) as crm:
        program = crm.program(desktop, exe, settings={...}).start()
        ...
        crm.wait_for_report("done")
        crm.printer_jobs("10.99.0.20", 9100)

The namespace gets a veth pair with 10.99.0.1/24 on one end (a non-loopback interface, so the web
view's name resolution works), /etc/netns/<ns>/hosts naming the configured CRM and API hosts as
10.99.0.1, and /etc/netns/<ns>/ssl/certs/ca-certificates.crt = the system bundle + the test CA; `ip
netns exec` binds both over /etc for every process started in it. Needs root, the ip command and
openssl; `unavailable()` says why a test must be skipped. Everything is removed at the end.
"""

import json
import os
import secrets
import shutil
import signal
import subprocess
import tempfile

from harness import Program, build_config, bus_env, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

# The test pages' way to tell the test something: one named JSON value posted to the CRM's /report
# (read back with CrmEnvironment.report). Put into a page's script as %(report)s.
REPORT_JS = """function report(name, value) {
  return fetch('/report', { method: 'POST', headers: { 'content-type': 'application/json' },
                            body: JSON.stringify({ name: name, value: value }) });
}"""
# A page's way to wait for the test: phase(name) reports 'waiting' with the name, then waits until the
# test writes that name into the file "go" (CrmEnvironment.go; the environment needs a file "go" among
# its files). Put into a page's script after REPORT_JS as %(phase)s.
PHASE_JS = """async function phase(name) {
  await report('waiting', name);
  for (;;) {
    try {
      var r = await fetch('/files/go', { cache: 'no-store' });
      if ((await r.text()).trim() === name) return;
    } catch (e) {}
    await new Promise(function (done) { setTimeout(done, 50); });
  }
}"""
CRM_ADDRESS = "10.99.0.1"


def unavailable():
    """Why this machine cannot make the environment, or None."""
    if os.geteuid() != 0:
        return "network namespaces need root"
    for tool in ("ip", "openssl", "dbus-daemon"):
        if shutil.which(tool) is None:
            return tool + " is not installed"
    if not os.path.exists(SYSTEM_BUNDLE):
        return "no system certificate bundle"
    if subprocess.run(["ip", "netns", "list"], capture_output=True).returncode != 0:
        return "ip netns does not work here"
    return None


def _run(args, **kw):
    r = subprocess.run(args, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        raise AssertionError("%s failed: %s" % (" ".join(args), r.stderr.strip()))
    return r.stdout


def _host_of(origin):
    return origin.split("://", 1)[1].split("/", 1)[0].split(":", 1)[0]


class CrmEnvironment:
    """The namespace, the test CRM and the printers.

    page_html: the CRM page served at "/".
    printers: (address, port) pairs in 10.99.0.2 .. 10.99.0.254 that accept raw print jobs, or (address,
        port, options) with the options of crm_server.py's printers ("receive_buffer", "schedule").
    files: name -> (content type, bytes), served under /files/<name>.
    crm_origin, api_origin: the origins the program was built with (by default the build's configuration).
    extra_hosts: more host names the same server answers for (with the same page and files).
    """

    def __init__(self, page_html, printers=(), files=None, crm_origin=None, api_origin=None, extra_hosts=()):
        self.page_html = page_html
        self.printers = list(printers)
        self.files = dict(files or {})
        self.crm_origin = crm_origin or build_config("ZAVO_CRM_ORIGIN")
        self.api_origin = api_origin or build_config("ZAVO_API_ORIGIN")
        self.extra_hosts = tuple(extra_hosts)
        self.ns = "zr-" + secrets.token_hex(4)
        self.etc = os.path.join("/etc/netns", self.ns)
        self.work = tempfile.mkdtemp(prefix="zavo-crm-")
        os.chmod(self.work, 0o755)
        self.procs = []
        self.bus_pid = None

    # --- set-up -------------------------------------------------------------------------------------

    def __enter__(self):
        try:
            self._make_certificates()
            self._make_namespace()
            self._write_etc()
            self._start_server()
            self._start_bus()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _hosts(self):
        return sorted({_host_of(self.crm_origin), _host_of(self.api_origin), *self.extra_hosts})

    def _make_certificates(self):
        d = self.work
        hosts = self._hosts()
        _run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=ZAVO test CA",
              "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-addext", "basicConstraints=critical,CA:TRUE",
              "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        _run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + hosts[0], "-keyout",
              d + "/server.key", "-out", d + "/server.csr"])
        with open(d + "/server.ext", "w") as f:
            f.write("subjectAltName=" + ",".join("DNS:" + h for h in hosts) + "\n")
            f.write("extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
        _run(["openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
              "-CAcreateserial", "-days", "2", "-extfile", d + "/server.ext", "-out", d + "/server.pem"])

    def _make_namespace(self):
        _run(["ip", "netns", "add", self.ns])
        ip = ["ip", "-n", self.ns]
        _run(ip + ["link", "set", "lo", "up"])
        _run(ip + ["link", "add", "zcrm0", "type", "veth", "peer", "name", "zcrm1"])
        _run(ip + ["addr", "add", CRM_ADDRESS + "/24", "dev", "zcrm0"])
        for address in sorted({p[0] for p in self.printers}):
            _run(ip + ["addr", "add", address + "/32", "dev", "zcrm0"])
        _run(ip + ["link", "set", "zcrm0", "up"])
        _run(ip + ["link", "set", "zcrm1", "up"])

    def _write_etc(self):
        os.makedirs(os.path.join(self.etc, "ssl", "certs"))
        with open(os.path.join(self.etc, "hosts"), "w") as f:
            f.write("127.0.0.1 localhost\n")
            for host in self._hosts():
                f.write("%s %s\n" % (CRM_ADDRESS, host))
        with open(SYSTEM_BUNDLE, "rb") as src, open(os.path.join(self.work, "ca.pem"), "rb") as ca, \
                open(os.path.join(self.etc, "ssl", "certs", "ca-certificates.crt"), "wb") as out:
            out.write(src.read())
            out.write(b"\n")
            out.write(ca.read())

    def _start_server(self):
        os.makedirs(os.path.join(self.work, "files"))
        for name, (ctype, body) in self.files.items():
            with open(os.path.join(self.work, "files", name), "wb") as f:
                f.write(body)
        with open(os.path.join(self.work, "page.html"), "w") as f:
            f.write(self.page_html)
        conf = {"address": CRM_ADDRESS, "cert": self.work + "/server.pem", "key": self.work + "/server.key",
                "crm_origin": self.crm_origin, "files": {n: t for n, (t, _) in self.files.items()},
                "printers": [dict(p[2] if len(p) > 2 else {}, host=p[0], port=p[1]) for p in self.printers]}
        with open(os.path.join(self.work, "server.json"), "w") as f:
            json.dump(conf, f)
        log = open(os.path.join(self.work, "server.log"), "wb")
        self.procs.append(subprocess.Popen(self.exec_prefix() + ["python3", os.path.join(HERE, "crm_server.py"),
                                                                   self.work], stdout=log, stderr=log,
                                           start_new_session=True))
        wait_for(lambda: os.path.exists(os.path.join(self.work, "ready")) or self.procs[0].poll() is not None, 20,
                 what="the test CRM to listen")
        if self.procs[0].poll() is not None:
            raise AssertionError("the test CRM did not start: " + self.server_log())

    def _start_bus(self):
        # An abstract socket of the desktop's bus is not reachable from another network namespace, so
        # the program gets a session bus of its own on a socket path.
        self.bus_address = "unix:path=" + os.path.join(self.work, "bus")
        out = _run(self.exec_prefix() + ["dbus-daemon", "--session", "--fork", "--print-pid=1",
                                         "--address=" + self.bus_address], env=bus_env(self.work))
        self.bus_pid = int(out.split()[0])

    # --- use ----------------------------------------------------------------------------------------

    def exec_prefix(self):
        return ["ip", "netns", "exec", self.ns]

    def program(self, desktop, exe, settings=None, identifier=None):
        """The program, to be started inside the namespace, with settings.json written beforehand."""
        identifier = identifier or build_config("ZAVO_APP_IDENTIFIER")
        p = NamespacedProgram(self, desktop, exe)
        if settings is not None:
            folder = os.path.join(p.data_home, identifier)
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "settings.json"), "w") as f:
                json.dump(settings, f, indent=2)
        p.data_dir = os.path.join(p.data_home, identifier)
        p.identifier = identifier
        return p

    def owns_name(self, name):
        """Whether a connection on the programs' session bus owns `name` (an unanswered question counts as
        yes). A killed program's name is let go once the bus has seen its connection close, which on a
        loaded machine can come after its process is gone."""
        asked = subprocess.run(["dbus-send", "--bus=" + self.bus_address, "--print-reply=literal",
                                "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                               capture_output=True, text=True, timeout=30)
        return asked.returncode != 0 or "true" in asked.stdout

    def set_auth(self, mode):
        """What the test CRM answers on /auth from now on: a status code ("200", "302", "404") or
        "silent" (the connection is held open and nothing is sent)."""
        path = os.path.join(self.work, "auth")
        with open(path + ".part", "w") as f:
            f.write(str(mode))
        os.rename(path + ".part", path)

    def reports(self):
        """The documents the page posted to /report, in order."""
        path = os.path.join(self.work, "reports.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            return [json.loads(line) for line in f if line.strip()]

    def report(self, name):
        for r in self.reports():
            if isinstance(r, dict) and r.get("name") == name:
                return r.get("value")
        return None

    def wait_for_report(self, name, timeout=90):
        wait_for(lambda: any(isinstance(r, dict) and r.get("name") == name for r in self.reports()), timeout,
                 interval=0.2, what="the page's report %r (reports so far: %r)" % (name, self.reports()))
        return self.report(name)

    def go(self, phase):
        """Lets a page waiting in phase(`phase`) go on."""
        path = os.path.join(self.work, "files", "go")
        with open(path + ".part", "w") as f:
            f.write(phase)
        os.rename(path + ".part", path)

    def printer_jobs(self, host, port):
        """The bytes of every finished connection to the printer, in order."""
        jobs = []
        n = 1
        while True:
            path = os.path.join(self.work, "printer-%s-%d-%d.bin" % (host, port, n))
            if not os.path.exists(path):
                return jobs
            with open(path, "rb") as f:
                jobs.append(f.read())
            n += 1

    def wait_for_printer_jobs(self, host, port, count, timeout=60):
        """printer_jobs once at least `count` connections have ended there. The program answers a print
        when it has sent the bytes and ended its side; the printer keeps them a moment later."""
        return wait_for(lambda: len(self.printer_jobs(host, port)) >= count and self.printer_jobs(host, port),
                        timeout, interval=0.2, what="%d job(s) at the printer %s:%d" % (count, host, port))

    def printer_received(self, host, port, n=1):
        """How many bytes the printer's connection number `n` has read so far (0 before the first)."""
        try:
            with open(os.path.join(self.work, "printer-%s-%d-%d.bin.received" % (host, port, n))) as f:
                return int(f.read() or 0)
        except OSError:
            return 0

    def printer_times(self, host, port):
        """When the last byte of each finished connection arrived (seconds since the epoch), in order."""
        return [float(open(os.path.join(self.work, "printer-%s-%d-%d.bin.time" % (host, port, n))).read())
                for n in range(1, len(self.printer_jobs(host, port)) + 1)]

    def requests(self):
        path = os.path.join(self.work, "requests.log")
        if not os.path.exists(path):
            return ""
        with open(path) as f:
            return f.read()

    def server_log(self):
        with open(os.path.join(self.work, "server.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    # --- tear-down ----------------------------------------------------------------------------------

    def __exit__(self, *exc):
        for p in self.procs:
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except OSError:
                    pass
                p.wait()
        if self.bus_pid:
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except OSError:
                pass
        # Whatever still runs in the namespace (a process the test started there) is ended first.
        pids = subprocess.run(["ip", "netns", "pids", self.ns], capture_output=True, text=True).stdout.split()
        for pid in pids:
            try:
                os.kill(int(pid), signal.SIGKILL)
            except (OSError, ValueError):
                pass
        subprocess.run(["ip", "netns", "del", self.ns], capture_output=True)
        shutil.rmtree(self.etc, ignore_errors=True)
        shutil.rmtree(self.work, ignore_errors=True)


class NamespacedProgram(Program):
    """The harness's program, started inside the environment's namespace with its own session bus."""

    def __init__(self, env, desktop, exe):
        super().__init__(desktop, exe, extra_env={"DBUS_SESSION_BUS_ADDRESS": env.bus_address})
        self.crm_env = env

    def start(self):
        # The first program on its bus: one started while the bus still holds the name of the program
        # that ran before it would only hand its start over to that one and end, without a window.
        wait_for(lambda: not self.crm_env.owns_name(self.identifier), 30,
                 what="the bus to let go of the last program's name")
        self.stdout = open(self.stdout_path, "wb")
        self.proc = subprocess.Popen(self.crm_env.exec_prefix() + [self.exe], env=self.env, stdout=self.stdout,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        return self

    def data_file(self, name):
        path = os.path.join(self.data_dir, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")


def decode_escpos(data):
    """Reads an ESC/POS raster receipt: ESC @, ESC a 0, GS v 0 bands, ESC d 3, GS V 66 0. Returns
    (width, height, rows of booleans, number of bands) or raises AssertionError naming what is wrong."""
    at = 0

    def expect(prefix, what):
        nonlocal at
        if data[at:at + len(prefix)] != prefix:
            raise AssertionError("expected %s at byte %d, found %r" % (what, at, data[at:at + len(prefix)]))
        at += len(prefix)

    expect(b"\x1b\x40", "ESC @")
    expect(b"\x1b\x61\x00", "ESC a 0")
    width, rows, bands = None, [], 0
    while data[at:at + 2] == b"\x1d\x76":
        expect(b"\x1d\x76\x30\x00", "GS v 0")
        row_bytes = data[at] | data[at + 1] << 8
        count = data[at + 2] | data[at + 3] << 8
        at += 4
        if not 1 <= count <= 256:
            raise AssertionError("band of %d rows" % count)
        if width is not None and row_bytes * 8 != width:
            raise AssertionError("bands of different widths")
        width = row_bytes * 8
        for _ in range(count):
            line = data[at:at + row_bytes]
            if len(line) != row_bytes:
                raise AssertionError("short band")
            rows.append([(line[x // 8] >> (7 - x % 8)) & 1 == 1 for x in range(width)])
            at += row_bytes
        bands += 1
    expect(b"\x1b\x64\x03", "ESC d 3")
    expect(b"\x1d\x56\x42\x00", "GS V 66 0")
    if at != len(data):
        raise AssertionError("%d bytes after the cut" % (len(data) - at))
    return width, len(rows), rows, bands


def png(width, height, grey=0):
    """A grey PNG of one colour."""
    import struct
    import zlib

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes([grey]) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
