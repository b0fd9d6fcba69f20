"""The 13-byte frames between the library (client mode) and a gateway."""
import ctypes
import socket
import sys
import time

from vcilib import *  # noqa: F401,F403


def connected(lib):
    gw = Gateway()
    assert open_client(lib, gw.port) == 1
    gw.accept()
    return gw


def scenario_transmit_gives_the_exact_encodings(lib):
    gw = connected(lib)
    cases = [
        # (record given, 13 bytes expected on the wire)
        (frame(0x123, b"\x11\x22"), bytes.fromhex("02000001231122000000000000")),
        (frame(0x18FF50E5, bytes(range(1, 9)), ext=1), bytes.fromhex("8818ff50e50102030405060708")),
        (frame(0x7FF, b"", rtr=1), bytes.fromhex("40000007ff0000000000000000")),
        (frame(0x1ABCDEF0, b"", ext=1, rtr=1, dlc=8), bytes.fromhex("c81abcdef00000000000000000")),
        # Only bit 0 of the flags, bits 0-3 of the length and all 8 data bytes.
        (frame(0x55, b"\xaa" * 8, ext=3, rtr=2, dlc=0x18), bytes.fromhex("8800000055aaaaaaaaaaaaaaaa")),
        (frame(0x66, b"\x01\x02\x03\x04\x05\x06\x07\x08", dlc=1), bytes.fromhex("01000000660102030405060708")),
    ]
    arr = frames_array([c[0] for c in cases])
    # Fields that are not carried must not leak onto the wire.
    for i in range(len(cases)):
        arr[i].reservedA = 0xFFFFFFFF
        arr[i].reservedB = arr[i].reservedC = 0xFF
    assert lib.VCI_Transmit(DEV, IDX, 0, arr, len(cases)) == len(cases)
    got = gw.read_exact(13 * len(cases))
    for i, (_, expected) in enumerate(cases):
        assert got[13 * i:13 * i + 13] == expected, (i, got[13 * i:13 * i + 13].hex())


def scenario_transmit_of_many_frames_arrives_whole_and_in_order(lib):
    gw = connected(lib)
    n = 2501
    arr = frames_array([frame(i & 0x7FF, struct.pack("<Q", i)) for i in range(n)])
    assert lib.VCI_Transmit(DEV, IDX, 0, arr, n) == n
    got = gw.read_exact(13 * n)
    assert got == b"".join(wire(i & 0x7FF, struct.pack("<Q", i)) for i in range(n))
    assert len(re.findall(r"TCP send 1300 bytes \.\.\.", log_text())) == 25


def scenario_received_frames_decode_every_field(lib):
    gw = connected(lib)
    raw = [
        (bytes.fromhex("c8") + bytes.fromhex("18ff50e5") + bytes(range(8)), (0x18FF50E5, 1, 1, 8)),
        (bytes.fromhex("0c") + bytes.fromhex("00000123") + bytes(range(8)), (0x123, 0, 0, 12)),
        (bytes.fromhex("3f") + bytes.fromhex("00000001") + bytes(range(8)), (0x1, 0, 0, 15)),
        (bytes.fromhex("b5") + bytes.fromhex("ffffffff") + bytes(range(8)), (0xFFFFFFFF, 1, 0, 5)),
    ]
    gw.conn.sendall(b"".join(r[0] for r in raw))
    got = receive_all(lib, len(raw))
    assert len(got) == len(raw)
    for f, (_, (cid, ext, rtr, dlc)) in zip(got, raw):
        assert (f.canId, f.extended, f.remote, f.dataLen) == (cid, ext, rtr, dlc)
        assert bytes(f.data) == bytes(range(8))
        assert f.reservedA == 0 and f.reservedB == 0 and f.reservedC == 0 and bytes(f.reservedD) == b"\0\0\0"


def scenario_frames_split_across_writes_at_every_position(lib):
    gw = connected(lib)
    stream = seq_wire(3, can_id=0x321)
    expected = 0
    for cut in range(1, 13 * 3):
        gw.conn.sendall(stream[:cut])
        # Let the first fragment arrive on its own before the rest.
        time.sleep(0.003)
        gw.conn.sendall(stream[cut:])
        expected += 3
    got = receive_all(lib, expected, timeout=20)
    assert len(got) == expected, len(got)
    assert [seq_of(f) for f in got] == [0, 1, 2] * (expected // 3)
    assert all(f.canId == 0x321 and f.dataLen == 8 for f in got)
    assert lib.VCI_GetReceiveNum(DEV, IDX, 0) == 0


def scenario_coalesced_frames_in_one_write(lib):
    gw = connected(lib)
    gw.conn.sendall(seq_wire(5000))
    got = receive_all(lib, 5000)
    assert [seq_of(f) for f in got] == list(range(5000))


def scenario_receive_with_a_wait_returns_once_enough_frames_came(lib):
    gw = connected(lib)
    arr = (VciFrame * 10)()
    ctypes.memset(arr, 0xAA, ctypes.sizeof(arr))
    gw.conn.sendall(seq_wire(3))
    assert wait_until(lambda: lib.VCI_GetReceiveNum(DEV, IDX, 0) == 3)
    # Fewer than wanted: waits the whole time, then gives what is there.
    t0 = time.monotonic()
    assert lib.VCI_Receive(DEV, IDX, 0, arr, 10, 50) == 3
    assert time.monotonic() - t0 >= 0.045
    assert [seq_of(arr[i]) for i in range(3)] == [0, 1, 2]
    assert bytes(arr)[3 * 24:] == b"\0" * (7 * 24)
    # Enough frames arrive during the wait: it ends early.
    def later():
        time.sleep(0.1)
        gw.conn.sendall(seq_wire(5, start=10))
    import threading
    th = threading.Thread(target=later)
    th.start()
    t0 = time.monotonic()
    assert lib.VCI_Receive(DEV, IDX, 0, arr, 5, 5000) == 5
    took = time.monotonic() - t0
    th.join()
    assert 0.05 < took < 2.0, took
    assert [seq_of(arr[i]) for i in range(5)] == [10, 11, 12, 13, 14]


def scenario_reset_keeps_queued_frames_and_clear_drops_them(lib):
    gw = connected(lib)
    gw.conn.sendall(seq_wire(7))
    assert wait_until(lambda: lib.VCI_GetReceiveNum(DEV, IDX, 0) == 7)
    assert lib.VCI_ResetCAN(DEV, IDX, 0) == 1
    assert lib.VCI_GetReceiveNum(DEV, IDX, 0) == 7
    assert lib.VCI_ClearBuffer(DEV, IDX, 0) == 1
    assert lib.VCI_GetReceiveNum(DEV, IDX, 0) == 0
    arr = frames_array([frame(1)])
    assert lib.VCI_Transmit(DEV, IDX, 0, arr, 1) == 0


def scenario_many_threads_transmit_and_receive_without_corrupting_a_frame(lib):
    import threading
    gw = connected(lib)
    threads, per_thread = 6, 3000
    received = bytearray()

    def gateway_reader():
        total = threads * per_thread * 13
        received.extend(gw.read_exact(total, timeout=30))

    def sender(t):
        for start in range(0, per_thread, 50):
            arr = frames_array([frame(0x100 + t, struct.pack("<Q", i)) for i in range(start, start + 50)])
            assert lib.VCI_Transmit(DEV, IDX, 0, arr, 50) == 50

    got = []

    def drainer():
        deadline = time.monotonic() + 30
        while len(got) < 20000 and time.monotonic() < deadline:
            got.extend(receive(lib, 333, 5))

    reader = threading.Thread(target=gateway_reader)
    reader.start()
    drains = [threading.Thread(target=drainer) for _ in range(3)]
    for d in drains:
        d.start()
    senders = [threading.Thread(target=sender, args=(t,)) for t in range(threads)]
    for s in senders:
        s.start()
    gw.conn.sendall(seq_wire(20000, can_id=0x7AB))
    for s in senders:
        s.join()
    reader.join()
    for d in drains:
        d.join()
    # Every frame on the wire is whole, and each sender's frames in its order.
    assert len(received) == threads * per_thread * 13
    seen = {t: [] for t in range(threads)}
    for off in range(0, len(received), 13):
        chunk = bytes(received[off:off + 13])
        assert chunk[0] == 8, chunk.hex()
        cid = struct.unpack(">I", chunk[1:5])[0]
        seen[cid - 0x100].append(struct.unpack("<Q", chunk[5:13])[0])
    for t in range(threads):
        assert seen[t] == list(range(per_thread)), t
    assert len(got) == 20000
    assert sorted(seq_of(f) for f in got) == list(range(20000))
    assert all(f.canId == 0x7AB for f in got)


if __name__ == "__main__":
    sys.exit(main(globals()))
