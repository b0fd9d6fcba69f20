"""The lines of "PYLONET.log" as a user reads them."""
import ctypes
import os
import socket
import subprocess
import sys
import threading
import time

from vcilib import *  # noqa: F401,F403

ERR_CODE = r"err=-?\d+"


def body(line):
    m = LINE_RE.match(line)
    assert m, "no prefix: %r" % line
    return ("ERR" if m.group(1) else "INFO"), line[m.end():]


def scenario_client_session_lines(lib):
    gw = Gateway()
    assert open_client(lib, gw.port) == 1
    gw.accept()
    arr = frames_array([frame(1), frame(2)])
    assert lib.VCI_Transmit(DEV, IDX, 0, arr, 2) == 2
    gw.conn.sendall(seq_wire(2))
    assert len(receive_all(lib, 2)) == 2
    gw.close()
    assert wait_log(r"Failed to reconnect!")
    assert lib.VCI_ResetCAN(DEV, IDX, 0) == 1
    lines = [body(l) for l in log_lines()]
    expected = [
        ("INFO", r"================= Logging ================="),
        ("INFO", r"Tcp client mode\."),
        ("INFO", r"TCP connect 127\.0\.0\.1:%d \.\.\." % gw.port),
        ("INFO", r"TCP set heartbeat 20s\. "),
        ("INFO", r"TCP connect done\."),
        ("INFO", r"TCP send 26 bytes \.\.\."),
        ("INFO", r"TCP recv 26 bytes"),
        ("INFO", r"TCP reconnect 127\.0\.0\.1:%d \.\.\." % gw.port),
        ("ERR", r"TCP connect failed, %s!" % ERR_CODE),
        ("ERR", r"Failed to reconnect!"),
        ("INFO", r"TCP recv loop exit\. "),
    ]
    pos = 0
    for level, pattern in expected:
        while pos < len(lines) and not (lines[pos][0] == level and re.fullmatch(pattern, lines[pos][1])):
            pos += 1
        assert pos < len(lines), "missing in order: %s %s\n%s" % (level, pattern, log_text())
        pos += 1


def scenario_server_session_lines(lib):
    port = free_port()
    assert open_server(lib, port) == 1
    p = connect_peer(port)
    me = p.getsockname()[1]
    assert wait_until(lambda: client_count(lib) == 1)
    p.sendall(seq_wire(1))
    assert len(receive_all(lib, 1)) == 1
    arr = frames_array([frame(1)])
    assert lib.VCI_Transmit(DEV, IDX, 0, arr, 1) == 1
    p.close()
    assert wait_until(lambda: client_count(lib) == 0)
    text = log_text()
    for pattern in [
        r"^\S+ \S+ Tcp server mode\.$",
        r"^\S+ \S+ Tcp server 0\.0\.0\.0:%d started\.$" % port,
        r"^\S+ \S+ Client 127\.0\.0\.1:%d connected\.$" % me,
        r"^\S+ \S+ TCP recv 13 bytes from 127\.0\.0\.1:%d\.$" % me,
        r"^\S+ \S+ TCP send 13 bytes to 1 clients \.\.\.$",
        r"^\S+ \S+ 127\.0\.0\.1:%d disconnected\.$" % me,
    ]:
        assert re.search(pattern, text, re.M), pattern + "\n" + text


def scenario_every_line_is_whole_when_threads_log_at_once(lib):
    port = free_port()
    assert open_server(lib, port) == 1
    peers = [connect_peer(port) for _ in range(4)]
    assert wait_until(lambda: client_count(lib) == 4)
    arr = frames_array([frame(3, b"x")])
    stop = time.monotonic() + 1.0

    def tx():
        while time.monotonic() < stop:
            lib.VCI_Transmit(DEV, IDX, 0, arr, 1)

    def rx(p):
        while time.monotonic() < stop:
            p.sendall(wire(9, b"y"))
            time.sleep(0.0005)

    def drain(p):
        p.settimeout(0.2)
        while time.monotonic() < stop + 0.5:
            try:
                p.recv(65536)
            except OSError:
                pass

    th = [threading.Thread(target=tx) for _ in range(4)]
    th += [threading.Thread(target=rx, args=(p,)) for p in peers]
    th += [threading.Thread(target=drain, args=(p,)) for p in peers]
    for t in th:
        t.start()
    for t in th:
        t.join()
    lines = log_lines()
    assert len(lines) > 1000
    allowed = re.compile(r"^(=+ Logging =+|Tcp server mode\.|Tcp server .*started\.|Client .* connected\."
                         r"|TCP send 13 bytes to 4 clients \.\.\.|TCP recv \d+ bytes from 127\.0\.0\.1:\d+\.)$")
    for line in lines:
        level, text = body(line)
        assert level == "INFO" and allowed.match(text), repr(line)


def scenario_a_log_past_its_limit_is_emptied_by_the_next_line(lib):
    # Grown past the limit before the library starts: opening appends the
    # header, the next line empties the file and is its first.
    with open(LOG, "wb") as f:
        f.truncate(50000001)
    assert lib.VCI_OpenDevice(DEV, IDX, 0) == 1
    assert os.path.getsize(LOG) > 50000001
    assert set_ref(lib, 4, 0) == 1 and set_ref(lib, 1, 1) == 1
    assert lib.VCI_StartCAN(DEV, IDX, 0) == 0
    lines = log_lines()
    assert body(lines[0]) == ("INFO", "Tcp client mode."), lines[:3]
    assert os.path.getsize(LOG) < 1000
    # Exactly at the limit it is left as it is (one line is written).
    os.truncate(LOG, 50000000)
    assert set_ref(lib, 0, b"no-address") == 0
    assert os.path.getsize(LOG) > 50000000
    assert set_ref(lib, 0, b"no-address") == 0
    assert os.path.getsize(LOG) < 1000


def scenario_a_log_that_cannot_be_opened_is_reported_on_standard_output(lib):
    # Run in a child so that its standard output can be read.
    os.mkdir(LOG)  # a directory where the file should be
    code = ("import sys; sys.path.insert(0, %r)\nfrom vcilib import *\nlib = load(%r)\n"
            "lib.VCI_OpenDevice(4, 0, 0)\nset_ref(lib, 1, 1)\nprint(lib.VCI_StartCAN(4, 0, 0))\n") % (
        os.path.dirname(os.path.abspath(__file__)), os.path.abspath(sys.argv[1]))
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=30)
    assert proc.returncode == 0, proc.stderr
    out = proc.stdout.splitlines()
    assert out[-1] == "0"
    # The opening at first use, then one per line that could not be written.
    assert out[:-1] == ["[ERR] The log file open failed! "] * 3, out


def scenario_a_gateway_that_resets_the_connection_is_logged_with_its_code(lib):
    gw = Gateway()
    assert open_client(lib, gw.port) == 1
    gw.accept()
    gw.conn.sendall(seq_wire(1))
    assert len(receive_all(lib, 1)) == 1
    abort(gw.conn)
    gw.conn = None
    assert wait_log(r"^\S+ \S+ \[ERR\] TCP recv failed, %s!$" % ERR_CODE)
    assert wait_log(r"TCP reconnect 127\.0\.0\.1:%d \.\.\." % gw.port)
    gw.accept()
    assert wait_log(r"TCP reconnect done\.")


def scenario_running_out_of_descriptors_fails_cleanly_and_recovers(lib):
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    port = free_port()
    assert lib.VCI_OpenDevice(DEV, IDX, 0) == 1   # opens the log first
    assert set_ref(lib, 4, 1) == 1 and set_ref(lib, 2, port) == 1
    used = len(os.listdir("/proc/self/fd"))  # counts listdir's own descriptor
    resource.setrlimit(resource.RLIMIT_NOFILE, (used - 1, hard))
    try:
        assert lib.VCI_StartCAN(DEV, IDX, 0) == 0
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    assert re.search(r"^\S+ \S+ \[ERR\] Init socket failed!$", log_text(), re.M)
    assert lib.VCI_StartCAN(DEV, IDX, 0) == 1
    # No descriptor left for accepting: the peer waits in the backlog and is
    # taken once descriptors are free again.
    peer = socket.socket()
    used = len(os.listdir("/proc/self/fd"))  # counts listdir's own descriptor
    resource.setrlimit(resource.RLIMIT_NOFILE, (used - 1, hard))
    try:
        peer.connect(("127.0.0.1", port))
        time.sleep(0.3)
        assert client_count(lib) == 0
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    assert wait_until(lambda: client_count(lib) == 1)
    peer.sendall(seq_wire(2))
    assert len(receive_all(lib, 2)) == 2


if __name__ == "__main__":
    sys.exit(main(globals()))
