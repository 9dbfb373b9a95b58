#!/usr/bin/python3
"""A client of a named pipe of the system root, as a program of another account would be: connects
to the message-mode socket at run/pipe/<key of the lower-case name>, sends the file's bytes as
two messages (the first 30 bytes, then the rest) and closes.

  pipe_client.py ROOT NAME FILE"""
import os
import socket
import sys

root, name, file = sys.argv[1], sys.argv[2].lower(), sys.argv[3]
h = 1469598103934665603
for c in name.encode():
    h = ((h ^ c) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
with open(file, "rb") as f:
    data = f.read()
client = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
client.connect(os.path.join(root, "run", "pipe", "%016x" % h))
client.send(data[:30])
client.send(data[30:])
client.close()
