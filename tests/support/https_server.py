#!/usr/bin/env python3
"""Loopback HTTPS server for the tests, standard library only.

At start it makes (unless present in --dir) a throwaway CA ("ca.pem",
"ca.key") and a server certificate for 127.0.0.1 and localhost signed by it
("server.pem", "server.key"); with --wrong-host-cert it serves a certificate
for another host name ("wrong.example") signed by the same CA instead.

It listens on 127.0.0.1 with TLS on --port (0: any free port) and, for the
test harness, with plain HTTP on a second free port. Both serve the same
routes and the same control endpoints. Once both listen, the ready file gets
two lines: the TLS port and the plain port.

Control endpoints (JSON in, JSON out):
  POST /_control/routes   {"path": "/x", ...route...}   set the route of a path
  POST /_control/reset                                 forget routes and the log
  GET  /_control/log      the requests received so far (control requests excluded)
  GET  /_control/log.txt  the same, one request a line: method TAB path
                          (TAB header-name TAB header-value)*, each field
                          percent-encoded (UTF-8, nothing left unescaped but
                          letters, digits and "-._~")

A route (every key optional):
  status        status code (default 200; 302 when "redirect" is given)
  body          body bytes, base64
  file          serve this file's bytes (relative paths are under --dir)
  headers       [[name, value], ...] extra response headers
  redirect      Location header value
  head_delay    seconds to wait before sending the head
  body_delay    seconds to wait between the head and the first body byte
  rate          bytes per second during the body (0: as fast as possible)
  no_length     no Content-Length: the body ends when the connection closes
  length        Content-Length to announce, whatever the body's real size;
                the connection is closed after the body
  close_after   close the connection after this many body bytes
  endless       send body bytes until the client goes away (no length)
  interim       send an interim head with this 1xx status before the real one
Paths match exactly first, then without their query. Unknown paths get 404.
"""

import argparse
import base64
import fcntl
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

CONTROL_PREFIX = "/_control/"


class State:
    def __init__(self, directory):
        self.directory = directory
        self.lock = threading.Lock()
        self.routes = {}
        self.log = []

    def route_for(self, raw_path):
        with self.lock:
            if raw_path in self.routes:
                return self.routes[raw_path]
            bare = raw_path.split("?", 1)[0]
            return self.routes.get(bare)

    def record(self, handler):
        entry = {
            "method": handler.command,
            "path": handler.path,
            "tls": isinstance(handler.connection, ssl.SSLSocket),
            "headers": [[k, v] for k, v in handler.headers.items()],
        }
        with self.lock:
            self.log.append(entry)


def run_openssl(args, cwd):
    subprocess.run(["openssl"] + args, cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_leaf(work, name, san, common_name):
    """Key and certificate `name`.key / `name`.pem signed by the CA in `work`."""
    run_openssl(["req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                 "-subj", "/CN=" + common_name], work)
    with open(os.path.join(work, name + ".ext"), "w") as ext:
        ext.write("subjectAltName=" + san + "\n"
                  "basicConstraints=critical,CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n")
    run_openssl(["x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-days", "30",
                 "-sha256", "-extfile", name + ".ext", "-out", name + ".pem"], work)


def ensure_certificates(directory):
    """Creates the CA and both server certificates unless they exist already."""
    wanted = ["ca.pem", "ca.key", "server.pem", "server.key", "wrong.pem", "wrong.key"]
    with open(os.path.join(directory, ".certificates.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if all(os.path.exists(os.path.join(directory, f)) for f in wanted):
            return
        work = tempfile.mkdtemp(prefix=".certificates-", dir=directory)
        try:
            run_openssl(["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                         "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-sha256",
                         "-subj", "/CN=Lumora Test CA",
                         "-addext", "basicConstraints=critical,CA:TRUE",
                         "-addext", "keyUsage=critical,keyCertSign,cRLSign"], work)
            make_leaf(work, "server", "IP:127.0.0.1,DNS:localhost", "127.0.0.1")
            make_leaf(work, "wrong", "DNS:wrong.example", "wrong.example")
            for f in wanted:
                os.replace(os.path.join(work, f), os.path.join(directory, f))
        finally:
            for f in os.listdir(work):
                os.unlink(os.path.join(work, f))
            os.rmdir(work)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "LumoraTestServer"

    def log_message(self, format, *args):  # noqa: A002 - quiet
        pass

    @property
    def state(self):
        return self.server.state

    # Control ----------------------------------------------------------

    def read_request_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def reply(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def control(self):
        name = self.path[len(CONTROL_PREFIX):].split("?", 1)[0]
        body = self.read_request_body()
        if self.command == "POST" and name == "routes":
            try:
                route = json.loads(body.decode("utf-8"))
                path = route["path"]
            except (ValueError, KeyError, TypeError) as problem:
                self.reply(400, json.dumps({"error": str(problem)}).encode())
                return
            with self.state.lock:
                self.state.routes[path] = route
            self.reply(200, b"{}")
        elif self.command == "POST" and name == "reset":
            with self.state.lock:
                self.state.routes.clear()
                self.state.log.clear()
            self.reply(200, b"{}")
        elif self.command == "GET" and name == "log":
            with self.state.lock:
                text = json.dumps(self.state.log)
            self.reply(200, text.encode())
        elif self.command == "GET" and name == "log.txt":
            def q(text):
                return urllib.parse.quote(text, safe="")
            lines = []
            with self.state.lock:
                for entry in self.state.log:
                    fields = [q(entry["method"]), q(entry["path"])]
                    for k, v in entry["headers"]:
                        fields += [q(k), q(v)]
                    lines.append("\t".join(fields) + "\n")
            self.reply(200, "".join(lines).encode(), "text/plain")
        else:
            self.reply(404, b'{"error": "unknown control request"}')

    # Serving ----------------------------------------------------------

    def route_body(self, route):
        if "file" in route:
            path = route["file"]
            if not os.path.isabs(path):
                path = os.path.join(self.state.directory, path)
            with open(path, "rb") as f:
                return f.read()
        return base64.b64decode(route.get("body", ""))

    def close_cleanly(self):
        """Ends the connection with a TLS close_notify, so that the peer sees
        an orderly end of stream rather than a broken connection."""
        self.close_connection = True
        try:
            self.wfile.flush()
            if isinstance(self.connection, ssl.SSLSocket):
                self.connection.settimeout(2)
                self.connection.unwrap()
        except (OSError, ValueError):
            pass

    def send_body(self, body, route):
        rate = float(route.get("rate") or 0)
        step = len(body) if rate <= 0 else max(1, int(rate / 20))
        offset = 0
        while offset < len(body):
            piece = body[offset:offset + step]
            self.wfile.write(piece)
            self.wfile.flush()
            offset += len(piece)
            if rate > 0:
                time.sleep(len(piece) / rate)

    def send_endless(self, route):
        rate = float(route.get("rate") or 0)
        piece = b"lumora-endless-body\n" * 3277  # about 64 KiB
        if rate > 0:
            piece = piece[:max(1, int(rate / 20))]
        while True:
            self.wfile.write(piece)
            self.wfile.flush()
            if rate > 0:
                time.sleep(len(piece) / rate)

    def serve(self):
        self.read_request_body()
        route = self.state.route_for(self.path)
        if route is None:
            self.reply(404, b"not found\n", "text/plain")
            return
        time.sleep(float(route.get("head_delay") or 0))
        body = self.route_body(route)
        status = int(route.get("status") or (302 if "redirect" in route else 200))
        close_after = route.get("close_after")
        endless = bool(route.get("endless"))
        no_length = bool(route.get("no_length")) or endless

        if route.get("interim"):
            self.wfile.write(b"HTTP/1.1 %d Interim\r\nLink: </unused>; rel=preload\r\n\r\n"
                             % int(route["interim"]))
        self.send_response(status)
        if "redirect" in route:
            self.send_header("Location", route["redirect"])
        for name, value in route.get("headers", []):
            self.send_header(name, value)
        if not no_length:
            self.send_header("Content-Length", str(route.get("length", len(body))))
        if no_length or "length" in route or close_after is not None:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()

        time.sleep(float(route.get("body_delay") or 0))
        if endless:
            self.send_endless(route)
        if close_after is not None:
            self.send_body(body[:int(close_after)], route)
        else:
            self.send_body(body, route)
        if no_length or "length" in route or close_after is not None:
            self.close_cleanly()

    def handle_request(self):
        if self.path.startswith(CONTROL_PREFIX):
            self.control()
            return
        self.state.record(self)
        try:
            self.serve()
        except (OSError, ValueError):
            self.close_connection = True

    do_GET = handle_request
    do_POST = handle_request
    do_HEAD = handle_request
    do_PUT = handle_request
    do_DELETE = handle_request


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, state, context=None):
        super().__init__(address, Handler)
        self.state = state
        if context is not None:
            # The handshake happens lazily in the request's own thread, so a
            # client that never completes it holds up nobody else.
            self.socket = context.wrap_socket(self.socket, server_side=True,
                                              do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        pass  # clients that reject our certificate or hang up are expected


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--ready-file")
    parser.add_argument("--wrong-host-cert", action="store_true")
    args = parser.parse_args()

    directory = os.path.abspath(args.dir)
    os.makedirs(directory, exist_ok=True)
    ensure_certificates(directory)
    name = "wrong" if args.wrong_host_cert else "server"
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(directory, name + ".pem"), os.path.join(directory, name + ".key"))
    context.set_alpn_protocols(["http/1.1"])

    state = State(directory)
    secure = Server(("127.0.0.1", args.port), state, context)
    plain = Server(("127.0.0.1", 0), state)
    for server in (secure, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()

    if args.ready_file:
        temporary = args.ready_file + ".tmp"
        with open(temporary, "w") as ready:
            ready.write("%d\n%d\n" % (secure.server_address[1], plain.server_address[1]))
        os.replace(temporary, args.ready_file)
    else:
        print(secure.server_address[1], plain.server_address[1], flush=True)

    # The test process that started us may die without stopping us (a crash,
    # a kill, a closed pipe); then we are handed to another parent and go
    # too, so that no stray server keeps the test port.
    parent = os.getppid()
    try:
        while os.getppid() == parent:
            time.sleep(0.5)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
