#!/usr/bin/python3
"""Independent decoder of SMI messages, written from the published byte layouts.

Usage: smi_decode.py MESSAGE.bin [EXPECTED.json]
       smi_decode.py --list LIST.bin [EXPECTED.json]     (a multi-send's recipient list file)
       smi_decode.py --frame FRAME.bin [EXPECTED.json]   (a pipe frame; a send or received
                                                            frame's message is decoded too)

Decodes the message (header, objects and the records carried by the known object tags), checks
the structure (marks, object sizes adding up to the file length, at most 4096 bytes, zero padding
of text fields) and, when EXPECTED.json is given, compares every field named there with the
decoded value. Prints the decoded message as JSON; exits 1 on any structural error or mismatch.
"""
import json
import struct
import sys

MAX_SIZE = 4096
HEADER = struct.Struct("<HHHH64s64s64sIIHHII")  # 220 bytes
OBJECT_HEAD = struct.Struct("<IIIHH")  # 16 bytes
MOID = 0x11223344

errors = []


def text(raw, name):
    """A zero-padded narrow text field: the text before the first zero; the rest must be zero."""
    head, sep, tail = raw.partition(b"\0")
    if sep and any(tail):
        errors.append(f"{name}: bytes after the terminator")
    return head.decode("latin-1")


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def decode_tsend(b):
    assert len(b) == 2024
    r = {"mid": u32(b, 0)}
    addresses = ["owner_originator", "originator", "org_originator", "owner_recipient",
                 "recipient", "org_recipient", "trans_originator", "trans_recipient"]
    for i, name in enumerate(addresses):
        r[name] = text(b[36 + 64 * i:100 + 64 * i], name)
    r["text548"] = text(b[548:564], "text548")
    r["caller_block"] = b[564:692].hex()
    r["text692"] = text(b[692:724], "text692")
    r["text724"] = text(b[724:756], "text724")
    r["doc_type"] = u16(b, 756)
    r["success_code"] = u16(b, 758)
    r["t_ori"] = list(b[764:772])
    r["t_rec"] = list(b[772:780])
    r["field780"] = u32(b, 780)
    r["field784"] = u32(b, 784)
    r["t_rrec"] = list(b[788:796])
    r["status_text"] = text(b[796:876], "status_text")
    r["options"] = u32(b, 876)
    r["field880"] = u32(b, 880)
    r["field884"] = u32(b, 884)
    r["field888"] = u32(b, 888)
    r["kostenstelle"] = text(b[892:956], "kostenstelle")
    r["t_nst"] = list(b[956:964])
    r["maxreps"] = u16(b, 996)
    r["repx"] = list(struct.unpack_from("<5H", b, 1004))
    r["rept"] = list(struct.unpack_from("<5H", b, 1014))
    r["report"] = list(struct.unpack_from("<5I", b, 1024))
    r["field1044"] = u32(b, 1044)
    r["field1048"] = u32(b, 1048)
    r["filename"] = text(b[1056:1184], "filename")
    r["format"] = u32(b, 1184)
    r["length"] = u32(b, 1196)
    r["priority"] = u16(b, 1200)
    r["field1202"] = u16(b, 1202)
    r["text1204"] = text(b[1204:1268], "text1204")
    r["text1268"] = text(b[1268:1332], "text1268")
    r["field1332"] = u32(b, 1332)
    r["field1344"] = u32(b, 1344)
    r["attachment_kind"] = u16(b, 1356)
    if r["attachment_kind"] == 5915:
        r["attachment"] = text(b[1360:1616], "attachment")
    else:
        r["attachment"] = b[1360:1616].hex()
    r["condflag"] = u32(b, 1616)
    r["field1684"] = u32(b, 1684)
    r["subject"] = text(b[1688:1768], "subject")
    r["filename2"] = text(b[1768:1896], "filename2")
    r["status_id"] = u16(b, 1896)
    r["status_mark"] = u16(b, 1898)
    if r["status_mark"] == 0xFC02:
        # Texts one after another, each with its zero; the list ends with one more zero.
        area = b[1900:2024]
        args, pos = [], 0
        while pos < len(area) and area[pos] != 0:
            end = area.index(0, pos)
            args.append(area[pos:end].decode("latin-1"))
            pos = end + 1
        r["status_args"] = args
    unused = [(4, 36), (760, 764), (964, 996), (998, 1004), (1052, 1056), (1188, 1196),
              (1336, 1344), (1348, 1356), (1358, 1360), (1620, 1684)]
    r["unused_zero"] = all(not any(b[a:e]) for a, e in unused)
    return r


def decode_transaction(b):
    assert len(b) == 1548
    return {
        "reserved": u32(b, 0),
        "status": u32(b, 4),
        "sender": text(b[8:72], "sender"),
        "recipient": text(b[72:136], "recipient"),
        "reserved_zero": not any(b[136:1036]),
        "query": text(b[1036:1548], "query"),
    }


def decode_dbsync(b):
    r = {"db_type": u32(b, 0), "db_name": text(b[4:68], "db_name")}
    if len(b) == 80:
        r["processed"], r["update_id"], r["error"] = struct.unpack_from("<3I", b, 68)
    elif len(b) != 68:
        errors.append(f"dbsync object of {len(b)} bytes")
    return r


def decode_journal_delete(b):
    fields = struct.unpack_from("<8H", b, 0)
    names = ["magic", "c1", "c2", "id_size", "record_size", "selector", "count", "reserved"]
    r = dict(zip(names, fields))
    if len(b) != 16 + 4 * r["count"]:
        errors.append(f"journal delete of {len(b)} bytes for {r['count']} ids")
    else:
        r["ids"] = list(struct.unpack_from(f"<{r['count']}I", b, 16))
    return r


def decode_recipient_list(data):
    """196-byte records: u32 mark 0x12340000, char[64] address, 128 zero bytes."""
    if len(data) % 196:
        errors.append(f"recipient list of {len(data)} bytes is not a whole number of records")
    records = []
    for pos in range(0, len(data) - len(data) % 196, 196):
        mark = u32(data, pos)
        if mark != 0x12340000:
            errors.append(f"record {len(records)}: mark {mark:#x}")
        raw = data[pos + 4:pos + 68]
        # An address of 64 characters fills its field without a terminator.
        address = text(raw, f"record {len(records)} address") if b"\0" in raw else raw.decode("latin-1")
        if any(data[pos + 68:pos + 196]):
            errors.append(f"record {len(records)}: padding not zero")
        records.append({"mark": mark, "address": address})
    return {"records": records}


def decode(data):
    if len(data) < HEADER.size:
        errors.append(f"message of {len(data)} bytes is shorter than its header")
        return {}
    if len(data) > MAX_SIZE:
        errors.append(f"message of {len(data)} bytes exceeds {MAX_SIZE}")
    (etype, eclass, mhid, flags, recipient, sender, third, value, rtype, mode, status, call_id,
     count) = HEADER.unpack_from(data, 0)
    msg = {
        "event_type": etype, "event_class": eclass, "header_id": mhid, "flags": flags,
        "recipient": text(recipient, "recipient"), "sender": text(sender, "sender"),
        "third_address": text(third, "third_address"), "value": value, "request_type": rtype,
        "mode": mode, "status": status, "call_id": call_id, "object_count": count,
        "objects": [],
    }
    pos = HEADER.size
    for i in range(count):
        if pos + OBJECT_HEAD.size > len(data):
            errors.append(f"object {i} head beyond the end")
            break
        moid, tag, length, otype, oflags = OBJECT_HEAD.unpack_from(data, pos)
        if moid != MOID:
            errors.append(f"object {i}: mark {moid:#x}")
            break
        obj = {"tag": tag, "length": length, "type": otype, "flags": oflags}
        pos += OBJECT_HEAD.size
        if otype == 1:
            obj["name"] = text(data[pos:pos + 128], f"object {i} name")
            if len(obj["name"]) > 126:
                errors.append(f"object {i}: file name of {len(obj['name'])} characters")
            pos += 128
        elif otype == 2:
            payload = data[pos:pos + length]
            if len(payload) != length:
                errors.append(f"object {i}: payload beyond the end")
                break
            pos += length
            if tag == 1 and length == 2024:
                obj["t_send"] = decode_tsend(payload)
            elif tag == 40 and length == 1548:
                obj["transaction"] = decode_transaction(payload)
            elif tag == 30001:
                obj["dbsync"] = decode_dbsync(payload)
            elif tag == 8 and rtype == 7:
                obj["journal_delete"] = decode_journal_delete(payload)
            else:
                obj["data"] = payload.hex()
        else:
            errors.append(f"object {i}: type {otype}")
            break
        msg["objects"].append(obj)
    if pos != len(data):
        errors.append(f"objects end at {pos}, the message has {len(data)} bytes")
    return msg


def decode_frame(data):
    """Frames on the pipes between a client and the service provider."""
    if len(data) < 4:
        errors.append("frame shorter than 4 bytes")
        return {}
    ftype, fclass = struct.unpack_from("<HH", data, 0)
    f = {"type": ftype, "class": fclass, "size": len(data)}
    if ftype != 0x50:
        errors.append(f"frame type {ftype:#x}")
    if len(data) >= 8:
        f["value"] = u32(data, 4)
    if fclass == 0 and len(data) == 72:  # start-up
        f["applet_text"] = text(data[8:72], "applet_text")
    elif fclass == 3 and len(data) == 276:  # attach
        f["server"] = data[4:20].partition(b"\0")[0].decode("latin-1")
        f["windows_user"] = text(data[20:276], "windows_user")
    elif fclass == 2 and len(data) == 28:  # server enumeration answer
        f["server"] = text(data[8:24], "server")
        f["filled"] = u32(data, 24)
    elif fclass == 6 and len(data) >= 8:  # send
        if len(data) != 8 + f["value"]:
            errors.append(f"send frame of {len(data)} bytes for a {f['value']}-byte message")
        f["message"] = decode(data[8:])
    elif fclass == 7 and len(data) >= 12:  # received message
        f["flag"] = u32(data, 8)
        if f["flag"]:
            if len(data) != 12 + MAX_SIZE:
                errors.append(f"received frame of {len(data)} bytes")
            body = data[12:12 + MAX_SIZE]
            # The message lies at the start of the zero-padded body.
            f["message"] = decode(body[:message_size(body)])
    elif fclass == 8 and len(data) >= 12:
        if len(data) >= 16 and len(data) == 16 + u32(data, 12):  # control answer
            f["code"], f["length"] = u32(data, 8), u32(data, 12)
            f["data"] = data[16:].hex()
        else:  # control request
            f["code"], f["length"] = f.pop("value"), u32(data, 8)
            if len(data) != 12 + f["length"]:
                errors.append("control frame length mismatch")
            f["data"] = data[12:].hex()
    elif fclass == 9 and len(data) == 12:
        f["status"] = u32(data, 8)
    elif fclass == 10 and len(data) == 20:
        f["call_id"], f["second"], f["third"] = struct.unpack_from("<3I", data, 8)
    return f


def message_size(body):
    """Length of the message at the start of a padded buffer, by walking its objects."""
    if len(body) < HEADER.size:
        return len(body)
    count = u32(body, 216)
    pos = HEADER.size
    for _ in range(count):
        if pos + OBJECT_HEAD.size > len(body):
            return len(body)
        _, _, length, otype, _ = OBJECT_HEAD.unpack_from(body, pos)
        pos += OBJECT_HEAD.size + (128 if otype == 1 else length)
    return min(pos, len(body))


def compare(expected, actual, path="$"):
    if isinstance(expected, dict):
        if not isinstance(actual, dict):
            errors.append(f"{path}: expected an object, got {actual!r}")
            return
        for key, value in expected.items():
            if key not in actual:
                errors.append(f"{path}.{key}: missing")
            else:
                compare(value, actual[key], f"{path}.{key}")
    elif isinstance(expected, list) and expected and isinstance(expected[0], dict):
        if not isinstance(actual, list) or len(actual) != len(expected):
            errors.append(f"{path}: expected {len(expected)} entries, got {actual!r}")
            return
        for i, (e, a) in enumerate(zip(expected, actual)):
            compare(e, a, f"{path}[{i}]")
    elif expected != actual:
        errors.append(f"{path}: expected {expected!r}, decoded {actual!r}")


def main():
    args = sys.argv[1:]
    mode = args[0] if args[0] in ("--frame", "--list") else ""
    if mode:
        args = args[1:]
    with open(args[0], "rb") as f:
        data = f.read()
    if mode == "--frame":
        msg = decode_frame(data)
    elif mode == "--list":
        msg = decode_recipient_list(data)
    else:
        msg = decode(data)
    if len(args) > 1:
        with open(args[1], encoding="latin-1") as f:
            compare(json.load(f), msg)
    print(json.dumps(msg, indent=1))
    for e in errors:
        print("ERROR:", e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
