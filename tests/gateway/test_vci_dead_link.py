"""A peer whose network link goes down without a close (a half-open connection).

Each scenario runs in a network namespace of its own, the peer in a second one,
joined by a veth pair; the peer's end is taken down and later up again. No
packet then passes in either direction and nothing closes: data sent stays
unacknowledged and a silent connection hears nothing, as with a pulled cable or
a gateway that lost its power. Needs root, network namespaces and veth; the
scenarios are skipped where any of them is missing.
"""
import ctypes
import os
import shutil
import struct
import subprocess
import sys
import time

from vcilib import *  # noqa: F401,F403

CLONE_NEWNET = 0x40000000
HOST_IP = "10.77.0.1"
PEER_IP = "10.77.0.2"
# The library states this detection time in its log ("TCP set heartbeat 20s.").
BOUND_S = 20
# What a loaded machine may add to noticing it here: the detection itself is a
# kernel timer, the scenario only polls for its outcome every 100 ms.
SLACK_S = 10

# The far side: a gateway, or a peer connected to the library's server, that
# keeps what it receives per connection. Runs in its own network namespace
# and takes its link down and up on command.
PEER = r"""
import socket, subprocess, sys, threading
role, port = sys.argv[1], int(sys.argv[2])
received = []

def say(*words):
    print(*words, flush=True)

def ip(*args):
    subprocess.run(("ip",) + args, check=True)

def keep(conn, buf):
    while True:
        try:
            chunk = conn.recv(65536)
        except OSError:
            return
        if not chunk:
            return
        buf.extend(chunk)

def add(conn):
    buf = bytearray()
    received.append(buf)
    threading.Thread(target=keep, args=(conn, buf), daemon=True).start()

say("started")
sys.stdin.readline()  # the veth pair is there
ip("addr", "add", "%(peer)s/24", "dev", "gwB")
ip("link", "set", "gwB", "up")
if role == "gateway":
    listener = socket.socket()
    listener.bind(("%(peer)s", port))
    listener.listen(4)
    def accept():
        while True:
            add(listener.accept()[0])
    threading.Thread(target=accept, daemon=True).start()
else:
    add(socket.create_connection(("%(host)s", port), timeout=10))
say("ready")
for line in sys.stdin:
    command = line.split()[0]
    if command in ("down", "up"):
        ip("link", "set", "gwB", command)
    elif command == "received":
        say(*[bytes(b).hex() or "-" for b in received])
        continue
    say("done")
""" % {"peer": PEER_IP, "host": HOST_IP}


class Link:
    """This process in a network namespace of its own, the peer in another."""

    def __init__(self, role, port):
        if os.geteuid() != 0:
            raise Skipped("needs root")
        if not shutil.which("ip") or not shutil.which("unshare"):
            raise Skipped("needs ip (iproute2) and unshare (util-linux)")
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(CLONE_NEWNET) != 0:
            raise Skipped("no network namespace: %s" % os.strerror(ctypes.get_errno()))
        # Plain tools: not with a sanitizer's runtime preloaded.
        self.env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self.peer = subprocess.Popen(["unshare", "-n", sys.executable, "-c", PEER, role, str(port)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=self.env)
        assert self.peer.stdout.readline().strip() == "started"
        made = subprocess.run(["ip", "link", "add", "gwA", "type", "veth", "peer", "name", "gwB",
                               "netns", str(self.peer.pid)], env=self.env, capture_output=True, text=True)
        if made.returncode != 0:
            self.close()
            raise Skipped("no veth pair: %s" % made.stderr.strip())
        for args in (["addr", "add", HOST_IP + "/24", "dev", "gwA"], ["link", "set", "gwA", "up"]):
            subprocess.run(["ip"] + args, env=self.env, check=True)

    def start_peer(self):
        """The peer takes its address and listens (gateway) or connects (peer)."""
        assert self.ask("link") == "ready"

    def ask(self, command):
        self.peer.stdin.write(command + "\n")
        self.peer.stdin.flush()
        return self.peer.stdout.readline().strip()

    def down(self):
        assert self.ask("down") == "done"

    def up(self):
        assert self.ask("up") == "done"

    def received(self):
        """The bytes the gateway got, one entry per connection it accepted."""
        return [b"" if h == "-" else bytes.fromhex(h) for h in self.ask("received").split()]

    def close(self):
        if self.peer.poll() is None:
            self.peer.kill()
        self.peer.wait()


def numbered(i):
    return frame(0x123, struct.pack("<Q", i))


def numbered_wire(first, end):
    return b"".join(wire(0x123, struct.pack("<Q", i)) for i in range(first, end))


def open_gateway_client(lib, port):
    link = Link("gateway", port)
    link.start_peer()
    assert open_client(lib, port, ip=PEER_IP.encode()) == 1
    assert wait_log(r"TCP connect done\.")
    return link


def run_outage(lib, role, sending):
    """The peer's link goes down for good while the library sends every 100 ms
    (or only listens); the library must notice within the bound. Then the
    link comes back and a client must be connected and carrying frames again."""
    port = free_port()
    if role == "client":
        link = open_gateway_client(lib, port)
    else:
        link = Link("peer", port)
        assert open_server(lib, port) == 1
        link.start_peer()
        assert wait_until(lambda: client_count(lib) == 1)
    try:
        sent = 0
        if sending:
            for sent in range(1, 6):
                assert lib.VCI_Transmit(DEV, IDX, 0, frames_array([numbered(sent - 1)]), 1) == 1
        assert wait_until(lambda: link.received() == [numbered_wire(0, sent)])
        link.down()
        gone_at = time.monotonic()

        def noticed():
            if role == "server":
                return client_count(lib) == 0
            return re.search(r"TCP reconnect %s:%d \.\.\." % (re.escape(PEER_IP), port), log_text())

        took = None
        while time.monotonic() - gone_at < BOUND_S + SLACK_S:
            if sending:
                lib.VCI_Transmit(DEV, IDX, 0, frames_array([numbered(sent)]), 1)
                sent += 1
            if noticed():
                took = time.monotonic() - gone_at
                break
            time.sleep(0.1)
        assert took is not None, "a dead link unnoticed for %ds:\n%s" % (
            BOUND_S + SLACK_S, "\n".join(l for l in log_lines() if "TCP send 13 bytes" not in l))
        print("noticed after %.1f s" % took)
        if sending and role == "client":
            # Once noticed, a transmit says the frame did not go.
            assert lib.VCI_Transmit(DEV, IDX, 0, frames_array([numbered(sent)]), 1) == 0
        if role == "server":
            assert re.search(r"%s:\d+ disconnected\." % re.escape(PEER_IP), log_text())
            return

        # The link is back: the client connects anew and its frames arrive.
        link.up()
        assert wait_log(r"TCP reconnect done\.", timeout=15), log_text()[-1500:]
        assert wait_until(lambda: lib.VCI_Transmit(DEV, IDX, 0, frames_array([numbered(1000)]), 1) == 1)
        assert wait_until(lambda: link.received()[1:] == [numbered_wire(1000, 1001)]), link.received()
    finally:
        link.close()


OUTAGES = {
    "a_client_that_sends_notices_a_dead_gateway_and_reconnects": ("client", True),
    "a_client_that_only_listens_notices_a_dead_gateway_and_reconnects": ("client", False),
    "a_server_that_sends_drops_a_dead_peer": ("server", True),
}
for _name, (_role, _sending) in OUTAGES.items():
    globals()["scenario_" + _name] = \
        lambda lib, role=_role, sending=_sending: run_outage(lib, role, sending)


def scenario_a_short_outage_loses_nothing_and_keeps_the_connection(lib):
    # An honest link that drops out for a while: TCP's retransmission delivers
    # everything sent meanwhile, in order, on the same connection.
    port = free_port()
    link = open_gateway_client(lib, port)
    try:
        sent = 0
        for phase, seconds in (("up", 1), ("down", 8), ("up", 1)):
            if phase == "down":
                link.down()
            elif sent:
                link.up()
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                assert lib.VCI_Transmit(DEV, IDX, 0, frames_array([numbered(sent)]), 1) == 1
                sent += 1
                time.sleep(0.1)
        assert wait_until(lambda: link.received() == [numbered_wire(0, sent)], timeout=BOUND_S), \
            [len(b) // 13 for b in link.received()]
        assert "TCP reconnect" not in log_text()
    finally:
        link.close()


if __name__ == "__main__":
    sys.exit(main(globals()))
