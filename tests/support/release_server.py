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
When the body has gone out (or been cut), "<bytes sent> <sha256 of them>" is written to
"<file name>.sent" in the working directory, so that a test can compare what it saved.

Usage: release_server.py --bind ADDRESS PORT
"""

import argparse
import gzip
import hashlib
import http.server
import os
import re
import socket

CHUNK = 64 * 1024
GENERATED = re.compile(r"generated_(\d+)(?:_([a-z]+)(\d*))?\.[^/]*$")


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        match = GENERATED.search(path)
        if not match:
            return super().do_GET()
        digest = hashlib.sha256()
        sent = 0
        try:
            sent = self.send_generated(int(match.group(1)), match.group(2) or "", int(match.group(3) or 0), digest)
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
            out.write("%d %s\n" % (sent, digest.hexdigest()))
        os.replace(name + ".sent.tmp", name + ".sent")

    # Sends the made-up file; gives the number of its bytes that went out.
    def send_generated(self, size, how, n, digest):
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
            return size
        chunked = how.startswith("chunked")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(n if how == "claim" else size))
        self.end_headers()
        stop = n if how in ("cut", "chunkedcut") else size
        sent = 0
        while sent < stop:
            block = os.urandom(min(CHUNK, stop - sent))
            digest.update(block)
            self.wfile.write(b"%x\r\n%s\r\n" % (len(block), block) if chunked else block)
            sent += len(block)
        if how == "chunked":
            self.wfile.write(b"0\r\n\r\n")
        return sent


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("port", type=int)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer((args.bind, args.port), Handler)
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
