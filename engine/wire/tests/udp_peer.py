#!/usr/bin/env python3
"""An independent UDP client of the transport's handshake, written from the
datagram layouts alone: a type byte, then the body.

  open request  0x02 | version u16 BE | flags u16 BE | digest 8
  open reply    0x02 | version u16 BE | flags u16 BE | cookie 8
  cookie echo   0x0A | cookie 8
  data          0x01 | bytes

Usage: udp_peer.py SCENARIO PORT [PASSWORD] [FOLDER]
       udp_peer.py half-open PORT    opens, echoes its cookie, then sends a
                                     datagram that is no packet
       udp_peer.py flood PORT COUNT
       udp_peer.py burst PORT COUNT
Exits 0 when the server behaved as the scenario expects.
"""
import hashlib
import os
import random
import socket
import struct
import sys
import time

OPEN, ACK, DATA = 0x02, 0x08, 0x01
ACCEPTED, FULL, BAD_PASSWORD, BAD_VERSION = 0x1, 0x2, 0x4, 0x8


def fail(why):
    print("udp_peer: " + why, file=sys.stderr)
    sys.exit(1)


def digest(password):
    return hashlib.md5(password.encode()).digest()[:8]


def request(password=None, flags=0x1, version=0):
    field = bytes(8)
    if password is not None:
        flags |= 0x2
        field = digest(password)
    return bytes([OPEN]) + struct.pack(">HH", version, flags) + field


class Peer:
    def __init__(self, port):
        self.server = ("127.0.0.1", port)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))

    def send(self, data):
        self.sock.sendto(data, self.server)

    def receive(self, seconds):
        self.sock.settimeout(seconds)
        try:
            data, sender = self.sock.recvfrom(9000)
        except socket.timeout:
            return None
        if sender != self.server:
            fail("datagram from %r" % (sender,))
        return data

    def ask(self, datagram, seconds=3.0):
        """Sends an open request and returns (flags, cookie) of the reply."""
        self.send(datagram)
        reply = self.receive(seconds)
        if reply is None:
            fail("no reply to the open request")
        if len(reply) != 13 or reply[0] != OPEN:
            fail("reply of %d bytes, type %r" % (len(reply), reply[:1]))
        version, flags = struct.unpack(">HH", reply[1:5])
        if version != 0:
            fail("reply version %d" % version)
        return flags, reply[5:13]


def handshake(peer, password):
    flags, cookie = peer.ask(request(password))
    if not flags & ACCEPTED or cookie == bytes(8):
        fail("not accepted: flags %#x" % flags)
    peer.send(bytes([OPEN | ACK]) + cookie)
    deadline = time.time() + 5
    while time.time() < deadline:
        data = peer.receive(0.5)
        if data is None:
            continue
        if data[0] == DATA and data[1:] == b"server data":
            break
    else:
        fail("no data from the server")
    for _ in range(20):
        peer.send(bytes([DATA]) + b"client data")
        time.sleep(0.01)


def half_open(peer, password):
    flags, cookie = peer.ask(request(password))
    if not flags & ACCEPTED:
        fail("not accepted: flags %#x" % flags)
    peer.send(bytes([OPEN | ACK]) + cookie)
    time.sleep(0.2)
    peer.send(bytes([DATA]) + bytes([0xFF] * 16))


def bad_password(peer, password):
    for attempt in (request(password + "-wrong"), request(None)):
        flags, cookie = peer.ask(attempt)
        if flags & ACCEPTED or not flags & BAD_PASSWORD or cookie != bytes(8):
            fail("wrong password answered %#x" % flags)


def full(peer, _):
    flags, cookie = peer.ask(request(None))
    if flags != FULL or cookie != bytes(8):
        fail("full server answered %#x" % flags)


def sizes(peer, _):
    body = request(None)
    for wrong in (body[:12], body + b"x"):
        peer.send(wrong)
        if peer.receive(0.3) is not None:
            fail("answer to a request of %d bytes" % (len(wrong) - 1))
    flags, _ = peer.ask(body)
    if not flags & ACCEPTED:
        fail("12-byte request answered %#x" % flags)
    flags, _ = peer.ask(request(None, version=1))
    if not flags & BAD_VERSION:
        fail("version 1 answered %#x" % flags)


def late(peer, _, folder):
    flags, cookie = peer.ask(request(None))
    if not flags & ACCEPTED:
        fail("not accepted: flags %#x" % flags)
    open(os.path.join(folder, "replied"), "w").close()
    go = os.path.join(folder, "go")
    deadline = time.time() + 10
    while not os.path.exists(go):
        if time.time() > deadline:
            fail("never told to echo")
        time.sleep(0.01)
    peer.send(bytes([OPEN | ACK]) + cookie)
    if peer.receive(0.3) is not None:
        fail("answer to a late echo")


def flood(peer, count):
    """Junk of every shape: short and oversized datagrams, requests and
    echoes of wrong sizes and cookies, data from strangers."""
    rng = random.Random(7)
    shapes = [
        lambda: b"",
        lambda: bytes([OPEN]),
        lambda: bytes([OPEN]) + rng.randbytes(12),
        lambda: bytes([OPEN]) + rng.randbytes(rng.randrange(0, 40)),
        lambda: bytes([OPEN | ACK]) + rng.randbytes(8),
        lambda: bytes([DATA]) + rng.randbytes(rng.randrange(0, 200)),
        lambda: rng.randbytes(rng.randrange(1, 64)),
        lambda: rng.randbytes(9000),
    ]
    sent = 0
    while sent < count:
        try:
            peer.send(rng.choice(shapes)())
            sent += 1
        except (BlockingIOError, OSError):
            time.sleep(0.0005)


def burst(peer, count):
    """Small junk sent all at once, to be read while nobody polls."""
    for _ in range(count):
        peer.send(bytes([DATA]))


def main():
    scenario, port = sys.argv[1], int(sys.argv[2])
    password = sys.argv[3] if len(sys.argv) > 3 else None
    peer = Peer(port)
    if scenario == "flood":
        flood(peer, int(sys.argv[3]))
    elif scenario == "burst":
        burst(peer, int(sys.argv[3]))
    elif scenario == "late":
        late(peer, password, sys.argv[4])
    else:
        {"handshake": handshake, "bad-password": bad_password, "full": full,
         "sizes": sizes, "half-open": half_open}[scenario](peer, password)
    sys.exit(0)


if __name__ == "__main__":
    main()
