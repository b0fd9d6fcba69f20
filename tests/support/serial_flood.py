#!/usr/bin/python3
"""Floods one end of a pty pair with serial CAN-box frames, far faster than any box sends them.

Written from the box's wire format alone (see box_bridge.py): aa aa, the escaped 16-byte payload
(little-endian u32 id, 8 data bytes, length, cmd, extended, remote), the escaped 8-bit sum, 55 55.

  serial_flood.py PORT --seconds S [--rate BYTES_PER_SECOND]

Prints "ready" once the port is open, writes frames of identifier 0x123 whose first four data bytes count up
(so the reader can tell which frames it saw) for S seconds, as fast as the port takes them or at the rate
given, then prints "done <frames> <bytes>" and ends. It ends early on SIGTERM or when the port is gone.
"""

import argparse
import os
import signal
import struct
import sys
import termios
import time
import tty

HEAD, TAIL, ESC = 0xAA, 0x55, 0xA5


def frame(counter):
    payload = struct.pack("<I", 0x123) + struct.pack("<I", counter) + b"\x11\x22\x33\x44" + bytes([8, 0, 0, 0])
    out = bytearray([HEAD, HEAD])
    for b in payload + bytes([sum(payload) & 0xFF]):
        if b in (HEAD, TAIL, ESC):
            out.append(ESC)
        out.append(b)
    out += bytes([TAIL, TAIL])
    return bytes(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port")
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--rate", type=float, default=0.0)
    args = parser.parse_args()
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    fd = os.open(args.port, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    print("ready", flush=True)
    frames = 0
    written = 0
    start = time.monotonic()
    while not stop and time.monotonic() - start < args.seconds:
        if args.rate > 0 and written > args.rate * (time.monotonic() - start):
            time.sleep(0.001)
            continue
        block = b"".join(frame(frames + i) for i in range(1000))
        try:
            view = memoryview(block)
            while view:
                n = os.write(fd, view)
                view = view[n:]
        except OSError:
            break
        frames += 1000
        written += len(block)
    print("done %d %d" % (frames, written), flush=True)
    os.close(fd)


if __name__ == "__main__":
    sys.exit(main())
