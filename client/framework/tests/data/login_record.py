#!/usr/bin/python3
"""Reads a dumped login record (284 bytes) with struct and prints its fields as JSON."""
import json
import struct
import sys

data = open(sys.argv[1], "rb").read()
if len(data) != 284:
    print(json.dumps({"error": "size %d" % len(data)}))
    sys.exit(1)


def text(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


profile, server, user = struct.unpack_from("<128s16s64s", data, 0)
remembered, = struct.unpack_from("<I", data, 208)
password, = struct.unpack_from("<68s", data, 212)
can_change, = struct.unpack_from("<I", data, 280)
print(json.dumps({"profile": text(profile), "server": text(server), "user": text(user),
                  "remembered": remembered, "password": text(password), "can_change": can_change,
                  "zero": not any(data)}, sort_keys=True))
