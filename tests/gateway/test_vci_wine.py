"""Runs the cross-built Windows DLL in a Windows program under wine.

Usage: test_vci_wine.py DLL CLIENT_SOURCE WINEPREFIX

Cross-compiles wine_client.c with mingw-w64, puts it beside the DLL in a
temporary folder and runs it under wine against a gateway played here on
127.0.0.1: the client's two frames must arrive as the exact 13-byte wire
frames, the three frames sent back in pieces that cut through them must
reach the client whole, and the client must close, unload the DLL and exit 0.
Exits 77 (skipped) when the mingw-w64 compiler or wine is missing.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77

# What the client transmits, written out here byte by byte.
EXPECTED_FROM_CLIENT = (
    bytes([0x02, 0x00, 0x00, 0x01, 0x23, 0x11, 0x22, 0, 0, 0, 0, 0, 0])
    + bytes([0xC8, 0x18, 0xFF, 0x50, 0xE5, 1, 2, 3, 4, 5, 6, 7, 8])
)
# What the gateway sends back: standard 0x7FF with 8 bytes; extended remote
# 0x1ABCDEF0 with none; 0x001 whose info byte says 12 bytes.
TO_CLIENT = (
    bytes([0x08, 0x00, 0x00, 0x07, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8])
    + bytes([0xC0, 0x1A, 0xBC, 0xDE, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0])
    + bytes([0x0C, 0x00, 0x00, 0x00, 0x01]) + bytes(range(0xA0, 0xA8))
)
PIECES = [(0, 5), (5, 17), (17, 39)]

FIRST_RUN_S = 180  # the first run makes the wine prefix


def read_exact(conn, n, timeout):
    conn.settimeout(timeout)
    out = b""
    while len(out) < n:
        chunk = conn.recv(n - len(out))
        if not chunk:
            break
        out += chunk
    return out


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    dll, source, prefix = (os.path.abspath(a) for a in sys.argv[1:])
    cc = shutil.which("x86_64-w64-mingw32-gcc")
    wine = shutil.which("wine")
    if not cc or not wine:
        print("mingw-w64 C compiler or wine missing: skipped")
        return SKIP
    if not os.path.isfile(dll):
        print("no DLL at %s" % dll)
        return 1

    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update(WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")

    with tempfile.TemporaryDirectory(prefix="gw-wine-") as work:
        exe = os.path.join(work, "wine_client.exe")
        subprocess.run([cc, "-O1", "-Wall", "-Werror", "-o", exe, source], check=True)
        shutil.copy(dll, os.path.join(work, "PYLONET_TCP.dll"))

        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        out_path = os.path.join(work, "client.out")
        failures = []
        with open(out_path, "wb") as out:
            # Output to a file: a wineserver left behind must not hold a pipe open.
            proc = subprocess.Popen([wine, exe, str(port)], cwd=work, env=env, stdout=out,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            try:
                conn = None
                deadline = time.monotonic() + FIRST_RUN_S
                listener.settimeout(0.5)
                while conn is None and time.monotonic() < deadline and proc.poll() is None:
                    try:
                        conn, _ = listener.accept()
                    except socket.timeout:
                        pass
                if conn is None:
                    failures.append("the client never connected")
                else:
                    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    sent = read_exact(conn, len(EXPECTED_FROM_CLIENT), 30)
                    if sent != EXPECTED_FROM_CLIENT:
                        failures.append("wire bytes from the client: %s" % sent.hex(" "))
                    for begin, end in PIECES:
                        conn.sendall(TO_CLIENT[begin:end])
                        time.sleep(0.15)  # separate deliveries on the client's side
                    # The client closes its connection when it resets.
                    if read_exact(conn, 1, 60) != b"":
                        failures.append("the client sent more than its two frames")
                    conn.close()
                rc = proc.wait(timeout=60)
                if rc != 0:
                    failures.append("client exit code %d" % rc)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                listener.close()
                subprocess.run(["wineserver", "-w"], env=env, timeout=60, check=False)
        with open(out_path, "rb") as f:
            output = f.read().decode("utf-8", "replace")
        print(output)
        if "PASSED" not in output:
            failures.append("the client did not pass every step")

        log_path = os.path.join(work, "PYLONET.log")
        log = open(log_path, encoding="utf-8", errors="replace").read() if os.path.isfile(log_path) else ""
        sizes = [int(n) for n in re.findall(r"TCP recv (\d+) bytes", log)]
        if len(sizes) < 2 or sum(sizes) != len(TO_CLIENT):
            failures.append("the DLL's log shows deliveries of %s bytes" % sizes)
        for line in ("TCP connect done.", "TCP recv loop exit."):
            if line not in log:
                failures.append("no \"%s\" in the DLL's log" % line)

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
