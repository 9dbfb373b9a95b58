# Reads send records (2024 bytes each) from the file named on the command line and prints one JSON
# line per record with the appointment fields, decoded from their byte offsets with struct.
import json, struct, sys

SIZE = 2024
FIELDS = {  # offset: (name, width, kind)
    0: ("mid", 4, "u32"), 100: ("originator", 64, "text"), 292: ("recipient", 64, "text"),
    758: ("success", 2, "u16"), 764: ("sent_at", 8, "now"), 772: ("received_at", 8, "now"),
    780: ("end780", 8, "date"), 788: ("start788", 8, "date"), 876: ("value", 4, "u32"),
    880: ("flags", 4, "u32"), 1056: ("path", 128, "text"), 1184: ("format", 4, "u32"),
    1196: ("size", 4, "i32"), 1200: ("priority", 2, "u16"), 1356: ("kind", 2, "u16"),
    1360: ("start", 8, "date"), 1368: ("end", 8, "date"), 1380: ("more", 128, "text"),
    1508: ("status", 2, "u16"), 1510: ("appointment_flags", 2, "u16"), 1688: ("subject", 80, "text"),
}

def decode(rec):
    out = {}
    for off, (name, width, kind) in FIELDS.items():
        b = rec[off:off + width]
        if kind == "u32": v = struct.unpack("<I", b)[0]
        elif kind == "i32": v = struct.unpack("<i", b)[0]
        elif kind == "u16": v = struct.unpack("<H", b)[0]
        elif kind == "text":
            end = b.index(0) if 0 in b else None
            if end is None: v = "UNTERMINATED"
            else: v = b[:end].decode("latin-1")
        elif kind == "now": v = b[0] in (20, 21) and b[2] in range(1, 13)
        else:
            c, y, mo, d, h, mi, s, mark = struct.unpack("<8b", b)
            v = "" if c == 0 else "%04d-%02d-%02d %02d:%02d:%02d" % (c * 100 + y, mo, d, h, mi, s)
        if v not in ("", 0, False): out[name] = v
    # The subject as a reader joins it: the 79 characters and the continuation.
    if "subject" in out and len(out["subject"]) == 79 and out.get("kind") == 5933:
        out["joined"] = out["subject"] + out.get("more", "")
    # Bytes written outside the known fields.
    known = set()
    for off, (_, width, _) in FIELDS.items(): known.update(range(off, off + width))
    stray = [i for i in range(SIZE) if rec[i] and i not in known]
    if stray: out["stray"] = stray[:8]
    return out

data = open(sys.argv[1], "rb").read()
assert len(data) % SIZE == 0, len(data)
for i in range(0, len(data), SIZE):
    print(json.dumps(decode(data[i:i + SIZE]), sort_keys=True))
