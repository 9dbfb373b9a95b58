#!/usr/bin/python3
"""Writes database transfer files of random journal and correlation records.

Usage: transfer_files.py OUT_DIR SEED RECORDS [--journal-only] [--per-file N]

The layouts follow the record descriptions: a 12-byte header {u16 0x1002, u16 type (1 journal,
2 correl), u16 count, u16 0, u32 lowest update id} and per record {u16 0x1003, u16 type,
u16 length, u16 0} and the record. OUT_DIR/files.txt lists the files in the order they are to be
applied, each with the local server index to apply it for.
"""
import os
import random
import struct
import sys

JOURNAL_LEN = 2024
CORREL_LEN = 268


def text(size, value):
    raw = value.encode("latin-1")[: size - 1]
    return raw + b"\0" * (size - len(raw))


def put(rec, offset, data):
    rec[offset:offset + len(data)] = data


def journal_record(rng, mid, update):
    rec = bytearray(rng.randbytes(JOURNAL_LEN))
    names = ["ALICE", "BOB", "CAROL", "DAVE", "EVE", "Ölaf", "ZED"]
    put(rec, 0, struct.pack("<IIHH", mid, update, rng.choice([0, 0, 0, 0x4, 0x20]), rng.getrandbits(16)))
    org = rng.choice(names)
    put(rec, 36, text(64, "ZVK:SYS/" + org))
    put(rec, 100, text(64, org.lower() + "@host" + str(rng.randrange(3))))
    put(rec, 228, text(64, "ZVK:SYS/" + rng.choice(names)))
    put(rec, 758, struct.pack("<H", rng.choice([0, 1, 2, 6, 300, 65535])))
    put(rec, 764, rng.randbytes(8))
    put(rec, 1358, struct.pack("<H", rng.choice([0, 1, 2, 4, 256])))
    put(rec, 1616, struct.pack("<I", rng.choice([0, 1, 2, 0x10000, 0xFFFFFFFF])))
    return bytes(rec)


def correl_record(rng, aid, update):
    rec = bytearray(CORREL_LEN)
    put(rec, 0, struct.pack("<IIHH", aid, update, rng.choice([0, 0, 0, 1, 2, 0x10]), rng.getrandbits(16)))
    put(rec, 12, rng.randbytes(24))
    put(rec, 36, text(64, rng.choice(["ORG", "ORG/SALES", "PEOPLE", "x"])))
    put(rec, 100, text(16, rng.choice(["USER", "GROUP", "FAX"])))
    # The class value carries the a_id so that the name indexes stay unique.
    put(rec, 116, text(64, "v%d" % aid))
    put(rec, 180, text(16, rng.choice(["NAME", "PHONE", "MAIL"])))
    put(rec, 196, text(64, rng.choice(["", "1", "10", "2", "abc", "\xff\xfe"]) + str(rng.randrange(50))))
    put(rec, 260, rng.randbytes(8))
    return bytes(rec)


def main():
    out, seed, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    journal_only = "--journal-only" in sys.argv
    per_file = 100
    if "--per-file" in sys.argv:
        per_file = int(sys.argv[sys.argv.index("--per-file") + 1])
    rng = random.Random(seed)
    os.makedirs(out, exist_ok=True)
    update = {1: 1, 2: 1}
    listing = []
    written = 0
    n = 0
    while written < total:
        kind = 1 if journal_only or rng.random() < 0.5 else 2
        count = min(total - written, rng.randint(1, per_file) if not journal_only else per_file)
        server = 3 if journal_only or rng.random() < 0.8 else 5
        body = b""
        # The servers' ids do not overlap, so that no index key is shared across servers.
        base = 0 if server == 3 else 10000
        for _ in range(count):
            if kind == 1:
                mid = base + (rng.randint(1, 6000) if not journal_only else written + 1)
                record = journal_record(rng, mid, update[1])
            else:
                record = correl_record(rng, base + rng.randint(1, 3000), update[2])
            update[kind] += rng.randint(1, 3)
            body += struct.pack("<HHHH", 0x1003, kind, len(record), 0) + record
            written += 1
        name = "t%05d.bin" % n
        n += 1
        with open(os.path.join(out, name), "wb") as f:
            f.write(struct.pack("<HHHHI", 0x1002, kind, count, 0, 0) + body)
        listing.append("%s %d" % (name, server))
    with open(os.path.join(out, "files.txt"), "w") as f:
        f.write("\n".join(listing) + "\n")


if __name__ == "__main__":
    main()
