"""Helpers for driving the gateway library from Python through ctypes.

Every test file is a list of `scenario_*` functions. Run without
`--scenario`, a file starts each scenario in its own Python process and its
own temporary working directory (the library writes PYLONET.log there), so a
crash, a hang or a leaked thread in one scenario cannot hide behind another.
"""
import concurrent.futures
import ctypes
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

DEV = 4      # device type: any value, the library only builds a key of it
SKIP = 77    # exit code of a file whose scenarios all lack a facility of this machine
IDX = 0
LOG = "PYLONET.log"
LINE_RE = re.compile(r"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] (\[ERR\] )?")


class VciFrame(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("canId", ctypes.c_uint32), ("reservedA", ctypes.c_uint32),
                ("reservedB", ctypes.c_uint8), ("reservedC", ctypes.c_uint8),
                ("remote", ctypes.c_uint8), ("extended", ctypes.c_uint8),
                ("dataLen", ctypes.c_uint8), ("data", ctypes.c_uint8 * 8),
                ("reservedD", ctypes.c_uint8 * 3)]


class VciClientInfo(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("index", ctypes.c_int32), ("port", ctypes.c_int32),
                ("socket", ctypes.c_int32), ("ip", ctypes.c_char * 16)]


assert ctypes.sizeof(VciFrame) == 24 and ctypes.sizeof(VciClientInfo) == 28

U32 = ctypes.c_uint32


def load(path):
    lib = ctypes.CDLL(path)
    sig = {
        "VCI_OpenDevice": [U32, U32, U32],
        "VCI_CloseDevice": [U32, U32],
        "VCI_InitCAN": [U32, U32, U32, ctypes.c_void_p],
        "VCI_ReadBoardInfo": [U32, U32, ctypes.c_void_p],
        "VCI_ReadErrInfo": [U32, U32, U32, ctypes.c_void_p],
        "VCI_ReadCANStatus": [U32, U32, U32, ctypes.c_void_p],
        "VCI_GetReference": [U32, U32, U32, U32, ctypes.c_void_p],
        "VCI_SetReference": [U32, U32, U32, U32, ctypes.c_void_p],
        "VCI_GetReceiveNum": [U32, U32, U32],
        "VCI_ClearBuffer": [U32, U32, U32],
        "VCI_StartCAN": [U32, U32, U32],
        "VCI_ResetCAN": [U32, U32, U32],
        "VCI_Transmit": [U32, U32, U32, ctypes.c_void_p, U32],
        "VCI_Receive": [U32, U32, U32, ctypes.c_void_p, U32, ctypes.c_int32],
    }
    for name, args in sig.items():
        fn = getattr(lib, name)
        fn.argtypes = args
        fn.restype = U32
    return lib


# ---- frames -------------------------------------------------------------

def wire(can_id, data=b"", ext=0, rtr=0, dlc=None):
    """A 13-byte TCP frame, written out independently of the library."""
    dlc = len(data) if dlc is None else dlc
    info = ((ext & 1) << 7) | ((rtr & 1) << 6) | (dlc & 0x0F)
    return bytes([info]) + struct.pack(">I", can_id) + data.ljust(8, b"\0")[:8]


def frame(can_id, data=b"", ext=0, rtr=0, dlc=None):
    f = VciFrame()
    f.canId = can_id
    f.extended = ext
    f.remote = rtr
    f.dataLen = len(data) if dlc is None else dlc
    for i, b in enumerate(data[:8]):
        f.data[i] = b
    return f


def frames_array(frames):
    arr = (VciFrame * len(frames))()
    for i, f in enumerate(frames):
        arr[i] = f
    return arr


def as_tuple(f):
    return (f.canId, f.extended, f.remote, f.dataLen, bytes(f.data))


def seq_wire(n, start=0, can_id=0x100):
    """n frames whose data carry their sequence number."""
    return b"".join(wire(can_id, struct.pack("<Q", i)) for i in range(start, start + n))


def seq_of(f):
    return struct.unpack("<Q", bytes(f.data))[0]


# ---- library calls -------------------------------------------------------

def set_ref(lib, ref, value, dev=DEV, idx=IDX):
    if isinstance(value, bytes):
        buf = ctypes.create_string_buffer(value)
    elif ref in (1, 2):
        buf = ctypes.c_uint16(value)
    else:
        buf = ctypes.c_int32(value)
    return lib.VCI_SetReference(dev, idx, 0, ref, ctypes.byref(buf))


def open_client(lib, port, dev=DEV, idx=IDX, ip=b"127.0.0.1"):
    assert lib.VCI_OpenDevice(dev, idx, 0) == 1
    assert set_ref(lib, 4, 0, dev, idx) == 1
    assert set_ref(lib, 0, ip, dev, idx) == 1
    assert set_ref(lib, 1, port, dev, idx) == 1
    assert lib.VCI_InitCAN(dev, idx, 0, None) == 1
    return lib.VCI_StartCAN(dev, idx, 0)


def open_server(lib, port, dev=DEV, idx=IDX):
    assert lib.VCI_OpenDevice(dev, idx, 0) == 1
    assert set_ref(lib, 4, 1, dev, idx) == 1
    assert set_ref(lib, 2, port, dev, idx) == 1
    return lib.VCI_StartCAN(dev, idx, 0)


def receive(lib, count, wait_ms=0, dev=DEV, idx=IDX):
    arr = (VciFrame * count)()
    n = lib.VCI_Receive(dev, idx, 0, arr, count, wait_ms)
    return [arr[i] for i in range(n)]


def receive_all(lib, expected, timeout=10.0, dev=DEV, idx=IDX):
    got = []
    deadline = time.monotonic() + timeout
    while len(got) < expected and time.monotonic() < deadline:
        got += receive(lib, min(1000, expected - len(got)), 20, dev, idx)
    return got


def client_count(lib, dev=DEV, idx=IDX):
    n = ctypes.c_int32(-1)
    assert lib.VCI_GetReference(dev, idx, 0, 5, ctypes.byref(n)) == 1
    return n.value


# ---- peers on 127.0.0.1 -------------------------------------------------

def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Gateway:
    """A gateway stand-in: listens on 127.0.0.1 and keeps what it receives."""

    def __init__(self, port=0, backlog=8):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(backlog)
        self.port = self.listener.getsockname()[1]
        self.conn = None

    def accept(self, timeout=5.0):
        self.listener.settimeout(timeout)
        self.conn, _ = self.listener.accept()
        self.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return self.conn

    def read_exact(self, n, timeout=10.0, conn=None):
        conn = conn or self.conn
        conn.settimeout(timeout)
        out = bytearray()
        while len(out) < n:
            chunk = conn.recv(n - len(out))
            if not chunk:
                break
            out += chunk
        return bytes(out)

    def close(self):
        if self.conn:
            self.conn.close()
            self.conn = None
        self.listener.close()


def connect_peer(port, timeout=5.0, local_port=None):
    s = socket.socket()
    if local_port is not None:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", local_port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    deadline = time.monotonic() + timeout
    while True:
        try:
            s.connect(("127.0.0.1", port))
            return s
        except ConnectionRefusedError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.02)


def abort(sock):
    """Close with a reset, leaving no TIME_WAIT behind (its port is reusable)."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def wait_until(predicate, timeout=5.0, step=0.01):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def log_text():
    try:
        with open(LOG, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""


def log_lines():
    return log_text().splitlines()


def wait_log(pattern, timeout=5.0):
    rx = re.compile(pattern, re.M)
    return wait_until(lambda: rx.search(log_text()) is not None, timeout, 0.02)


# ---- the runner --------------------------------------------------------

class Skipped(Exception):
    """Raised by a scenario when this machine lacks what it needs (root, a kernel facility)."""

def _run_one(script, lib_path, name, timeout):
    with tempfile.TemporaryDirectory(prefix="gw-" + name + "-") as cwd:
        start = time.monotonic()
        try:
            proc = subprocess.run([sys.executable, script, lib_path, "--scenario", name],
                                  cwd=cwd, capture_output=True, text=True, timeout=timeout)
            ok = proc.returncode in (0, SKIP)
            skipped = proc.returncode == SKIP
            detail = "rc=%d\n%s%s" % (proc.returncode, proc.stdout[-3000:], proc.stderr[-6000:])
        except subprocess.TimeoutExpired as e:
            ok = skipped = False
            detail = "timed out after %ss\n%s" % (timeout, (e.stderr or b"")[-3000:])
        if not ok:
            log = os.path.join(cwd, LOG)
            if os.path.isfile(log):
                with open(log, "rb") as f:
                    tail = f.read()[-3000:].decode("utf-8", "replace")
                detail += "\n--- log tail ---\n" + tail
        return name, ok, skipped, time.monotonic() - start, detail


def main(namespace, timeout=90, workers=4):
    script = os.path.abspath(namespace["__file__"])
    if len(sys.argv) < 2:
        print("usage: %s <library> [--scenario NAME]" % sys.argv[0])
        return 2
    lib_path = os.path.abspath(sys.argv[1])
    if "--scenario" in sys.argv:
        # A send must never raise SIGPIPE in the host: with the default
        # action restored, one that did would kill this process visibly.
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        import faulthandler
        faulthandler.enable()
        name = sys.argv[sys.argv.index("--scenario") + 1]
        try:
            namespace["scenario_" + name](load(lib_path))
        except Skipped as e:
            print("skipped: %s" % e, flush=True)
            return SKIP
        return 0
    only = sys.argv[2:]  # optional names to run
    names = [n[len("scenario_"):] for n in namespace if n.startswith("scenario_")]
    if only:
        names = [n for n in names if n in only]
    failed = skipped = 0
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for name, ok, skip, secs, detail in pool.map(
                lambda n: _run_one(script, lib_path, n, timeout), names):
            print("%-4s %-45s %6.2fs" % ("skip" if skip else "ok" if ok else "FAIL", name, secs), flush=True)
            if skip:
                skipped += 1
                print(detail.strip(), flush=True)
            if not ok:
                failed += 1
                print(detail, flush=True)
    print("%d of %d scenarios failed, %d skipped" % (failed, len(names), skipped))
    if failed:
        return 1
    return SKIP if names and skipped == len(names) else 0
