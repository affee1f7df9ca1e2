"""The test CRM and the fake network printers, run inside the test's network namespace by crm_env.

    python3 crm_server.py WORKDIR

WORKDIR holds server.json (written by crm_env): the https address, certificate and key, the CRM and API
host names, the printers to listen as, and the files to serve. The server answers:
  GET  /auth              200 (the connect view's probe); when WORKDIR/auth names another status
                          (crm_env's set_auth), that status, or no answer at all for "silent"
  GET  /                  the test's CRM page
  GET  /files/<name>      a file of the test (images), CORS-readable from the CRM origin
  GET  /redirect/<name>   302 to /files/<name>
  GET  /status/<code>     that status, no body
  GET  /attachment/<name> the file <name> as a download (Content-Disposition: attachment)
  GET  /auth-required     401 asking for Basic credentials
  GET  /redirect-to?<url> 302 to <url>, whatever its scheme
  POST /report            one JSON document from the page, appended to reports.jsonl
Each answered request is a line of requests.log: its time (seconds since the epoch), its Host and its
request line with the status.
Every printer connection is read until the sender shuts its side down (or resets it) and kept as
printer-<host>-<port>-<n>.bin, with the time its last byte arrived (seconds since the epoch) in
printer-<host>-<port>-<n>.bin.time; while it is read, printer-<host>-<port>-<n>.received holds the
number of bytes so far. A printer may set "receive_buffer" (SO_RCVBUF before listen, as a printer's
small network stack) and "schedule", what it does with its connections in turn (the n-th connection
takes entry n modulo its length): "read" (the default), "reset" or "close" (after 8 KB: a reset, or an
orderly close with the rest unread), "stall" (accepts and never reads; kept as 0 bytes once the sender
gives the connection up, or after 20 s). A printer may also set "read_rate", the bytes a second it
reads at (as a printer that takes its data as fast as it prints). "ready" is written once everything
listens.
"""

import http.server
import json
import os
import select
import socket
import ssl
import struct
import sys
import threading
import time


def main():
    workdir = sys.argv[1]
    with open(os.path.join(workdir, "server.json")) as f:
        conf = json.load(f)
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            with lock, open(os.path.join(workdir, "requests.log"), "a") as log:
                log.write("%.3f %s %s\n" % (time.time(), self.headers.get("Host", ""), fmt % args))

        def send(self, code, body=b"", ctype="text/plain", extra=None):
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Access-Control-Allow-Origin", conf["crm_origin"])
            for k, v in (extra or {}).items():
                self.send_header(k, v)
            self.end_headers()
            if body and self.command != "HEAD":
                self.wfile.write(body)

        def answer_auth(self):
            try:
                with open(os.path.join(workdir, "auth")) as f:
                    mode = f.read().strip()
            except FileNotFoundError:
                mode = "200"
            if mode == "silent":
                # The connection stays open and nothing is sent until the client gives up.
                self.close_connection = True
                self.rfile.read(1)
                return None
            code = int(mode)
            extra = {"Location": conf["crm_origin"] + "/login"} if 300 <= code < 400 else None
            return self.send(code, b"auth", extra=extra)

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path == "/auth":
                return self.answer_auth()
            if path == "/":
                with open(os.path.join(workdir, "page.html"), "rb") as f:
                    return self.send(200, f.read(), "text/html; charset=utf-8")
            if path.startswith("/files/"):
                name = os.path.basename(path[len("/files/"):])
                entry = conf["files"].get(name)
                if entry is None:
                    return self.send(404)
                with open(os.path.join(workdir, "files", name), "rb") as f:
                    return self.send(200, f.read(), entry)
            if path.startswith("/attachment/"):
                name = os.path.basename(path[len("/attachment/"):])
                if name not in conf["files"]:
                    return self.send(404)
                with open(os.path.join(workdir, "files", name), "rb") as f:
                    return self.send(200, f.read(), "application/octet-stream",
                                     extra={"Content-Disposition": 'attachment; filename="%s"' % name})
            if path == "/auth-required":
                return self.send(401, extra={"WWW-Authenticate": 'Basic realm="Sign in to continue"'})
            if path == "/redirect-to":
                return self.send(302, extra={"Location": self.path.split("?", 1)[1]})
            if path.startswith("/redirect/"):
                return self.send(302, extra={"Location": "/files/" + os.path.basename(path)})
            if path.startswith("/status/"):
                return self.send(int(path.rsplit("/", 1)[1]))
            return self.send(404)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            if self.path == "/report":
                with lock, open(os.path.join(workdir, "reports.jsonl"), "ab") as f:
                    f.write(body.replace(b"\n", b" ") + b"\n")
                return self.send(204)
            return self.send(404)

        def do_OPTIONS(self):
            self.send(204, extra={"Access-Control-Allow-Methods": "GET, POST",
                                  "Access-Control-Allow-Headers": "content-type"})

    server = http.server.ThreadingHTTPServer((conf["address"], 443), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(conf["cert"], conf["key"])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    def listen(host, port, receive_buffer=0):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if receive_buffer:
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        listener.bind((host, port))
        listener.listen(16)
        return listener

    def note_received(name, count):
        with open(name + ".received.part", "w") as f:
            f.write(str(count))
        os.replace(name + ".received.part", name + ".received")

    def read_all(conn, name, limit=None, rate=0):
        data = bytearray()
        started = time.monotonic()
        while limit is None or len(data) < limit:
            if rate:
                # Paced as a printer that prints what it takes: the next read waits for its moment.
                time.sleep(max(0.0, started + len(data) / rate - time.monotonic()))
            try:
                chunk = conn.recv(4096 if rate else 65536)
            except OSError:
                break  # a reset: what arrived before it is kept
            if not chunk:
                break
            data += chunk
            note_received(name, len(data))
        return data

    def wait_for_hang_up(conn, limit=20.0):
        """Until the sender ends the connection, at most `limit` seconds (past any copy's limit), so a
        sender that leaves its side to the system does not hold the printer for good."""
        poller = select.poll()
        poller.register(conn, select.POLLRDHUP)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if any(events & (select.POLLRDHUP | select.POLLHUP | select.POLLERR)
                   for _, events in poller.poll(max(1, int((deadline - time.monotonic()) * 1000)))):
                return

    def printer(listener, host, port, schedule, rate):
        count = 0
        while True:
            conn, _ = listener.accept()
            count += 1
            name = os.path.join(workdir, "printer-%s-%d-%d.bin" % (host, port, count))
            mode = schedule[(count - 1) % len(schedule)]
            if mode == "stall":
                wait_for_hang_up(conn)
                data = b""
            elif mode in ("reset", "close"):
                data = read_all(conn, name, 8192)
                if mode == "reset":
                    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            else:
                data = read_all(conn, name, rate=rate)
            ended = time.time()
            conn.close()
            with open(name + ".time", "w") as f:
                f.write("%.6f" % ended)
            with open(name + ".part", "wb") as f:
                f.write(data)
            os.rename(name + ".part", name)

    for p in conf["printers"]:
        listener = listen(p["host"], p["port"], p.get("receive_buffer", 0))
        threading.Thread(target=printer, args=(listener, p["host"], p["port"], p.get("schedule", ["read"]), p.get("read_rate", 0)),
                         daemon=True).start()

    with open(os.path.join(workdir, "ready"), "w") as f:
        f.write("ready")
    threading.Event().wait()


if __name__ == "__main__":
    main()
