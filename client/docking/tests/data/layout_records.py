#!/usr/bin/python3
"""Decodes the two binary values of a dock layout, written from their record tables:
"SplitterData", 36 bytes a bar: left, top, right, bottom (int32), orientation (byte), three zero
bytes, start, end, low, high bar indexes (int32); "NodesData", 40 bytes a node: place (byte),
three zero bytes, left, right, top, bottom bar indexes, current tab (int32), the window rectangle
(four int32). Little-endian. Prints one line a record; exits 1 on a length that is no whole
number of records or padding that is not zero."""
import struct
import sys

BAR = struct.Struct('<4iB3s4i')
NODE = struct.Struct('<B3s5i4i')


def records(path, shape, name):
    data = open(path, 'rb').read()
    if len(data) % shape.size:
        sys.exit('%s: %d bytes is no whole number of %d-byte records' % (name, len(data), shape.size))
    for offset in range(0, len(data), shape.size):
        yield shape.unpack_from(data, offset)


for fields in records(sys.argv[1], BAR, 'SplitterData'):
    l, t, r, b, horz, pad, start, end, low, high = fields
    if pad != b'\0\0\0':
        sys.exit('SplitterData: padding not zero')
    print('bar %d %d %d %d %s start %d end %d low %d high %d' %
          (l, t, r, b, 'horizontal' if horz else 'vertical', start, end, low, high))
for fields in records(sys.argv[2], NODE, 'NodesData'):
    place, pad, left, right, top, bottom, tab, rl, rt, rr, rb = fields
    if pad != b'\0\0\0':
        sys.exit('NodesData: padding not zero')
    print('node %s bars %d %d %d %d tab %d rect %d %d %d %d' %
          (['floating', 'docked', 'rebar'][place], left, right, top, bottom, tab, rl, rt, rr, rb))
