#!/usr/bin/python3
"""Wraps bytes as a one-row 8-bit grey TIFF, or prints the concatenated strip bytes of a TIFF.

  tiff_strip.py wrap <data> <width> <compression> <out.tif>
  tiff_strip.py strips <in.tif> <out.bin>
"""
import struct
import sys


def wrap(data_path, width, compression, out_path):
    data = open(data_path, 'rb').read()
    entries = [
        (256, 4, width),        # ImageWidth
        (257, 4, 1),            # ImageLength
        (258, 3, 8),            # BitsPerSample
        (259, 3, compression),  # Compression
        (262, 3, 1),            # Photometric: black is zero
        (273, 4, 0),            # StripOffsets (patched below)
        (277, 3, 1),            # SamplesPerPixel
        (278, 4, 1),            # RowsPerStrip
        (279, 4, len(data)),    # StripByteCounts
    ]
    ifd_size = 2 + 12 * len(entries) + 4
    data_offset = 8 + ifd_size
    out = bytearray(b'II*\x00' + struct.pack('<I', 8) + struct.pack('<H', len(entries)))
    for tag, typ, value in entries:
        if tag == 273:
            value = data_offset
        if typ == 3:
            out += struct.pack('<HHIHH', tag, typ, 1, value, 0)
        else:
            out += struct.pack('<HHII', tag, typ, 1, value)
    out += struct.pack('<I', 0) + data
    open(out_path, 'wb').write(out)


def strips(in_path, out_path):
    raw = open(in_path, 'rb').read()
    order = {b'II': '<', b'MM': '>'}[raw[:2]]
    (ifd,) = struct.unpack_from(order + 'I', raw, 4)
    (count,) = struct.unpack_from(order + 'H', raw, ifd)
    sizes = {1: 1, 3: 2, 4: 4}
    fields = {}
    for i in range(count):
        tag, typ, n, _ = struct.unpack_from(order + 'HHII', raw, ifd + 2 + 12 * i)
        width = sizes[typ] if typ in sizes else 4
        pos = ifd + 2 + 12 * i + 8
        if n * width > 4:
            (pos,) = struct.unpack_from(order + 'I', raw, pos)
        fmt = {1: 'B', 3: 'H', 4: 'I'}.get(typ, 'I')
        fields[tag] = list(struct.unpack_from(order + fmt * n, raw, pos))
    data = b''.join(raw[o:o + c] for o, c in zip(fields[273], fields[279]))
    open(out_path, 'wb').write(data)


if __name__ == '__main__':
    if sys.argv[1] == 'wrap':
        wrap(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    else:
        strips(sys.argv[2], sys.argv[3])
