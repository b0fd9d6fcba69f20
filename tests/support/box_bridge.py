#!/usr/bin/python3
"""A stand-in serial CAN box for the link tests.

It sits on the "box" end of one pty pair (the configurator opens the other end) and on one end of a second
pty pair whose other end belongs to the Modbus controller stand-in. It is written from the box's wire format
alone and shares no code with the configurator.

Box frame: aa aa, payload with every aa/55/a5 byte preceded by a5, the 8-bit sum of the payload (escaped
the same way), 55 55. Payload: 16 bytes = little-endian u32 id, 8 data bytes, length, cmd, extended, remote.

Modes:
  framed       CAN mode: 0x602 data frames from the configurator carry request bytes to the controller;
               the controller's reply bytes go back in 0x6D2 frames of up to 8 data bytes. A mode command
               (cmd 0x0C framed, 0x0D transparent) may come first and is logged.
  transparent  The first 28 bytes must be the transparent-mode command (a 27-byte frame with cmd 0x0D and
               one 0x00 byte); after them bytes pass as they are in both directions.

--split writes the box's replies in several pieces, cut between the two head bytes, after an escape byte,
between frames and between the two tail bytes, with short pauses so the reader sees separate reads.
--control FILE: lines appended to this file are commands, read as they come:
  can <id hex> <data hex> [ext] [remote]     send one CAN message to the configurator (framed mode)
--log FILE gets one line per event: "mode framed", "mode transparent", "mode-bad <hex>", "rx <id> <hex>",
"to-controller <hex>", "to-box <hex>", "inject <id> <hex>".
The bridge ends after --max-seconds, on SIGTERM, and when either link is gone.
"""

import argparse
import os
import select
import signal
import struct
import sys
import time

import serial

HEAD = 0xAA
TAIL = 0x55
ESC = 0xA5
REQUEST_ID = 0x602
REPLY_ID = 0x6D2
CMD_TRANSPARENT = 0x0D
CMD_FRAMED = 0x0C


def encode_frame(payload):
    out = bytearray([HEAD, HEAD])
    for b in payload:
        if b in (HEAD, TAIL, ESC):
            out.append(ESC)
        out.append(b)
    s = sum(payload) & 0xFF
    if s in (HEAD, TAIL, ESC):
        out.append(ESC)
    out.append(s)
    out += bytes([TAIL, TAIL])
    return bytes(out)


def can_payload(can_id, data, ext=0, remote=0, cmd=0):
    data = bytes(data)
    return struct.pack("<I", can_id) + data.ljust(8, b"\0") + bytes([len(data), cmd, ext, remote])


class FrameDecoder:
    """Finds frames in a byte stream; a frame may arrive split at any byte."""

    def __init__(self):
        self.in_frame = False
        self.escaped = False
        self.prev = None
        self.stored = bytearray()

    def feed(self, data):
        frames = []
        for b in data:
            if not self.escaped and b == HEAD and self.prev == HEAD:
                self.in_frame = True
                self.stored = bytearray()
                self.prev = None
                continue
            if not self.escaped and b == TAIL and self.prev == TAIL:
                if self.in_frame:
                    self.in_frame = False
                    body = self.stored[:-1]  # drop the first tail byte
                    if len(body) >= 1:
                        payload, s = bytes(body[:-1]), body[-1]
                        if sum(payload) & 0xFF == s:
                            frames.append(payload)
                self.prev = None
                continue
            if not self.in_frame:
                self.prev = b
                continue
            if self.escaped:
                self.escaped = False
                self.stored.append(b)
                self.prev = None  # an escaped byte never pairs with the next one
            elif b == ESC:
                self.escaped = True
                self.prev = None
            else:
                self.stored.append(b)
                self.prev = b
        return frames


def awkward_pieces(stream):
    """Cuts a byte string at places a careless reader would get wrong."""
    cuts = set()
    for i in range(len(stream) - 1):
        pair = stream[i:i + 2]
        if pair == bytes([HEAD, HEAD]) or pair == bytes([TAIL, TAIL]):
            cuts.add(i + 1)
        if stream[i] == ESC:
            cuts.add(i + 1)
    cuts = sorted(c for c in cuts if 0 < c < len(stream))[:12]
    pieces, start = [], 0
    for c in cuts:
        pieces.append(stream[start:c])
        start = c
    pieces.append(stream[start:])
    return [p for p in pieces if p]


class Bridge:
    def __init__(self, args):
        self.args = args
        self.box = serial.Serial(args.box, 115200, timeout=0)
        self.ctl = serial.Serial(args.controller, 115200, timeout=0)
        self.log = open(args.log, "a") if args.log else None
        self.decoder = FrameDecoder()
        self.mode_bytes = bytearray()
        self.transparent_ok = False
        self.control_pos = 0

    def note(self, text):
        if self.log:
            self.log.write(text + "\n")
            self.log.flush()

    def write_box(self, data):
        self.note("to-box " + data.hex())
        pieces = awkward_pieces(data) if self.args.split else [data]
        for i, piece in enumerate(pieces):
            self.box.write(piece)
            self.box.flush()
            if i + 1 < len(pieces):
                time.sleep(0.006)

    def reply_frames(self, data):
        out = b""
        for i in range(0, len(data), 8):
            out += encode_frame(can_payload(REPLY_ID, data[i:i + 8]))
        return out

    def from_box(self, data):
        if self.args.mode == "transparent":
            if not self.transparent_ok:
                need = 28 - len(self.mode_bytes)
                self.mode_bytes += data[:need]
                data = data[need:]
                if len(self.mode_bytes) < 28:
                    return
                frames = FrameDecoder().feed(bytes(self.mode_bytes[:27]))
                good = (len(frames) == 1 and len(frames[0]) == 16 and frames[0][13] == CMD_TRANSPARENT
                        and self.mode_bytes[27] == 0)
                self.note(("mode transparent" if good else "mode-bad " + self.mode_bytes.hex()))
                self.transparent_ok = True  # pass bytes on either way; the log tells the test
            if data:
                self.note("to-controller " + data.hex())
                self.ctl.write(data)
                self.ctl.flush()
            return
        for payload in self.decoder.feed(data):
            if len(payload) != 16:
                self.note("odd-payload " + payload.hex())
                continue
            can_id = struct.unpack("<I", payload[:4])[0]
            length, cmd, ext, remote = payload[12], payload[13], payload[14], payload[15]
            if cmd == CMD_FRAMED:
                self.note("mode framed")
                continue
            if cmd == CMD_TRANSPARENT:
                self.note("mode transparent")
                continue
            body = payload[4:4 + min(length, 8)]
            self.note("rx 0x%X %s" % (can_id, body.hex()))
            if can_id == REQUEST_ID and not ext and not remote and body:
                self.note("to-controller " + body.hex())
                self.ctl.write(body)
                self.ctl.flush()

    def from_controller(self, data):
        # Gather the whole reply (the controller writes it in one go) before framing it.
        deadline = time.monotonic() + 0.05
        while time.monotonic() < deadline:
            r, _, _ = select.select([self.ctl.fileno()], [], [], 0.01)
            if not r:
                break
            more = os.read(self.ctl.fileno(), 4096)
            if not more:
                break
            data += more
        if self.args.mode == "transparent":
            self.write_box(data)
        else:
            self.write_box(self.reply_frames(data))

    def poll_control(self):
        if not self.args.control or not os.path.exists(self.args.control):
            return
        with open(self.args.control) as f:
            f.seek(self.control_pos)
            text = f.read()
        lines = text.split("\n")
        complete, rest = lines[:-1], lines[-1]
        self.control_pos += len(text) - len(rest)
        for line in complete:
            words = line.split()
            if len(words) >= 3 and words[0] == "can":
                can_id = int(words[1], 16)
                data = bytes.fromhex(words[2])[:8]
                ext = 1 if "ext" in words[3:] else 0
                remote = 1 if "remote" in words[3:] else 0
                self.note("inject 0x%X %s" % (can_id, data.hex()))
                self.write_box(encode_frame(can_payload(can_id, data, ext, remote)))

    def run(self):
        end = time.monotonic() + self.args.max_seconds
        self.note("ready " + self.args.mode)
        print("ready", self.args.mode, flush=True)
        while time.monotonic() < end:
            self.poll_control()
            r, _, _ = select.select([self.box.fileno(), self.ctl.fileno()], [], [], 0.05)
            for fd in r:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    data = b""
                if not data:
                    self.note("link lost")
                    return 3
                if fd == self.box.fileno():
                    self.from_box(data)
                else:
                    self.from_controller(data)
        return 0


def self_test():
    """Checks the frame code on its own against bytes worked out by hand."""
    zeros = encode_frame(bytes(16))
    assert zeros == bytes([0xAA, 0xAA]) + bytes(17) + bytes([0x55, 0x55]), zeros.hex()
    mode = can_payload(0x11223344, bytes.fromhex("a55a55aaaa5555ab"), ext=1, cmd=CMD_TRANSPARENT)
    assert mode == bytes.fromhex("44332211a55a55aaaa5555ab080d0100"), mode.hex()
    frame = encode_frame(mode)
    assert frame == bytes.fromhex("aaaa44332211a5a55aa555a5aaa5aaa555a555ab080d0100bd5555"), frame.hex()
    assert len(frame) == 27
    # A sum of 0x55 is sent escaped.
    assert encode_frame(bytes([0x55]) + bytes(15))[-4:] == bytes([ESC, 0x55, 0x55, 0x55])
    # Decoding: split at every byte, a bad sum dropped, a cut-off frame followed by a good one.
    for cut in range(len(frame)):
        d = FrameDecoder()
        assert d.feed(frame[:cut]) + d.feed(frame[cut:]) == [mode], cut
    bad = bytearray(frame)
    bad[-3] ^= 1
    assert FrameDecoder().feed(bytes(bad) + frame) == [mode]
    assert FrameDecoder().feed(frame[:9] + frame) == [mode]
    assert FrameDecoder().feed(bytes([0x55, 0x55, 0x01, 0xAA])) == []
    pieces = awkward_pieces(frame + frame)
    assert b"".join(pieces) == frame + frame and len(pieces) > 4
    print("box_bridge self-test: 1 passed, 0 failed")
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--box", help="pty the configurator talks to")
    p.add_argument("--controller", help="pty of the Modbus controller")
    p.add_argument("--mode", choices=["framed", "transparent"], default="framed")
    p.add_argument("--split", action="store_true")
    p.add_argument("--control")
    p.add_argument("--log")
    p.add_argument("--max-seconds", type=float, default=60)
    p.add_argument("--self-test", action="store_true", help="check the frame code against known bytes")
    args = p.parse_args()
    if args.self_test:
        return self_test()
    if not args.box or not args.controller:
        p.error("--box and --controller are needed")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    return Bridge(args).run()


if __name__ == "__main__":
    sys.exit(main())
