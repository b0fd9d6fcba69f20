"""The receive queue keeps exactly the newest 1,000,000 frames."""
import sys
import time

from vcilib import *  # noqa: F401,F403

LIMIT = 1000000


def scenario_the_newest_million_frames_are_kept_in_order(lib):
    gw = Gateway()
    assert open_client(lib, gw.port) == 1
    gw.accept()
    total = LIMIT + 5
    gw.conn.sendall(seq_wire(total))
    gw.conn.close()
    # The client sees the end of the stream only after every byte before it.
    assert wait_log(r"TCP reconnect 127\.0\.0\.1", timeout=60)
    assert lib.VCI_ResetCAN(DEV, IDX, 0) == 1
    assert lib.VCI_GetReceiveNum(DEV, IDX, 0) == LIMIT
    expect = 5
    while True:
        got = receive(lib, 1000)
        if not got:
            break
        for f in got:
            assert seq_of(f) == expect, (seq_of(f), expect)
            expect += 1
    assert expect == total


def scenario_a_drained_queue_loses_nothing(lib):
    gw = Gateway()
    assert open_client(lib, gw.port) == 1
    gw.accept()
    total = 300000
    import threading
    th = threading.Thread(target=lambda: gw.conn.sendall(seq_wire(total)))
    th.start()
    expect = 0
    deadline = time.monotonic() + 60
    while expect < total and time.monotonic() < deadline:
        for f in receive(lib, 1000, 10):
            assert seq_of(f) == expect
            expect += 1
    th.join()
    assert expect == total


if __name__ == "__main__":
    sys.exit(main(globals()))
