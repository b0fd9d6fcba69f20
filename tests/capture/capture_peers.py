#!/usr/bin/python3
"""Reference results from independent peers for the capture tests, written to text files that the C++
tests read: DBC decoding by canmatrix, .asc logs written by python-can and can-utils and read back by
python-can, and the sample store's answers computed with numpy.

canmatrix scales raw values in decimal arithmetic; the capture (like Qt's frame processor) scales in binary
floating point. So the raw value and the choice of signals come from canmatrix, the physical value is
raw * factor + offset in IEEE doubles, and canmatrix's own decimal result is written beside it so the test
can check that the two agree to the last few bits.

Usage:
  capture_peers.py catalogue DBC OUT
  capture_peers.py decode DBC COUNT SEED OUT
  capture_peers.py asc-python DBC COUNT SEED ASC OUT
  capture_peers.py asc-log2asc DBC COUNT SEED ASC OUT
  capture_peers.py asc-read DBC ASC OUT
  capture_peers.py asc-wave DBC COUNT ASC OUT
  capture_peers.py store SEED OUT
  capture_peers.py bench-asc DBC ASC LIMIT      (prints "frames CPU-seconds" for ASCReader + canmatrix)
  capture_peers.py bench-decode DBC COUNT       (prints "frames CPU-seconds" for canmatrix decoding alone)
"""

import random
import subprocess
import sys
import tempfile
import os

import warnings

warnings.filterwarnings("ignore")


def load_dbc(path):
    import canmatrix.formats

    return canmatrix.formats.loadp(path)[""]


def frame_of(db, can_id, extended):
    import canmatrix

    return db.frame_by_id(canmatrix.ArbitrationId(can_id, extended=extended))


def decoded_values(frame, data):
    """[(signal position in the message, name, physical value as the capture computes it, canmatrix's
    decimal value)] or None. Positions, since canmatrix may rename a signal after its long-name attribute."""
    if frame is None or len(data) != frame.size:
        return None
    try:
        decoded = frame.decode(bytes(data))
    except ValueError:
        return "error"  # canmatrix cannot decode a message whose signals lie outside it
    out = []
    for name, sig in decoded.items():
        signal = sig.signal
        raw = sig.raw_value
        value = float(raw) * float(signal.factor) + float(signal.offset)
        out.append((frame.signals.index(signal), name, value, str(sig.phys_value)))
    return out


def cmd_catalogue(dbc, out_path):
    """One line per message: id, extended, size, name, then each signal's layout as DBC writes it."""
    db = load_dbc(dbc)
    with open(out_path, "w") as out:
        for f in db.frames:
            out.write("%X %d %d %s" % (f.arbitration_id.id, 1 if f.arbitration_id.extended else 0, f.size, f.name))
            for s in f.signals:
                out.write(" | %d %d %d %d %d %r %r %s" % (
                    s.get_startbit(bit_numbering=1), int(s.size), 1 if s.is_little_endian else 0,
                    1 if s.is_signed else 0, 1 if s.is_float else 0, float(s.factor), float(s.offset),
                    s.unit.encode("unicode_escape").decode("ascii") or "-"))
            out.write("\n")


def random_payload(rng, size):
    # Mostly random bits, sometimes the extremes, so sign bits and all-ones fields are covered.
    kind = rng.random()
    if kind < 0.05:
        return [0] * size
    if kind < 0.10:
        return [0xFF] * size
    return [rng.getrandbits(8) for _ in range(size)]


def random_frames(db, count, rng):
    frames = db.frames
    for _ in range(count):
        f = rng.choice(frames)
        size = f.size
        roll = rng.random()
        can_id, extended = f.arbitration_id.id, f.arbitration_id.extended
        if roll < 0.03:
            size = max(0, min(64, size + rng.choice([-1, 1])))  # wrong length: never decoded
        elif roll < 0.05:
            can_id = rng.getrandbits(11)  # most likely unknown
            extended = False
        yield can_id, extended, random_payload(rng, size)


def write_decoded(out, can_id, extended, data, values):
    out.write("%X %d %s :" % (can_id, 1 if extended else 0, "".join("%02X" % b for b in data) or "-"))
    if values is None or values == "error":
        out.write(" %s\n" % ("none" if values is None else "error"))
        return
    for index, name, value, decimal in values:
        out.write(" %d=%r=%s" % (index, value, decimal))
    out.write("\n")


def cmd_decode(dbc, count, seed, out_path):
    db = load_dbc(dbc)
    rng = random.Random(int(seed))
    with open(out_path, "w") as out:
        for can_id, extended, data in random_frames(db, int(count), rng):
            write_decoded(out, can_id, extended, data, decoded_values(frame_of(db, can_id, extended), data))


def timed_frames(db, count, rng, start):
    """Classic CAN frames (at most 8 bytes) in time order, some sharing a time, pauses now and then."""
    classic = [f for f in db.frames if f.size <= 8]
    t_us = start
    for _ in range(count):
        roll = rng.random()
        if roll < 0.01:
            t_us += rng.randint(3_000_000, 6_000_000)  # a pause long enough to be a gap
        elif roll > 0.2:
            t_us += rng.randint(1, 2500)
        f = rng.choice(classic)
        yield t_us, f.arbitration_id.id, f.arbitration_id.extended, random_payload(rng, f.size)


def cmd_asc_python(dbc, count, seed, asc_path, out_path):
    import can

    db = load_dbc(dbc)
    rng = random.Random(int(seed))
    writer = can.ASCWriter(asc_path)
    for t_us, can_id, extended, data in timed_frames(db, int(count), rng, 0):
        writer.on_message_received(
            can.Message(timestamp=t_us / 1e6, arbitration_id=can_id, is_extended_id=extended, data=bytes(data))
        )
    writer.stop()
    cmd_asc_read(dbc, asc_path, out_path)


def cmd_asc_log2asc(dbc, count, seed, asc_path, out_path):
    db = load_dbc(dbc)
    rng = random.Random(int(seed))
    with tempfile.NamedTemporaryFile("w", suffix=".log", delete=False) as log:
        # candump's compact form with absolute times; log2asc writes them relative to the first frame.
        for t_us, can_id, extended, data in timed_frames(db, int(count), rng, 1_700_000_000 * 1_000_000):
            ident = ("%08X" if extended else "%03X") % can_id
            log.write("(%d.%06d) can0 %s#%s\n" % (t_us // 1_000_000, t_us % 1_000_000, ident,
                                                  "".join("%02X" % b for b in data)))
        log_path = log.name
    try:
        subprocess.run(["log2asc", "-I", log_path, "-O", asc_path, "can0"], check=True)
    finally:
        os.unlink(log_path)
    cmd_asc_read(dbc, asc_path, out_path)


def cmd_asc_wave(dbc, count, asc_path, out_path):
    """A small log for drawing: every message of the DBC every 250 ms (the messages 7 ms apart), each signal
    running up and down through a quarter to three quarters of its raw range, so every value lands inside a
    plot whose band is the signal's raw range. Payloads are encoded by canmatrix from raw values."""
    import can

    db = load_dbc(dbc)
    writer = can.ASCWriter(asc_path)
    for i in range(int(count)):
        phase = (i % 20) / 19.0 if (i // 20) % 2 == 0 else 1.0 - (i % 20) / 19.0
        for k, frame in enumerate(db.frames):
            raw = {}
            for sig in frame.signals:
                if sig.is_float:
                    raw[sig.name] = 0.25 + 0.5 * phase
                else:
                    lo, hi = (-(1 << (int(sig.size) - 1)), (1 << (int(sig.size) - 1)) - 1) if sig.is_signed \
                        else (0, (1 << int(sig.size)) - 1)
                    raw[sig.name] = int(lo + (hi - lo) * (0.25 + 0.5 * phase))
            t_us = i * 250_000 + k * 7_000 + 1_000_000
            writer.on_message_received(can.Message(timestamp=t_us / 1e6, arbitration_id=frame.arbitration_id.id,
                                                   is_extended_id=frame.arbitration_id.extended,
                                                   data=bytes(frame.encode(raw))))
    writer.stop()
    cmd_asc_read(dbc, asc_path, out_path)


def cmd_asc_read(dbc, asc_path, out_path):
    """Reads a log with python-can and writes every decoded sample as 'key ms value'."""
    import can

    db = load_dbc(dbc)
    with open(out_path, "w") as out:
        for msg in can.ASCReader(asc_path):
            if msg.is_remote_frame or msg.is_error_frame:
                continue
            frame = frame_of(db, msg.arbitration_id, msg.is_extended_id)
            values = decoded_values(frame, list(msg.data))
            if not values or values == "error":
                continue
            # The log's six decimals are whole microseconds; milliseconds are cut, not rounded.
            ms = int(round(msg.timestamp * 1_000_000)) // 1000
            for _, name, value, _ in values:
                out.write("%s.%s %d %r\n" % (frame.name, name, ms, value))


def cmd_store(seed, out_path):
    import numpy as np

    rng = np.random.default_rng(int(seed))
    with open(out_path, "w") as out:
        for series_no in range(6):
            n = int(rng.integers(1, 4000))
            # Non-decreasing times with repeats, starting at 0 for the first series (0 is a real time).
            steps = rng.integers(0, 40, size=n)
            steps[0] = 0 if series_no == 0 else int(rng.integers(0, 1000))
            times = np.cumsum(steps).astype(np.int64)
            values = np.round(rng.normal(0, 100, size=n), 3)
            if series_no == 1:
                values[:] = 5.0  # a flat signal
            out.write("series s%d %d\n" % (series_no, n))
            out.write(" ".join("%d" % t for t in times) + "\n")
            out.write(" ".join(repr(float(v)) for v in values) + "\n")
            last = int(times[-1])
            for _ in range(60):
                a, b = sorted(int(x) for x in rng.integers(-50, last + 50, size=2))
                if rng.random() < 0.2:
                    b = a
                lo = int(np.searchsorted(times, a, "left"))
                hi = int(np.searchsorted(times, b, "right"))
                if lo < hi:
                    vmin, vmax = float(values[lo:hi].min()), float(values[lo:hi].max())
                    if vmin == vmax:
                        vmin, vmax = vmin - 1.0, vmax + 1.0
                    out.write("range %d %d %d %d %r %r\n" % (a, b, lo, hi, vmin, vmax))
                else:
                    out.write("range %d %d 0 0 none\n" % (a, b))
                t = int(rng.integers(-50, last + 50))
                i = int(np.searchsorted(times, t, "left"))
                i = min(i, n - 1)
                if i > 0 and (t - times[i - 1]) < (times[i] - t):
                    i -= 1
                out.write("nearest %d %d %r\n" % (t, int(times[i]), float(values[i])))
            for _ in range(10):
                t0 = int(rng.integers(-20, max(last, 1)))
                width = int(rng.integers(1, max(last - t0, 1) + 200))
                count = int(rng.integers(1, 300))
                t1 = t0 + width
                step = max(width // count, 1)
                nb = (width + step - 1) // step
                limit = min(last, t1)
                sel = (times >= t0) & (times <= limit)
                idx = np.clip((times[sel] - t0) // step, 0, nb - 1)
                mins = np.full(nb, np.inf)
                maxs = np.full(nb, -np.inf)
                np.minimum.at(mins, idx, values[sel])
                np.maximum.at(maxs, idx, values[sel])
                cells = ["%r,%r" % (float(lo), float(hi)) if np.isfinite(lo) else "-" for lo, hi in zip(mins, maxs)]
                out.write("buckets %d %d %d %d %d %s\n" % (t0, t1, count, step, t0, " ".join(cells)))


def cmd_bench_asc(dbc, asc_path, limit):
    import time
    import can

    db = load_dbc(dbc)
    frames = {}
    count = 0
    start = time.process_time()
    for msg in can.ASCReader(asc_path):
        key = (msg.arbitration_id, msg.is_extended_id)
        if key not in frames:
            frames[key] = frame_of(db, *key)
        frame = frames[key]
        if frame is not None and len(msg.data) == frame.size:
            frame.decode(bytes(msg.data))
        count += 1
        if count >= int(limit):
            break
    print("%d %f" % (count, time.process_time() - start))


def cmd_bench_decode(dbc, count):
    import time

    db = load_dbc(dbc)
    rng = random.Random(1)
    work = [(f, bytes(rng.getrandbits(8) for _ in range(f.size))) for f in (rng.choice(db.frames) for _ in range(int(count)))]
    start = time.process_time()
    for f, data in work:
        f.decode(data)
    print("%d %f" % (len(work), time.process_time() - start))


def main(argv):
    commands = {
        "catalogue": cmd_catalogue,
        "decode": cmd_decode,
        "asc-python": cmd_asc_python,
        "asc-log2asc": cmd_asc_log2asc,
        "asc-read": cmd_asc_read,
        "asc-wave": cmd_asc_wave,
        "store": cmd_store,
        "bench-asc": cmd_bench_asc,
        "bench-decode": cmd_bench_decode,
    }
    if len(argv) < 2 or argv[1] not in commands:
        sys.stderr.write(__doc__)
        return 2
    commands[argv[1]](*argv[2:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
