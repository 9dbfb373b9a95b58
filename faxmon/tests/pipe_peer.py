#!/usr/bin/python3
"""A peer of the fax monitor on a named pipe of the system root, as another program would serve
it: a message-mode socket at run/pipe/<key of the lower-case name>, held by an exclusive lock on
"<socket>.lock". Serves COUNT requests of 268 bytes (command, 260-byte ANSI path, status; little
endian), answers each with status 0, and prints "ready", then one line per request:
"command|path|status".

  pipe_peer.py ROOT NAME COUNT"""
import fcntl
import os
import socket
import struct
import sys

root, name, count = sys.argv[1], sys.argv[2].lower(), int(sys.argv[3])
h = 1469598103934665603
for c in name.encode():
    h = ((h ^ c) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
folder = os.path.join(root, "run", "pipe")
os.makedirs(folder, exist_ok=True)
path = os.path.join(folder, "%016x" % h)
lock = os.open(path + ".lock", os.O_RDWR | os.O_CREAT, 0o666)
fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
if os.path.exists(path):
    os.unlink(path)
server = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
server.bind(path)
server.listen(4)
print("ready", flush=True)
for _ in range(count):
    conn, _ = server.accept()
    data = conn.recv(4096)
    if len(data) != 268:
        print("bad size %d" % len(data), flush=True)
        conn.close()
        continue
    command, raw, status = struct.unpack("<i260si", data)
    conn.send(struct.pack("<i260si", command, raw, 0))
    conn.close()
    print("%d|%s|%d" % (command, raw.split(b"\0", 1)[0].decode("latin-1"), status), flush=True)
