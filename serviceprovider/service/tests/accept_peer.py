# A client of the provider's accept handshake written with the standard library only: it hands
# the write end of a pipe to the provider's handle service, writes the request record into the
# mailslot "tpx" and prints the answer that arrives on the pipe.
#   accept_peer.py <root> <provider pid> new|old|other [timeout seconds]
# Prints "answer <length> <handle> <error> [<version>]", "none" when nothing came within the time,
# or "nolistener" when no provider reads the mailslot.
import os
import select
import socket
import struct
import sys

root, pid, form = sys.argv[1], int(sys.argv[2]), sys.argv[3]
timeout = float(sys.argv[4]) if len(sys.argv) > 4 else 10.0


def name_key(name):
    # The layer's short file name of an object name: a 64-bit FNV-1a hash with its own basis.
    h = 1469598103934665603
    for c in name.encode():
        h = ((h ^ c) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return '%016x' % h


def recv_exact(sock, n):
    data = b''
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise SystemExit('handle service closed')
        data += chunk
    return data


slot = os.path.join(root, 'run', 'mailslot', name_key('tpx'))
if not os.path.exists(slot):
    print('nolistener')
    sys.exit(0)

r, w = os.pipe()
hs = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
hs.connect(os.path.join(root, 'run', 'handles', str(pid)))
# magic "VHS1", push, kind 2 (pipe write end), options 0, not inheritable, padding
request = struct.pack('<5I', 0x31534856, 2, 2, 0, 0) + b'\0' * 4
hs.sendmsg([request], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, struct.pack('i', w))])
error, handle = struct.unpack('<II', recv_exact(hs, 12)[:8])
hs.close()
os.close(w)
if error:
    raise SystemExit('handle service refused: %d' % error)

named = 1 if form == 'other' else pid
record = struct.pack('<II', named, handle)
if form != 'old':
    record += struct.pack('<I', 7)  # a version above the highest: capped at 2
ms = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
try:
    ms.sendto(record, slot)
except (FileNotFoundError, ConnectionRefusedError):
    print('nolistener')
    sys.exit(0)

data = b''
want = 4 if form == 'old' else 12
while len(data) < want:
    ready, _, _ = select.select([r], [], [], timeout)
    if not ready:
        break
    chunk = os.read(r, 64)
    if not chunk:
        break
    data += chunk
if not data:
    print('none')
else:
    fields = struct.unpack('<%dI' % (len(data) // 4), data[:len(data) // 4 * 4])
    print('answer', len(data), *fields)
