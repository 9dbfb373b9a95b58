"""Writes journal dump files for the box reader tests, independently of the C++ code.

Reads a JSON description on stdin:
  {"dir": folder, "batches": [{"kind": 1, "announce": n (optional), "lowest": n (optional),
    "truncate": bytes cut from the end (optional), "entries": [entry, ...]}, ...]}
entry: {"mid", "update", "originator", "recipient", "read_flags", "deleted_by", "folder",
        "subject", "length", "sub_kind", "first_date", "second_date"} (all optional but mid and
        update; a date is eight numbers: century, year, month, day, hour, minute, second, mark).
Writes <dir>/dump<i>.bin for batch i and prints the paths, one a line.

Layout (little-endian): header {u16 0x1002, u16 kind, u16 record count, u16 0, u32 lowest update
id}; each record {u16 0x1003, u16 type, u16 length, u16 0} followed by a 2024-byte journal entry.
Entry offsets (the client's record adds an 8-byte kind and spare word in front): message id 0,
update id 4, deleted-by word 8, originator address 36 (64 bytes), recipient address 228 (64),
first date 764 (8 bytes), second date 780 (8), read flags 876, document length 1196, sub kind 1358, folder 1616, subject 1688 (80).
"""
import json
import os
import struct
import sys

ENTRY = 2024


def entry_bytes(e):
    b = bytearray(ENTRY)
    struct.pack_into("<II", b, 0, e["mid"], e["update"])
    struct.pack_into("<H", b, 8, e.get("deleted_by", 0))
    for off, key in ((36, "originator"), (228, "recipient")):
        text = e.get(key, "").encode("latin-1")[:63]
        b[off:off + len(text)] = text
    for off, key in ((764, "first_date"), (780, "second_date")):
        struct.pack_into("<8b", b, off, *e.get(key, [0] * 8))
    struct.pack_into("<I", b, 876, e.get("read_flags", 0))
    struct.pack_into("<I", b, 1196, e.get("length", 0))
    struct.pack_into("<H", b, 1358, e.get("sub_kind", 0))
    struct.pack_into("<I", b, 1616, e.get("folder", 0))
    subject = e.get("subject", "").encode("latin-1")[:79]
    b[1688:1688 + len(subject)] = subject
    return bytes(b)


def main():
    plan = json.load(sys.stdin)
    for i, batch in enumerate(plan["batches"]):
        entries = batch["entries"]
        count = batch.get("announce", len(entries))
        lowest = batch.get("lowest", min((e["update"] for e in entries), default=0))
        data = struct.pack("<HHHHI", 0x1002, batch.get("kind", 1), count, 0, lowest)
        for e in entries:
            data += struct.pack("<HHHH", 0x1003, 1, ENTRY, 0) + entry_bytes(e)
        if batch.get("truncate"):
            data = data[:-batch["truncate"]]
        path = os.path.join(plan["dir"], "dump%d.bin" % i)
        with open(path, "wb") as f:
            f.write(data)
        print(path)


main()
