# Decodes an "ObjectList" block or a CF_HDROP file list from stdin with Python's struct module,
# written from the format table alone, and prints one line per field for the test to compare.
#   ObjectList: header <iiIIi (count, source kind, window, tree item, mode) at 0, then count
#   entries of 352 bytes from 20: name[260] subName[16] key[64] number<i kind<i flags<I.
#   CF_HDROP: DROPFILES <IiiII (offset of the names, point, non-client, wide), then NUL-ended
#   narrow names and a final NUL.
import struct
import sys

data = sys.stdin.buffer.read()


def text(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


if data[:1] == b"O":
    block = data[1:]
    count, source, window, item, mode = struct.unpack_from("<iiIIi", block, 0)
    print(f"size {len(block)}")
    print(f"header {count} {source} {window} {item} {mode}")
    for i in range(count + 1):
        name, sub, key, number, ekind, flags = struct.unpack_from("<260s16s64siiI", block, 20 + 352 * i)
        print(f"entry {text(name)}|{text(sub)}|{text(key)}|{number}|{ekind}|{flags}")
else:
    block = data[1:]
    offset, x, y, nc, wide = struct.unpack_from("<IiiII", block, 0)
    print(f"size {len(block)}")
    print(f"dropfiles {offset} {x} {y} {nc} {wide}")
    names = block[offset:].split(b"\0\0", 1)[0]
    for n in names.split(b"\0"):
        print(f"file {n.decode('latin-1')}")
