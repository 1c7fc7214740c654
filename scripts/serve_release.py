#!/usr/bin/env python3
"""Serves a release directory over HTTPS on loopback with a throwaway CA.

A stand-in for a publisher's web server in the demo: it makes a private
certificate authority and a certificate for 127.0.0.1 with the openssl
tool, serves the files below --root, and writes the chosen port to
--ready-file once it listens. Point SSL_CERT_FILE at <certs>/ca.pem to
trust it.
"""
import argparse
import functools
import http.server
import os
import ssl
import subprocess


def openssl(args, cwd):
    subprocess.run(["openssl"] + args, cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certificates(directory):
    openssl(["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-sha256",
             "-subj", "/CN=Lumora demo CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"], directory)
    openssl(["req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", "server.key", "-out", "server.csr",
             "-subj", "/CN=127.0.0.1"], directory)
    with open(os.path.join(directory, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "basicConstraints=critical,CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n")
    openssl(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-days", "2",
             "-sha256", "-extfile", "server.ext", "-out", "server.pem"], directory)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Like production web servers: the head and the body go out without
    # waiting for the client's delayed acknowledgement (a 40 ms stall).
    disable_nagle_algorithm = True

    def log_message(self, format, *args):  # noqa: A002
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="directory whose files are served")
    parser.add_argument("--certs", required=True, help="directory for the throwaway CA and certificate")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--ready-file", required=True)
    args = parser.parse_args()

    os.makedirs(args.certs, exist_ok=True)
    if not os.path.exists(os.path.join(args.certs, "server.pem")):
        make_certificates(args.certs)

    handler = functools.partial(QuietHandler, directory=args.root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.certs, "server.pem"), os.path.join(args.certs, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(args.ready_file + ".tmp", "w") as ready:
        ready.write(str(server.server_address[1]))
    os.replace(args.ready_file + ".tmp", args.ready_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
