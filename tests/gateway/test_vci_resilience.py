"""Dead, slow and vanishing peers: the host keeps running, no frame is shifted."""
import ctypes
import os
import socket
import subprocess
import sys
import threading
import time

from vcilib import *  # noqa: F401,F403

# A send that a peer takes nothing of for this long is given up (the library's send time-out).
SEND_TIMEOUT_S = 2.0


def send_buffer_limit():
    """The most a connection's send buffer grows to on this machine, in bytes."""
    try:
        with open("/proc/sys/net/ipv4/tcp_wmem") as f:
            return int(f.read().split()[2])
    except (OSError, ValueError, IndexError):
        return 64 << 20


def scenario_a_refused_connect_fails_start_and_transmit(lib):
    port = free_port()
    assert open_client(lib, port) == 0
    arr = frames_array([frame(1)])
    assert lib.VCI_Transmit(DEV, IDX, 0, arr, 1) == 0
    text = log_text()
    assert re.search(r"\[ERR\] TCP connect failed, err=-?\d+!", text), text
    assert "[ERR] TCP connect failed!\n" in text
    assert "[ERR] TCP send failed!\n" in text
    # A later start, once the gateway is there, succeeds.
    gw = Gateway(port)
    assert lib.VCI_StartCAN(DEV, IDX, 0) == 1
    gw.accept()
    assert lib.VCI_Transmit(DEV, IDX, 0, arr, 1) == 1
    assert gw.read_exact(13) == wire(1)


def scenario_a_gateway_that_dies_mid_frame_and_comes_back_shifts_nothing(lib):
    gw = Gateway()
    port = gw.port
    assert open_client(lib, port) == 1
    gw.accept()
    gw.conn.sendall(seq_wire(2) + wire(0x999, b"\x99" * 8)[:7])
    assert wait_log(r"TCP recv 33 bytes")
    gw.close()
    assert wait_log(r"TCP reconnect 127\.0\.0\.1:%d \.\.\." % port)
    assert wait_log(r"\[ERR\] Failed to reconnect!")
    # Transmit while the gateway is away: it fails and says why.
    arr = frames_array([frame(7)])
    assert lib.VCI_Transmit(DEV, IDX, 0, arr, 1) == 0
    gw2 = Gateway(port)
    gw2.accept(timeout=5)
    assert wait_log(r"TCP reconnect done\.")
    gw2.conn.sendall(seq_wire(3, start=100))
    got = receive_all(lib, 5)
    assert [(f.canId, seq_of(f)) for f in got] == [(0x100, s) for s in (0, 1, 100, 101, 102)]
    assert lib.VCI_GetReceiveNum(DEV, IDX, 0) == 0
    # And the reconnected stream carries what is sent.
    assert wait_until(lambda: lib.VCI_Transmit(DEV, IDX, 0, arr, 1) == 1)
    assert gw2.read_exact(13) == wire(7)


def scenario_a_gateway_that_never_reads_costs_one_bounded_send_then_a_reconnect(lib):
    gw = Gateway()
    assert open_client(lib, gw.port) == 1
    gw.accept()
    gw.conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    arr = frames_array([frame(0x10, struct.pack("<Q", i)) for i in range(1000)])
    t0 = time.monotonic()
    short = None
    for _ in range(2000):
        n = lib.VCI_Transmit(DEV, IDX, 0, arr, 1000)
        if n < 1000:
            short = n
            break
    took = time.monotonic() - t0
    assert short is not None, "the peer never pushed back"
    assert took < 15, took
    assert "[ERR] TCP send failed!" in log_text()
    # The half-sent stream is given up: the client connects anew.
    conn2, _ = gw.listener.accept()
    assert wait_log(r"TCP reconnect done\.")
    assert wait_until(lambda: lib.VCI_Transmit(DEV, IDX, 0, arr, 3) == 3)
    conn2.settimeout(5)
    got = b""
    while len(got) < 39:
        got += conn2.recv(39 - len(got))
    assert got == b"".join(wire(0x10, struct.pack("<Q", i)) for i in range(3))


def scenario_a_server_peer_that_never_reads_is_dropped_and_the_others_go_on(lib):
    port = free_port()
    assert open_server(lib, port) == 1
    stuck = socket.socket()
    stuck.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    stuck.connect(("127.0.0.1", port))
    reader = connect_peer(port)
    assert wait_until(lambda: client_count(lib) == 2)
    got = bytearray()
    done = threading.Event()

    def read():
        reader.settimeout(1)
        while not done.is_set():
            try:
                chunk = reader.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                break
            got.extend(chunk)

    th = threading.Thread(target=read, daemon=True)  # a failed check ends the scenario at once
    th.start()
    arr = frames_array([frame(0x20, struct.pack("<Q", i)) for i in range(100)])
    # The stuck peer soaks up its small receive buffer and the server's send
    # buffer, then holds one transmit for the send time-out and is dropped by
    # it: well before twice the largest send buffer has gone out, however slow
    # the machine, and with no second transmit held that long.
    most_calls = 2 * send_buffer_limit() // (100 * 13) + 100
    sent = calls = held = 0
    slowest = 0.0
    while client_count(lib) == 2 and calls < most_calls and held < 2:
        t0 = time.monotonic()
        sent += lib.VCI_Transmit(DEV, IDX, 0, arr, 100)
        took = time.monotonic() - t0
        slowest = max(slowest, took)
        held += took >= SEND_TIMEOUT_S * 0.95
        calls += 1
    assert client_count(lib) == 1, "the stuck peer was never dropped (%d calls of %d, %d held)" % (
        calls, most_calls, held)
    assert held == 1, "%d transmits held for the send time-out" % held
    assert slowest < SEND_TIMEOUT_S + 1.0, slowest
    for _ in range(20):
        sent += lib.VCI_Transmit(DEV, IDX, 0, arr, 100)
    assert wait_until(lambda: len(got) >= sent * 13, timeout=10)
    done.set()
    th.join()
    assert len(got) == sent * 13
    expected = b"".join(wire(0x20, struct.pack("<Q", i)) for i in range(100))
    assert bytes(got) == expected * (sent // 100)
    assert re.search(r"\[ERR\] TCP send to 127\.0\.0\.1:\d+ failed!", log_text())


def scenario_a_connect_that_hangs_is_bounded_and_reset_aborts_a_retry(lib):
    # A listener whose queue is full drops new connection attempts on the
    # floor, like a host that does not answer.
    hold = socket.socket()
    hold.bind(("127.0.0.1", 0))
    hold.listen(0)
    port = hold.getsockname()[1]
    fillers = []
    for _ in range(8):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        fillers.append(s)
    time.sleep(0.2)
    t0 = time.monotonic()
    assert open_client(lib, port) == 0
    took = time.monotonic() - t0
    assert 4.0 <= took < 8.0, took
    assert lib.VCI_ResetCAN(DEV, IDX, 0) == 1

    # Connected, then the gateway goes silent and full: reset must end the
    # hanging reconnect at once.
    gw = Gateway()
    assert open_client(lib, gw.port) == 1
    gw.accept()
    gw.listener.listen(0)
    more = []
    for _ in range(8):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", gw.port))
        more.append(s)
    time.sleep(0.2)
    gw.conn.close()
    assert wait_log(r"TCP reconnect 127\.0\.0\.1:%d \.\.\." % gw.port)
    time.sleep(0.3)
    t0 = time.monotonic()
    assert lib.VCI_ResetCAN(DEV, IDX, 0) == 1
    assert time.monotonic() - t0 < 1.0
    assert "TCP recv loop exit." in log_text()


EXIT_CHILD = r"""
import sys, time
sys.path.insert(0, %(here)r)
from vcilib import *
lib = load(%(lib)r)
port = int(sys.argv[1])
gw = Gateway()
assert open_client(lib, gw.port, dev=1) == 1
gw.accept()
assert open_server(lib, port, dev=2) == 1
p = connect_peer(port)
assert wait_until(lambda: client_count(lib, dev=2) == 1)
gw.conn.sendall(seq_wire(3))
assert wait_until(lambda: lib.VCI_GetReceiveNum(1, 0, 0) == 3)
print("leaving", flush=True)
%(ending)s
"""


def scenario_a_process_that_exits_or_unloads_with_devices_open_ends_cleanly(lib):
    here = os.path.dirname(os.path.abspath(__file__))
    lib_path = os.path.abspath(sys.argv[1])
    endings = {
        "return": "",
        "exit": "sys.exit(0)",
        "dlclose": "import _ctypes; _ctypes.dlclose(lib._handle); time.sleep(0.2); print('unloaded', flush=True)",
    }
    for name, ending in endings.items():
        if os.path.exists(LOG):
            os.remove(LOG)
        code = EXIT_CHILD % {"here": here, "lib": lib_path, "ending": ending}
        t0 = time.monotonic()
        proc = subprocess.run([sys.executable, "-c", code, str(free_port())], capture_output=True,
                              text=True, timeout=30)
        took = time.monotonic() - t0
        assert proc.returncode == 0, (name, proc.returncode, proc.stderr[-2000:])
        assert "leaving" in proc.stdout, name
        assert took < 10, (name, took)
        # The service threads were stopped and joined while the log was open.
        text = log_text()
        assert "TCP recv loop exit." in text, (name, text[-1500:])


if __name__ == "__main__":
    sys.exit(main(globals()))
