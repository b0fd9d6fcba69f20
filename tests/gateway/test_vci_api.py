"""The VCI_ calls without a network: devices, references, receive rules."""
import ctypes
import sys
import time

from vcilib import *  # noqa: F401,F403


def scenario_devices_are_keyed_by_the_low_16_bits(lib):
    assert lib.VCI_OpenDevice(4, 0, 0) == 1
    assert lib.VCI_OpenDevice(4, 0, 0) == 1
    assert set_ref(lib, 1, 4321, 4, 0) == 1
    # 0x10004 and 0x10000 agree with 4 and 0 in their low 16 bits.
    out = ctypes.c_uint32()
    assert lib.VCI_GetReference(0x10004, 0x10000, 0, 1, ctypes.byref(out)) == 1
    assert out.value == 4321
    assert lib.VCI_CloseDevice(0x10004, 0) == 1
    assert lib.VCI_CloseDevice(4, 0) == 0
    assert lib.VCI_CloseDevice(7, 7) == 0


def scenario_every_call_on_a_device_not_open_gives_0(lib):
    arr = (VciFrame * 4)()
    buf = ctypes.create_string_buffer(64)
    calls = [
        lambda: lib.VCI_InitCAN(9, 9, 0, None),
        lambda: lib.VCI_StartCAN(9, 9, 0),
        lambda: lib.VCI_ResetCAN(9, 9, 0),
        lambda: lib.VCI_Transmit(9, 9, 0, arr, 4),
        lambda: lib.VCI_Receive(9, 9, 0, arr, 4, 0),
        lambda: lib.VCI_GetReceiveNum(9, 9, 0),
        lambda: lib.VCI_ClearBuffer(9, 9, 0),
        lambda: lib.VCI_SetReference(9, 9, 0, 1, buf),
        lambda: lib.VCI_GetReference(9, 9, 0, 1, buf),
        lambda: lib.VCI_ReadBoardInfo(9, 9, buf),
        lambda: lib.VCI_ReadCANStatus(9, 9, 0, buf),
        lambda: lib.VCI_ReadErrInfo(9, 9, 0, buf),
        lambda: lib.VCI_CloseDevice(9, 9),
    ]
    for i, call in enumerate(calls):
        assert call() == 0, "call %d" % i


def scenario_init_and_read_calls_on_an_open_device(lib):
    assert lib.VCI_OpenDevice(DEV, IDX, 0) == 1
    settings = ctypes.create_string_buffer(b"\xff" * 16)
    assert lib.VCI_InitCAN(DEV, IDX, 0, settings) == 1
    assert lib.VCI_InitCAN(DEV, IDX, 3, None) == 1
    buf = ctypes.create_string_buffer(b"\x5a" * 64)
    assert lib.VCI_ReadBoardInfo(DEV, IDX, buf) == 0
    assert lib.VCI_ReadCANStatus(DEV, IDX, 0, buf) == 0
    assert lib.VCI_ReadErrInfo(DEV, IDX, 0, buf) == 0
    assert buf.raw == b"\x5a" * 64 + b"\0"


def scenario_references_follow_their_table(lib):
    assert lib.VCI_OpenDevice(DEV, IDX, 0) == 1
    buf = ctypes.create_string_buffer(b"\x77" * 32)
    u32 = ctypes.c_uint32(0xABCD1234)
    # Ports are read as 16 bits and given back as 32.
    assert lib.VCI_SetReference(DEV, IDX, 0, 1, ctypes.byref(u32)) == 1
    assert lib.VCI_SetReference(DEV, IDX, 0, 2, ctypes.byref(u32)) == 1
    for ref in (1, 2):
        out = ctypes.c_uint32(0xFFFFFFFF)
        assert lib.VCI_GetReference(DEV, IDX, 0, ref, ctypes.byref(out)) == 1
        assert out.value == 0x1234, hex(out.value)
    assert set_ref(lib, 4, 7) == 1
    out = ctypes.c_int32()
    assert lib.VCI_GetReference(DEV, IDX, 0, 4, ctypes.byref(out)) == 1 and out.value == 7
    assert set_ref(lib, 0, b"192.168.1.10") == 1
    text = ctypes.create_string_buffer(b"\x01" * 40)
    assert lib.VCI_GetReference(DEV, IDX, 0, 0, text) == 1
    assert text.raw[:13] == b"192.168.1.10\0"
    # Unsupported directions and numbers change nothing.
    cases = [("set", 3), ("get", 3), ("set", 5), ("set", 6), ("get", 7), ("set", 8), ("get", 8),
             ("set", 0xFFFFFFFF), ("get", 0xFFFFFFFF)]
    for way, ref in cases:
        fn = lib.VCI_SetReference if way == "set" else lib.VCI_GetReference
        assert fn(DEV, IDX, 0, ref, buf) == 0, (way, ref)
    assert buf.raw == b"\x77" * 32 + b"\0"
    # Client mode: no server, so no clients.
    assert set_ref(lib, 4, 0) == 1
    assert client_count(lib) == 0
    info = VciClientInfo(index=0)
    assert lib.VCI_GetReference(DEV, IDX, 0, 6, ctypes.byref(info)) == 0
    assert lib.VCI_GetReference(DEV, IDX, 0, 6, None) == 0
    assert lib.VCI_SetReference(DEV, IDX, 0, 7, None) == 0


def scenario_destination_text_is_checked_and_read_no_further_than_32_bytes(lib):
    assert lib.VCI_OpenDevice(DEV, IDX, 0) == 1
    assert set_ref(lib, 0, b"10.0.0.1") == 1
    for bad in (b"not-an-address", b"1.2.3.4.5", b"9" * 31, b"1" * 200):
        assert set_ref(lib, 0, bad) == 0, bad
    # 32 bytes and no NUL, right before unreadable memory: a read past them
    # would fault.
    import mmap
    page = mmap.mmap(-1, mmap.PAGESIZE * 2)
    libc = ctypes.CDLL(None)
    base = ctypes.addressof(ctypes.c_char.from_buffer(page))
    assert libc.mprotect(ctypes.c_void_p(base + mmap.PAGESIZE), mmap.PAGESIZE, 0) == 0
    page[mmap.PAGESIZE - 32:mmap.PAGESIZE] = b"1" * 32
    assert lib.VCI_SetReference(DEV, IDX, 0, 0, ctypes.c_void_p(base + mmap.PAGESIZE - 32)) == 0
    text = ctypes.create_string_buffer(40)
    assert lib.VCI_GetReference(DEV, IDX, 0, 0, text) == 1 and text.value == b"10.0.0.1"
    assert set_ref(lib, 0, b"") == 1


def scenario_remove_client_needs_server_mode_now(lib):
    port = free_port()
    assert open_server(lib, port) == 1
    peer = connect_peer(port)
    assert wait_until(lambda: client_count(lib) == 1)
    info = VciClientInfo(index=0)
    assert lib.VCI_GetReference(DEV, IDX, 0, 6, ctypes.byref(info)) == 1
    assert info.ip == b"127.0.0.1" and info.port == peer.getsockname()[1]
    # Switched to client mode after the server started: removal is refused.
    assert set_ref(lib, 4, 0) == 1
    assert lib.VCI_SetReference(DEV, IDX, 0, 7, ctypes.byref(info)) == 0
    assert client_count(lib) == 1
    assert set_ref(lib, 4, 1) == 1
    assert lib.VCI_SetReference(DEV, IDX, 0, 7, ctypes.byref(info)) == 1
    assert client_count(lib) == 0
    assert lib.VCI_SetReference(DEV, IDX, 0, 7, ctypes.byref(info)) == 0
    for bad in (-1, 1, 1 << 30):
        probe = VciClientInfo(index=bad, port=-7)
        assert lib.VCI_GetReference(DEV, IDX, 0, 6, ctypes.byref(probe)) == 0
        assert probe.port == -7
    peer.close()
    assert lib.VCI_CloseDevice(DEV, IDX) == 1


def scenario_receive_without_a_wait_leaves_the_array_alone(lib):
    assert lib.VCI_OpenDevice(DEV, IDX, 0) == 1
    arr = (VciFrame * 4)()
    ctypes.memset(arr, 0xAA, ctypes.sizeof(arr))
    for wait in (0, -1, -2147483648):
        assert lib.VCI_Receive(DEV, IDX, 0, arr, 4, wait) == 0
    assert bytes(arr) == b"\xaa" * 96
    assert lib.VCI_Receive(DEV, IDX, 0, arr, 0, 1000) == 0
    assert lib.VCI_Receive(DEV, IDX, 0, None, 4, 0) == 0
    assert lib.VCI_Receive(DEV, IDX, 0, None, 4, 50) == 0
    assert lib.VCI_Transmit(DEV, IDX, 0, None, 4) == 0
    assert lib.VCI_Transmit(DEV, IDX, 0, arr, 0) == 0


def scenario_receive_with_a_wait_sleeps_whole_steps_and_zeroes_the_slots(lib):
    assert lib.VCI_OpenDevice(DEV, IDX, 0) == 1
    arr = (VciFrame * 4)()
    ctypes.memset(arr, 0xAA, ctypes.sizeof(arr))
    t0 = time.monotonic()
    assert lib.VCI_Receive(DEV, IDX, 0, arr, 4, 25) == 0
    took = time.monotonic() - t0
    assert took >= 0.029, took
    assert bytes(arr) == b"\0" * 96


def scenario_without_a_service_transmit_and_reset_give_0(lib):
    assert lib.VCI_OpenDevice(DEV, IDX, 0) == 1
    arr = frames_array([frame(1, b"\1")])
    assert lib.VCI_Transmit(DEV, IDX, 0, arr, 1) == 0
    assert lib.VCI_ResetCAN(DEV, IDX, 0) == 0


def scenario_empty_destination_fails_start_and_transmit(lib):
    assert lib.VCI_OpenDevice(DEV, IDX, 0) == 1
    assert set_ref(lib, 1, 5000) == 1
    assert lib.VCI_StartCAN(DEV, IDX, 0) == 0
    arr = frames_array([frame(1, b"\1")])
    assert lib.VCI_Transmit(DEV, IDX, 0, arr, 1) == 0
    text = log_text()
    assert "[ERR] TCP connect :5000 failed, empty dest ip!" in text, text
    assert "[ERR] TCP send failed, not connect!" in text, text
    # The failed service is still attached: reset finds and drops it.
    assert lib.VCI_ResetCAN(DEV, IDX, 0) == 1
    assert lib.VCI_ResetCAN(DEV, IDX, 0) == 0


if __name__ == "__main__":
    sys.exit(main(globals()))
