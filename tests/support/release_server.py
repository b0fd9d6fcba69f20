#!/usr/bin/env python3
"""The release server of the download tests: serves the files of its working directory as
`python3 -m http.server` does, and makes up files that need no room on disk.

A request for ".../generated_<size>[_<how>].<anything>" is answered with <size> random bytes:
  (none)          Content-Length <size>, every byte
  cut<n>          Content-Length <size>, the connection closed after n bytes
  claim<n>        Content-Length n, <size> bytes sent, then the connection closed
  chunked         chunked transfer encoding, every byte
  chunkedcut<n>   chunked, the connection closed after n bytes, without the closing chunk
  gzip            every byte, gzip-compressed on the way (Content-Encoding), Content-Length of the
                  compressed body
  silent          nothing at all: the request is read and the connection held open, unanswered
  stall<n>        Content-Length <size>, n bytes, then nothing more on a connection held open
  drip<n>         Content-Length <size>, one byte every n milliseconds
  late<n>         Content-Length <size>, half of the bytes, then the connection closed n milliseconds later:
                  a file that fails only once another one has come
  inflate<k>      chunked and gzip-compressed on the way, made so that it inflates about k times
                  (k = 0: all zero bytes, as far as gzip packs them); made as it goes, so <size> may be
                  far more than the memory or the disk of the machine
  redirect        a redirect to the file without the "_redirect" on this server
  redirecthost    a redirect to that file on this server under another host name ("localhost" for
                  127.0.0.1)
  redirectloop    a redirect to itself, for ever; each request adds a line to "<file name>.hops"
A connection held open ends when the client closes it (or after ten minutes).
When the body has gone out (or been cut), "<bytes sent> <sha256 of them>" is written to
"<file name>.sent" in the working directory, so that a test can compare what it saved; for inflate<k>
the line goes on with " <compressed bytes sent>".

A server that moved (--moved-to SCHEME://HOST) answers every request that names another host with a 301
to the same path on SCHEME://HOST and its own port, and serves those that name HOST. With --tls CERT it
speaks HTTPS, with the certificate and key in the PEM file CERT, which it makes (self-signed, for 127.0.0.1
and localhost) when there is none.

Usage: release_server.py [--bind ADDRESS] [--moved-to SCHEME://HOST] [--tls CERT] PORT
"""

import argparse
import gzip
import hashlib
import http.server
import os
import re
import socket
import ssl
import subprocess
import time
import zlib

CHUNK = 64 * 1024
HOLD_SECONDS = 600
GENERATED = re.compile(r"generated_(\d+)(?:_([a-z]+)(\d*))?\.[^/]*$")


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.server.moved_to and self.moved():
            return
        path = self.path.split("?", 1)[0]
        match = GENERATED.search(path)
        if not match:
            return super().do_GET()
        size, how, n = int(match.group(1)), match.group(2) or "", int(match.group(3) or 0)
        if how == "redirectloop":
            with open(os.path.basename(path) + ".hops", "a") as out:
                out.write("hop\n")
            return self.send_moved(302, self.path)
        if how.startswith("redirect"):
            return self.send_redirect(path, match, how == "redirecthost")
        digest = hashlib.sha256()
        sent = [0, 0]  # bytes of the file, bytes on the wire when compressed
        try:
            self.send_generated(size, how, n, digest, sent)
            self.wfile.flush()
        except OSError:
            pass  # the client went away
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        name = os.path.basename(path)
        with open(name + ".sent.tmp", "w") as out:
            out.write("%d %s%s\n" % (sent[0], digest.hexdigest(), " %d" % sent[1] if how == "inflate" else ""))
        os.replace(name + ".sent.tmp", name + ".sent")

    def send_redirect(self, path, match, other_host):
        target = path[:match.start(2) - 1] + path[match.end(3):]
        if other_host:
            host, port = self.server.server_address[:2]
            target = "http://%s:%d%s" % ("localhost" if host == "127.0.0.1" else "127.0.0.1", port, target)
        self.send_moved(302, target)

    def send_moved(self, status, target):
        self.send_response(status)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()

    # A request that names another host than the one the server moved to is sent there; True when it was.
    def moved(self):
        scheme, host = self.server.moved_to.split("://", 1)
        named = (self.headers.get("Host") or "").rsplit(":", 1)[0]
        if named == host:
            return False
        self.send_moved(301, "%s://%s:%d%s" % (scheme, host, self.server.server_address[1], self.path))
        return True

    # Keeps the connection open, unanswered, until the client closes it.
    def hold(self):
        self.wfile.flush()
        self.connection.settimeout(HOLD_SECONDS)
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass

    # Sends the made-up file; counts in sent[0] its bytes that went out.
    def send_generated(self, size, how, n, digest, sent):
        if how == "silent":
            return self.hold()
        self.protocol_version = "HTTP/1.1"  # for chunked replies; stored files stay HTTP/1.0 as in http.server
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        if how == "gzip":  # compressed whole: for small sizes only
            body = os.urandom(size)
            digest.update(body)
            packed = gzip.compress(body)
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(packed)))
            self.end_headers()
            self.wfile.write(packed)
            sent[0] = size
            return
        if how == "inflate":
            return self.send_inflating(size, n, digest, sent)
        chunked = how.startswith("chunked")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(n if how == "claim" else size))
        self.end_headers()
        stop = n if how in ("cut", "chunkedcut", "stall") else size // 2 if how == "late" else size
        block_size = 1 if how == "drip" else CHUNK
        while sent[0] < stop:
            if how == "drip":
                self.wfile.flush()
                time.sleep(n / 1000)
            block = os.urandom(min(block_size, stop - sent[0]))
            digest.update(block)
            self.wfile.write(b"%x\r\n%s\r\n" % (len(block), block) if chunked else block)
            sent[0] += len(block)
        if how == "chunked":
            self.wfile.write(b"0\r\n\r\n")
        if how == "stall":
            self.hold()
        if how == "late":
            self.wfile.flush()
            time.sleep(n / 1000)

    # A gzip stream of <size> bytes that inflates about `ratio` times: each block is random bytes (which
    # gzip cannot pack) followed by zero bytes (which it packs to almost nothing).
    def send_inflating(self, size, ratio, digest, sent):
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        packer = zlib.compressobj(1, zlib.DEFLATED, 31)
        random_part = CHUNK // ratio if ratio else 0

        def put(packed):
            if packed:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(packed), packed))
                sent[1] += len(packed)

        while sent[0] < size:
            length = min(CHUNK, size - sent[0])
            block = os.urandom(min(random_part, length)) + bytes(length - min(random_part, length))
            digest.update(block)
            put(packer.compress(block))
            sent[0] += length
        put(packer.flush())
        self.wfile.write(b"0\r\n\r\n")


# A self-signed certificate with its key for the loopback names, made by the openssl tool.
def make_certificate(path):
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-keyout", path + ".key", "-out", path + ".crt"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(path + ".tmp", "w") as out:
        for part in (".crt", ".key"):
            with open(path + part) as f:
                out.write(f.read())
            os.remove(path + part)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--moved-to", default="")
    parser.add_argument("--tls", default="")
    parser.add_argument("port", type=int)
    args = parser.parse_args()
    # The certificate is there before the port takes connections: a client that waits for the port may
    # read it at once.
    if args.tls and not os.path.exists(args.tls):
        make_certificate(args.tls)
    server = http.server.ThreadingHTTPServer((args.bind, args.port), Handler)
    server.daemon_threads = True
    server.moved_to = args.moved_to
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
