#!/usr/bin/env python3
"""A zuk box on the wire, for the network lab.

Sends one BOOTREQUEST of a chosen length as a raw Ethernet frame from
0.0.0.0:68 to 255.255.255.255:67, as a box without an address does, and
checks the reply that comes back on the same interface: the IP and UDP
headers, the checksum, and the 300-byte reply field by field. The expected
reply is worked out here on its own, from the layout the box relies on, so
this checks the program rather than repeating it.

Exit status 0 when every check holds, 1 when one fails, 2 when no reply came.
With --no-reply: 0 when no reply came, 1 when one did (and what it held).
"""
import argparse
import os
import socket
import struct
import sys
import time

ETH_P_IP = 0x0800


def inet_checksum(data: bytes) -> int:
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def boot_request(length: int, xid: int, mac: bytes) -> bytes:
    header = struct.pack("!BBBBIHH", 1, 1, 6, 0, xid, 0, 0x8000)  # op, htype, hlen, hops, xid, secs, flags
    header += bytes(16)                                          # ciaddr, yiaddr, siaddr, giaddr
    header += mac + bytes([0xEE] * 10)                           # chaddr: the box's MAC, then marks
    header += b"box-sname".ljust(64, b"s")                       # sname
    header += b"box-file".ljust(128, b"f")                       # file
    header += bytes([99, 130, 83, 99, 255])                      # cookie, end
    body = header.ljust(300, b"\0")
    return (body + bytes([0xA5]) * max(0, length - 300))[:length]


def udp_frame(payload: bytes, mac: bytes) -> bytes:
    src, dst = socket.inet_aton("0.0.0.0"), socket.inet_aton("255.255.255.255")
    udp_length = 8 + len(payload)
    pseudo = src + dst + struct.pack("!BBH", 0, 17, udp_length)
    udp = struct.pack("!HHHH", 68, 67, udp_length, 0) + payload
    udp = udp[:6] + struct.pack("!H", inet_checksum(pseudo + udp) or 0xFFFF) + udp[8:]
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + udp_length, 0, 0, 64, 17, 0, src, dst)
    ip = ip[:10] + struct.pack("!H", inet_checksum(ip)) + ip[12:]
    return b"\xff" * 6 + mac + struct.pack("!H", ETH_P_IP) + ip + udp


def expected_reply(request: bytes, yiaddr: str, siaddr: str) -> bytes:
    received = min(len(request), 1024)
    buffer = bytearray(1024)
    buffer[:received] = request[:received]
    new, server = socket.inet_aton(yiaddr), socket.inet_aton(siaddr)
    buffer[0] = 2                                  # op: BOOTREPLY
    buffer[8:10] = bytes([1, 0])                   # secs
    buffer[12:16] = new                            # ciaddr
    buffer[16:20] = new                            # yiaddr
    buffer[20:24] = server                         # siaddr
    buffer[24:28] = bytes(4)                       # giaddr
    buffer[36:45] = b"WIN-BOOTP"                   # over chaddr 8 to 15 and sname 0
    buffer[45:52] = bytes(7)                       # sname 1 to 7
    buffer[236:240] = bytes([99, 130, 83, 99])     # magic cookie
    buffer[240:246] = bytes([1, 4, 255, 255, 255, 0])  # subnet mask option
    if received >= 246:
        buffer[246:min(received, 1023) + 1] = bytes([255]) * (min(received, 1023) + 1 - 246)
    return bytes(buffer[:300])


FIELDS = [
    ("op", 0, 1), ("htype, hlen, hops", 1, 3), ("xid", 4, 4), ("secs", 8, 2), ("flags", 10, 2),
    ("ciaddr", 12, 4), ("yiaddr", 16, 4), ("siaddr", 20, 4), ("giaddr", 24, 4), ("chaddr", 28, 16),
    ("sname", 44, 64), ("file", 108, 128), ("magic cookie", 236, 4), ("subnet mask option", 240, 6),
    ("end fill", 246, 54),
]


def wait_for_reply(sock, xid: bytes, timeout: float):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            frame = sock.recv(65535)
        except socket.timeout:
            break
        if len(frame) < 14 + 20 + 8 or struct.unpack("!H", frame[12:14])[0] != ETH_P_IP:
            continue
        ip = frame[14:]
        ihl = (ip[0] & 0x0F) * 4
        if ip[9] != 17:
            continue
        udp = ip[ihl:]
        sport, dport, length, _ = struct.unpack("!HHHH", udp[:8])
        payload = udp[8:length]
        if dport == 68 and payload[4:8] == xid:
            return ip, ihl, udp[:length], payload
    return None


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--interface", default="veth-box")
    parser.add_argument("--length", type=int, default=300)
    parser.add_argument("--yiaddr", help="the address the reply must assign")
    parser.add_argument("--siaddr", help="the server's address, also the reply's source")
    parser.add_argument("--source", help="the reply's IP source, if not siaddr")
    parser.add_argument("--destination", help="where the reply must be sent")
    parser.add_argument("--no-reply", action="store_true", help="no reply may come")
    parser.add_argument("--timeout", type=float, default=5.0)
    parser.add_argument("--mac", help="the box's MAC (chaddr and the frame's source); "
                        "a new locally administered one unless given")
    args = parser.parse_args()
    if not args.no_reply and None in (args.yiaddr, args.siaddr, args.destination):
        parser.error("--yiaddr, --siaddr and --destination are needed unless --no-reply")

    mac = bytes.fromhex(args.mac.replace(":", "")) if args.mac else bytes([0x02]) + os.urandom(5)
    if len(mac) != 6:
        parser.error(f"--mac takes six bytes, such as 02:00:00:00:00:01, not {args.mac}")
    xid = struct.unpack("!I", os.urandom(4))[0]
    request = boot_request(args.length, xid, mac)

    sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_IP))
    sock.bind((args.interface, 0))
    sock.send(udp_frame(request, mac))
    # The reply echoes what the request had at the xid's place, zeros where it was too short.
    found = wait_for_reply(sock, request.ljust(8, b"\0")[4:8], args.timeout)
    if found is None:
        print(f"no reply to a {args.length}-byte request within {args.timeout} s")
        return 0 if args.no_reply else 2

    ip, ihl, udp, payload = found
    src, dst = socket.inet_ntoa(ip[12:16]), socket.inet_ntoa(ip[16:20])
    if args.no_reply:
        print(f"{args.length}-byte request: a reply from {src} to {dst}, yiaddr "
              f"{socket.inet_ntoa(payload[16:20])}, siaddr {socket.inet_ntoa(payload[20:24])}")
        return 1
    sport, dport = struct.unpack("!HH", udp[:4])
    pseudo = ip[12:20] + struct.pack("!BBH", 0, 17, len(udp))
    checks = [
        ("IP source", src, args.source or args.siaddr),
        ("IP destination", dst, args.destination),
        ("UDP ports", (sport, dport), (67, 68)),
        ("UDP payload length", len(payload), 300),
        ("UDP checksum verifies", inet_checksum(pseudo + udp) == 0, True),
    ]
    expected = expected_reply(request, args.yiaddr, args.siaddr)
    for name, at, size in FIELDS:
        checks.append((name, payload[at:at + size].hex(), expected[at:at + size].hex()))

    failed = [(name, got, want) for name, got, want in checks if got != want]
    for name, got, want in failed:
        print(f"{args.length}-byte request: {name} is {got}, expected {want}")
    if not failed:
        print(f"{args.length}-byte request: 300-byte reply from {src}:{sport} to {dst}:{dport}, "
              f"every field as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
