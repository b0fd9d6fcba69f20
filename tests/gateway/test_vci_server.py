"""Server mode: many peers on 127.0.0.1 sending and receiving frames."""
import ctypes
import socket
import sys
import threading
import time

from vcilib import *  # noqa: F401,F403


def started_server(lib):
    port = free_port()
    assert open_server(lib, port) == 1
    return port


def scenario_two_peers_interleaved_fragments_never_mix(lib):
    port = started_server(lib)
    a, b = connect_peer(port), connect_peer(port)
    assert wait_until(lambda: client_count(lib) == 2)
    sa = b"".join(wire(0xA00 + i, bytes([0xA0 + i] * 8)) for i in range(40))
    sb = b"".join(wire(0xB00 + i, bytes([0xB0 + i] * 8), ext=1) for i in range(40))
    # Uneven fragments, alternating, so that each peer's fragments end mid-frame
    # while the other's arrive.
    pa = pb = 0
    sizes = [5, 7, 1, 12, 13, 3, 20, 9, 2, 26]
    k = 0
    while pa < len(sa) or pb < len(sb):
        n = sizes[k % len(sizes)]
        if pa < len(sa):
            a.sendall(sa[pa:pa + n])
            pa += n
        time.sleep(0.002)
        if pb < len(sb):
            b.sendall(sb[pb:pb + n + 1])
            pb += n + 1
        time.sleep(0.002)
        k += 1
    got = receive_all(lib, 80)
    assert len(got) == 80
    fa = [f for f in got if f.extended == 0]
    fb = [f for f in got if f.extended == 1]
    assert [f.canId for f in fa] == [0xA00 + i for i in range(40)]
    assert [f.canId for f in fb] == [0xB00 + i for i in range(40)]
    assert all(bytes(f.data) == bytes([0xA0 + (f.canId & 0xFF)] * 8) for f in fa)
    assert all(bytes(f.data) == bytes([0xB0 + (f.canId & 0xFF)] * 8) for f in fb)


def scenario_every_peer_is_read_not_only_the_first_64(lib):
    port = started_server(lib)
    peers = [connect_peer(port) for _ in range(90)]
    assert wait_until(lambda: client_count(lib) == 90, timeout=10)
    for i, p in enumerate(peers):
        p.sendall(wire(i, struct.pack("<Q", i)))
    got = receive_all(lib, 90)
    assert sorted(f.canId for f in got) == list(range(90))
    for p in peers:
        p.close()
    assert wait_until(lambda: client_count(lib) == 0, timeout=10)


def scenario_transmit_reaches_every_peer_and_a_server_without_peers_gives_0(lib):
    port = started_server(lib)
    arr = frames_array([frame(0x42, b"\x01\x02")])
    assert lib.VCI_Transmit(DEV, IDX, 0, arr, 1) == 0
    assert "TCP send" not in log_text()
    peers = [connect_peer(port) for _ in range(10)]
    assert wait_until(lambda: client_count(lib) == 10)
    n = 1000
    arr = frames_array([frame(0x42, struct.pack("<Q", i)) for i in range(n)])
    assert lib.VCI_Transmit(DEV, IDX, 0, arr, n) == n
    expected = b"".join(wire(0x42, struct.pack("<Q", i)) for i in range(n))
    for p in peers:
        p.settimeout(10)
        got = bytearray()
        while len(got) < len(expected):
            chunk = p.recv(65536)
            assert chunk
            got += chunk
        assert bytes(got) == expected
    assert "TCP send 1300 bytes to 10 clients ..." in log_text()


def scenario_client_list_and_removal_by_socket(lib):
    port = started_server(lib)
    peers = [connect_peer(port) for _ in range(3)]
    assert wait_until(lambda: client_count(lib) == 3)
    infos = []
    for i in range(3):
        info = VciClientInfo(index=i)
        assert lib.VCI_GetReference(DEV, IDX, 0, 6, ctypes.byref(info)) == 1
        infos.append((info.socket, info.port, info.ip))
    assert sorted(p for _, p, _ in infos) == sorted(s.getsockname()[1] for s in peers)
    assert all(ip == b"127.0.0.1" for _, _, ip in infos)
    victim = VciClientInfo(socket=infos[1][0])
    assert lib.VCI_SetReference(DEV, IDX, 0, 7, ctypes.byref(victim)) == 1
    assert client_count(lib) == 2
    assert "Remove client 127.0.0.1:%d." % infos[1][1] in log_text()
    # The removed peer sees its connection end.
    gone = [s for s in peers if s.getsockname()[1] == infos[1][1]][0]
    gone.settimeout(5)
    assert gone.recv(10) == b""
    unknown = VciClientInfo(socket=-12345)
    assert lib.VCI_SetReference(DEV, IDX, 0, 7, ctypes.byref(unknown)) == 0


def scenario_a_peer_that_leaves_mid_frame_does_not_shift_its_next_connection(lib):
    port = started_server(lib)
    local = free_port()
    first = connect_peer(port, local_port=local)
    assert wait_until(lambda: client_count(lib) == 1)
    first.sendall(wire(0x111, b"\x11" * 8)[:6])
    assert wait_log(r"TCP recv 6 bytes from 127\.0\.0\.1:%d\." % local)
    abort(first)
    assert wait_until(lambda: client_count(lib) == 0)
    # Same address and port again.
    second = connect_peer(port, local_port=local)
    second.sendall(seq_wire(4, can_id=0x222))
    got = receive_all(lib, 4)
    assert [(f.canId, seq_of(f)) for f in got] == [(0x222, i) for i in range(4)]
    assert lib.VCI_GetReceiveNum(DEV, IDX, 0) == 0


def scenario_a_peer_hammering_with_one_byte_connections_leaves_the_server_sound(lib):
    port = started_server(lib)
    local = free_port()
    for _ in range(300):
        s = connect_peer(port, local_port=local)
        s.sendall(b"\x08")
        abort(s)
    good = connect_peer(port, local_port=local)
    good.sendall(seq_wire(10, can_id=0x333))
    got = receive_all(lib, 10)
    assert [(f.canId, seq_of(f)) for f in got] == [(0x333, i) for i in range(10)]
    assert wait_until(lambda: client_count(lib) == 1, timeout=10)


def scenario_hostile_bytes_never_hurt_the_host(lib):
    import random
    rnd = random.Random(1234)
    port = started_server(lib)
    total = 0
    for round_ in range(40):
        s = connect_peer(port)
        blob = bytes(rnd.getrandbits(8) for _ in range(rnd.randint(1, 4000)))
        s.sendall(blob)
        total += len(blob) // 13
        if round_ % 2:
            abort(s)
        else:
            s.close()
    # Every whole 13 bytes decode to some frame; nothing else is invented.
    assert wait_until(lambda: client_count(lib) == 0, timeout=10)
    time.sleep(0.1)
    n = lib.VCI_GetReceiveNum(DEV, IDX, 0)
    assert n == total, (n, total)
    got = receive_all(lib, n)
    assert all(f.dataLen <= 15 and f.extended in (0, 1) and f.remote in (0, 1) for f in got)
    # Still serving.
    p = connect_peer(port)
    p.sendall(wire(0x5, b"ok"))
    assert [f.canId for f in receive_all(lib, 1)] == [0x5]


def scenario_a_second_server_on_a_taken_port_fails_to_start(lib):
    port = started_server(lib)
    assert open_server(lib, port, dev=DEV + 1) == 0
    assert re.search(r"\[ERR\] Socket bind failed, err=-?\d+!", log_text())
    arr = frames_array([frame(1)])
    assert lib.VCI_Transmit(DEV + 1, IDX, 0, arr, 1) == 0
    assert lib.VCI_CloseDevice(DEV + 1, IDX) == 1
    # Restarting the first one on the same port works at once.
    assert lib.VCI_StartCAN(DEV, IDX, 0) == 1
    p = connect_peer(port)
    assert wait_until(lambda: client_count(lib) == 1)
    p.close()


def scenario_clients_accepted_while_stopping_are_not_leaked(lib):
    import os
    port = started_server(lib)
    stop = threading.Event()

    def dialer():
        while not stop.is_set():
            try:
                s = socket.create_connection(("127.0.0.1", port), timeout=1)
                s.close()
            except OSError:
                time.sleep(0.001)

    base = len(os.listdir("/proc/self/fd"))
    th = [threading.Thread(target=dialer) for _ in range(4)]
    for t in th:
        t.start()
    for _ in range(20):
        assert lib.VCI_StartCAN(DEV, IDX, 0) == 1
        time.sleep(0.01)
    assert lib.VCI_ResetCAN(DEV, IDX, 0) == 1
    stop.set()
    for t in th:
        t.join()
    time.sleep(0.1)
    # Only the Python side's own sockets may come and go; none of the library's.
    assert len(os.listdir("/proc/self/fd")) <= base, (base, os.listdir("/proc/self/fd"))


if __name__ == "__main__":
    sys.exit(main(globals()))
