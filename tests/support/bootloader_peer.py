#!/usr/bin/python3
"""A stand-in controller for the firmware-write tests, on one end of a pty pair.

It answers the configurator's identity reads (Modbus RTU function 3 at 0xFFEE, 0xFFED and 0xFFEC),
waits for the bootloader request "WrflRqst" followed by the node-address character, answers "C" and,
after a short pause in which it drops what follows, hands the line to lrzsz's `rb --ymodem`, which
receives the image into --dir. rb reads from a pty of its own, so that it clears its input as it does on
a serial port, and writes into a pipe; the peer relays both ways. (On a pty of its own for both, rb's
closing flush at exit would discard its last acknowledgement before the other end has read it, which on
a serial port it drains first.) It is written from the wire formats alone and shares no code with the
configurator.

--silent      never answers "C": a controller whose bootloader does not start.
--direct      no identity reads and no request: it is the bootloader from the start, sends "C" at once and
              takes the line itself (for a sender such as lrzsz's sb).
--receiver    who takes the line after the "C": "rb" (default), or a scripted bootloader that never lets
              the transfer end: "c-forever" answers every packet with "C" (it keeps asking for block 0),
              "nak-eot" takes block 0 and the data blocks but refuses every end of transmission, "stops"
              takes block 0 and the data blocks until --stop-at percent of the size block 0 announced
              has come (100: the last block), and then, by --stop-by, falls silent or answers that block
              with a cancel (two CAN bytes) and falls silent. "honest" takes the image as a receiver does,
              answering every packet it hears once, in the order heard (a repeated block is acknowledged
              again, or refused with --nak-repeats; one out of order refused; the first end of
              transmission refused, the next acknowledged with "C"), and writes it into --dir under the
              name block 0 gave; with --late-block N the first copy of block N ("eot": the end of
              transmission) is answered late, with --late-c the "C" that follows block 0's
              acknowledgement comes late (a long flash write or erase), and with --refuse-block N the
              first copy of data block N is refused once.
The honest bootloader's other kinds:
--nak-repeats     a repeated packet (block 0 or the block it took last heard again, an end of transmission
              after one was acknowledged) is answered with NAK.
--erase-seconds S the "C" after block 0's acknowledgement comes S seconds later (the flash erase); with
              --deaf-while-erasing it hears nothing meanwhile.
--deaf-after-c S  after every "C" it sends (its first included) it drops what it has not read and hears
              nothing for S seconds.
--ask-seconds S   while it waits for a packet it asks with "C" after S seconds of silence; after five asks
              in a row without a packet it cancels (two CAN bytes).
--lose B:K    the copy K (0: the first) of block B ("eot" for the end of transmission) is lost on the
              line: never heard. May be given more than once.
--late-seconds S  how late: S seconds after the packet came; 0 (default): only once the configurator has
              sent a further packet (it repeats one that goes unanswered), so nothing waits on the clock.
--log FILE    one line per event: "rx <hex>" for every chunk read (what reached rb included), "identity
              <address hex>", "request", "C", "rb"; the scripted bootloaders add "script", then "packet
              <number>" or "eot" for what they took, each followed by the answer's name ("ack", "ack C", "C",
              "nak", "cancel", "silent"); the honest one logs an answer it held back with " late" after it
              ("packet 3 ack late", "C late"), "... lost" for a copy never heard, "deaf <bytes>" for bytes it
              did not hear, "ask" and "cancel" for its asks, and "done" once it has written the image.
Prints "ready" once the port is open. Ends after --max-seconds, on SIGTERM, when the link is gone, and
after the hand-over when rb ends (rb lives by its own rules and ends when its transfer does).
"""

import argparse
import os
import pty
import select
import subprocess
import sys
import time
import tty

REQUEST = b"WrflRqst"
SOH, STX, EOT, ACK, NAK, CAN = 0x01, 0x02, 0x04, 0x06, 0x15, 0x18


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def text_registers(text, count):
    """Characters two to a register, the first in the high byte, zero-padded."""
    return text.encode("latin-1")[: 2 * count].ljust(2 * count, b"\0")


class Peer:
    def __init__(self, args):
        self.args = args
        self.fd = os.open(args.port, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.log = open(args.log, "a", buffering=1) if args.log else None
        self.buf = b""
        self.armed = False
        self.c_at = 0  # when the bootloader's "C" went
        self.identity = {
            (0xFFEE, 2): text_registers(args.sw, 2),
            (0xFFED, 2): text_registers(args.hw, 2),
            (0xFFEC, 16): text_registers(args.type, 16),
        }

    def note(self, line):
        if self.log:
            self.log.write(line + "\n")

    def find_read(self):
        """Index of the first well-formed function-3 request to our station, or -1."""
        for i in range(len(self.buf) - 7):
            frame = self.buf[i : i + 8]
            if frame[0] != self.args.station or frame[1] != 3:
                continue
            if crc16(frame[:6]) == frame[6] | frame[7] << 8:
                return i
        return -1

    def answer_read(self, frame):
        address = frame[2] << 8 | frame[3]
        count = frame[4] << 8 | frame[5]
        data = self.identity.get((address, count), b"\0" * (2 * count))
        body = bytes([self.args.station, 3, len(data)]) + data
        crc = crc16(body)
        os.write(self.fd, body + bytes([crc & 0xFF, crc >> 8]))
        self.note("identity %04x" % address)

    def process(self):
        """Returns True once the bootloader has answered and the pty should go to rb."""
        while True:
            if not self.armed:
                read_at = self.find_read()
                request_at = self.buf.find(REQUEST)
                if request_at >= 0 and (read_at < 0 or request_at < read_at):
                    self.armed = True
                    self.buf = self.buf[request_at + len(REQUEST) :]
                    self.note("request")
                    continue
                if read_at >= 0:
                    self.answer_read(self.buf[read_at : read_at + 8])
                    self.buf = self.buf[read_at + 8 :]
                    continue
                self.buf = self.buf[-16:]
                return False
            if self.args.node.encode() in self.buf and not self.args.silent:
                os.write(self.fd, b"C")
                self.c_at = time.monotonic()
                self.note("C")
                return True
            self.buf = b""
            return False

    def chunks(self):
        """What the configurator sends, chunk by chunk (each logged), until --max-seconds or the link is gone."""
        end = time.monotonic() + self.args.max_seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.note("rx " + chunk.hex())
            yield chunk

    def run(self):
        print("ready", flush=True)
        if self.args.direct:
            os.write(self.fd, b"C")
            self.c_at = time.monotonic()
            self.note("C")
            self.take_line()
            return
        for chunk in self.chunks():
            self.buf += chunk
            if self.process():
                self.hand_over()
                return

    def hand_over(self):
        # The configurator sends its node character until it has read the "C"; drop those before the
        # receiver starts.
        quiet_until = time.monotonic() + 0.3
        while time.monotonic() < quiet_until:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                self.note("rx " + os.read(self.fd, 4096).hex())
        self.take_line()

    def take_line(self):
        """The receiver after the "C"."""
        if self.args.receiver == "honest":
            self.honest()
            return
        if self.args.receiver != "rb":
            self.script()
            return
        self.note("rb")
        self.relay_rb()

    def relay_rb(self):
        """rb on a pty of its own for its input and a pipe for its output; the bytes are relayed both ways."""
        master, slave = pty.openpty()
        tty.setraw(master)
        tty.setraw(slave)
        rb = subprocess.Popen(["rb", "--ymodem"], stdin=slave, stdout=subprocess.PIPE, cwd=self.args.dir)
        os.close(slave)
        out = rb.stdout.fileno()
        end = time.monotonic() + self.args.max_seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd, out], [], [], 0.05)
            if out in ready:
                data = os.read(out, 4096)
                if not data:
                    break  # rb has ended, and all it wrote is on the line
                os.write(self.fd, data)
            if self.fd in ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                self.note("rx " + chunk.hex())
                os.write(master, chunk)
        if rb.poll() is None:
            rb.terminate()
        rb.wait()
        os.close(master)

    def answer(self, event, name, reply):
        os.write(self.fd, reply)
        self.note(event + " " + name)

    def script(self):
        """A bootloader that never lets the transfer end; it only reads and answers until it is ended."""
        self.note("script")
        forever = self.args.receiver == "c-forever"
        stops = self.args.receiver == "stops"
        announced = None  # the size block 0 announced
        got = 0
        stopped = False
        buf = b""
        for chunk in self.chunks():
            buf += chunk
            while buf:
                head = buf[0]
                if head in (SOH, STX):
                    size = 133 if head == SOH else 1029
                    if len(buf) < size:
                        break
                    number, packet, buf = buf[1], buf[3 : size - 2], buf[size:]
                    event = "packet %d" % number
                    if stops and stopped:
                        self.note(event + " silent")
                    elif stops and number == 0 and got == 0:
                        announced = int(packet.split(b"\0")[1].split(b" ")[0] or b"0")
                        self.answer(event, "ack C", bytes([ACK]) + b"C")
                    elif stops:
                        got = min(announced, got + len(packet))
                        if got * 100 >= self.args.stop_at * announced:
                            stopped = True
                            if self.args.stop_by == "cancel":
                                self.answer(event, "cancel", bytes([CAN, CAN]))
                            else:
                                self.note(event + " silent")
                        else:
                            self.answer(event, "ack", bytes([ACK]))
                    elif forever:
                        self.answer(event, "C", b"C")
                    elif number == 0:
                        self.answer(event, "ack C", bytes([ACK]) + b"C")
                    else:
                        self.answer(event, "ack", bytes([ACK]))
                elif head == EOT:
                    buf = buf[1:]
                    if stops:
                        self.note("eot silent")
                    elif forever:
                        self.answer("eot", "C", b"C")
                    else:
                        self.answer("eot", "nak", bytes([NAK]))
                else:
                    buf = buf[1:]  # cancels and stray bytes are only logged


    def honest(self):
        """Takes the image as a Ymodem receiver does, one packet at a time in the order heard; see --receiver."""
        self.note("honest")
        args = self.args
        late_block = None if args.late_block is None else (-1 if args.late_block == "eot" else int(args.late_block))
        lost = set()
        for item in args.lose:
            block, copy = item.split(":")
            lost.add((-1 if block == "eot" else int(block), int(copy)))
        buf = b""
        heard = []  # whole packets waiting their turn: ("eot",) or (number, data, good)
        held = None  # an answer held back: due time (None: once a further packet came), bytes, event, packets then
        copies = {}  # copies that reached it, lost ones included
        header = None
        data = b""
        next_block = 0  # the block it waits for (0: block 0)
        eots = 0
        eot_acknowledged = False
        deaf_until = self.c_at + args.deaf_after_c  # its first "C" was the bootloader's answer
        erasing = False  # the held answer is the "C" after the erase
        quiet_since = time.monotonic()  # it last heard or sent anything
        asks = 0
        end = time.monotonic() + args.max_seconds

        def send(reply, event):
            nonlocal buf, heard, deaf_until, quiet_since
            os.write(self.fd, reply)
            self.note(event)
            quiet_since = time.monotonic()
            if args.deaf_after_c > 0 and b"C" in reply:
                # It clears what it has not read, and hears nothing for a while.
                if buf or heard:
                    self.note("deaf %d" % (len(buf) + len(heard)))
                buf = b""
                heard = []
                deaf_until = time.monotonic() + args.deaf_after_c

        def hold(reply, event, seconds=None):
            nonlocal held
            seconds = args.late_seconds if seconds is None else seconds
            due = time.monotonic() + seconds if seconds > 0 else None
            held = (due, reply, event, len(heard))

        while time.monotonic() < end:
            # Packets heard and not yet answered are answered back to back; otherwise it waits for bytes.
            ready, _, _ = select.select([self.fd], [], [], 0 if heard and held is None else 0.01)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    return
                if not chunk:
                    return
                self.note("rx " + chunk.hex())
                if time.monotonic() < deaf_until or (erasing and args.deaf_while_erasing):
                    self.note("deaf %d" % len(chunk))
                else:
                    buf += chunk
                    quiet_since = time.monotonic()
            while buf:
                head = buf[0]
                if head == EOT:
                    buf = buf[1:]
                    copy = copies.get("eot", 0)
                    copies["eot"] = copy + 1
                    if (-1, copy) in lost:
                        self.note("eot lost")
                    else:
                        heard.append(("eot",))
                elif head in (SOH, STX):
                    size = 133 if head == SOH else 1029
                    if len(buf) < size:
                        break
                    frame, buf = buf[:size], buf[size:]
                    body = frame[3 : size - 2]
                    good = frame[2] == 0xFF - frame[1] and xmodem_crc(body) == frame[size - 2] << 8 | frame[size - 1]
                    copy = copies.get(("line", frame[1]), 0)
                    copies[("line", frame[1])] = copy + 1
                    if (frame[1], copy) in lost:
                        self.note("packet %d lost" % frame[1])
                    else:
                        heard.append((frame[1], body, good))
                elif head == CAN:
                    self.note("cancel")
                    return
                else:
                    buf = buf[1:]
            if held is not None:
                due, reply, event, heard_then = held
                if (due is not None and time.monotonic() < due) or (due is None and len(heard) == heard_then):
                    continue
                held = None
                erasing = False
                send(reply, event + " late" if event != "C" or args.late_c else event)
                continue
            if not heard:
                if args.ask_seconds > 0 and time.monotonic() - quiet_since >= args.ask_seconds:
                    if asks == 5:
                        os.write(self.fd, bytes([CAN, CAN]))
                        self.note("cancel")
                        return
                    asks += 1
                    send(b"C", "ask")
                continue
            packet = heard.pop(0)
            asks = 0
            if packet[0] == "eot":
                copy = copies.get("eot answered", 0)
                copies["eot answered"] = copy + 1
                if eot_acknowledged:
                    reply, name = (bytes([NAK]), "nak") if args.nak_repeats else (bytes([ACK]) + b"C", "ack C")
                elif eots == 0:
                    reply, name = bytes([NAK]), "nak"
                else:
                    reply, name = bytes([ACK]) + b"C", "ack C"
                    eot_acknowledged = True
                eots += 1
                if late_block == -1 and copy == 0:
                    hold(reply, "eot " + name)
                else:
                    send(reply, "eot " + name)
                continue
            number, body, good = packet
            event = "packet %d" % number
            copy = copies.get(number, 0)
            copies[number] = copy + 1
            repeated = (bytes([NAK]), "nak") if args.nak_repeats else (bytes([ACK]), "ack")
            if not good or (number == args.refuse_block and copy == 0 and next_block > 0):
                reply, name = bytes([NAK]), "nak"
            elif number == 0 and eot_acknowledged:
                send(bytes([ACK]), event + " ack")
                size = int(header.split(b"\0")[1].split(b" ")[0])
                file_name = header.split(b"\0")[0].decode("utf-8", "replace")
                with open(os.path.join(args.dir, os.path.basename(file_name)), "wb") as out:
                    out.write(data[:size])
                self.note("done")
                return
            elif number == 0 and next_block == 0:
                header = body
                next_block = 1
                if late_block == 0:
                    hold(bytes([ACK]) + b"C", event + " ack C")
                elif args.late_c or args.erase_seconds > 0:
                    send(bytes([ACK]), event + " ack")
                    erasing = args.erase_seconds > 0
                    hold(b"C", "C", args.erase_seconds if erasing else None)
                else:
                    send(bytes([ACK]) + b"C", event + " ack C")
                continue
            elif next_block >= 1 and eots == 0 and number == next_block & 0xFF:
                data += body
                next_block += 1
                reply, name = bytes([ACK]), "ack"
            elif (next_block == 1 and number == 0) or (next_block > 1 and number == (next_block - 1) & 0xFF):
                reply, name = repeated  # a repeat of what it holds
            else:
                reply, name = bytes([NAK]), "nak"
            if number == late_block and copy == 0:
                hold(reply, event + " " + name)
            else:
                send(reply, event + " " + name)


def xmodem_crc(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", required=True)
    parser.add_argument("--dir", default=".")
    parser.add_argument("--log")
    parser.add_argument("--station", type=int, default=1)
    parser.add_argument("--node", default="1")
    parser.add_argument("--sw", default="1023")
    parser.add_argument("--hw", default="2A01")
    parser.add_argument("--type", default="TW-MCU48")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--direct", action="store_true")
    parser.add_argument("--receiver", choices=["rb", "c-forever", "nak-eot", "stops", "honest"], default="rb")
    parser.add_argument("--late-block")
    parser.add_argument("--late-c", action="store_true")
    parser.add_argument("--late-seconds", type=float, default=0)
    parser.add_argument("--refuse-block", type=int, default=-1)
    parser.add_argument("--nak-repeats", action="store_true")
    parser.add_argument("--erase-seconds", type=float, default=0)
    parser.add_argument("--deaf-while-erasing", action="store_true")
    parser.add_argument("--deaf-after-c", type=float, default=0)
    parser.add_argument("--ask-seconds", type=float, default=0)
    parser.add_argument("--lose", action="append", default=[])
    parser.add_argument("--stop-at", type=int, default=100)
    parser.add_argument("--stop-by", choices=["silence", "cancel"], default="silence")
    parser.add_argument("--max-seconds", type=float, default=60)
    args = parser.parse_args()
    Peer(args).run()


if __name__ == "__main__":
    sys.exit(main())
