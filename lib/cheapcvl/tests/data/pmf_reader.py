# Independent reader of the PMF container, written from the byte tables alone: lists the sets,
# records and properties one per line and writes every record's content to <out>/<set>_<index>.
import struct, sys, os

path, out = sys.argv[1], sys.argv[2]
data = open(path, 'rb').read()
assert data[0:16] == b'PmfFile________\0', 'magic'
version, first, own = struct.unpack_from('<iii', data, 16)
assert version == 1 and own == 0

def text(b):
    return b.split(b'\0', 1)[0].decode('cp437')

def record(pos):
    assert 48 <= pos and pos + 620 <= len(data)
    r = {}
    r['section'] = data[pos:pos + 16].split(b'\0')[0].decode('ascii')
    r['version'], r['setlink'], r['own'] = struct.unpack_from('<iii', data, pos + 16)
    r['path'] = text(data[pos + 48:pos + 304])
    r['name'] = text(data[pos + 304:pos + 560])
    (r['format'], r['flags'], r['target'], r['content'], r['length']) = struct.unpack_from('<IIIii', data, pos + 560)
    (r['error'], r['next'], r['index'], r['extra']) = struct.unpack_from('<Iiii', data, pos + 588)
    r['tag'], = struct.unpack_from('<H', data, pos + 604)
    r['used'], = struct.unpack_from('<i', data, pos + 608)
    assert data[pos + 612:pos + 620] == b'\0' * 8
    assert r['own'] == pos and r['content'] == pos + 620
    return r

def properties(r):
    block = data[r['content']:r['content'] + r['used']]
    props, off = [], 0
    while off < len(block):
        t, nl, vl = struct.unpack_from('<III', block, off)
        name = block[off + 12:off + 12 + nl - 1].decode('cp437')
        value = block[off + 12 + nl:off + 12 + nl + vl]
        if t == 1:
            v = value.split(b'\0', 1)[0].decode('cp437')
        elif t == 2:
            v = struct.unpack('<i', value)[0]
        else:
            v = value.hex()
        props.append({'type': t, 'name': name, 'value': v})
        off += 12 + nl + vl
    return props

sets, head, seen = [], first, set()
while head != -1:
    assert head not in seen
    seen.add(head)
    records, pos = [], head
    while pos != -1:
        r = record(pos)
        if r['flags'] & 4:
            r['properties'] = properties(r)
        elif r['error'] == 0:
            name = '%d_%d' % (len(sets), len(records))
            with open(os.path.join(out, name), 'wb') as f:
                f.write(data[r['content']:r['content'] + r['length']])
            r['file'] = name
        records.append(r)
        pos = r['next']
    sets.append(records)
    head = records[0]['setlink']
for i, records in enumerate(sets):
    for j, r in enumerate(records):
        print('set %d rec %d %s index=%d name=%s format=%#x flags=%#x target=%#x error=%d extra=%d tag=%#x'
              % (i, j, r['section'], r['index'], r['name'], r['format'], r['flags'], r['target'],
                 r['error'], r['extra'], r['tag']))
        for p in r.get('properties', []):
            print('prop %d %s=%s' % (p['type'], p['name'], p['value']))
