# Writes journal records (2032-byte client copies: kind word, spare word, 2024-byte entry) built
# from the record's published offset table, and prints what each field of each record must show:
#   case <TAB> field <TAB> text <TAB> icon <TAB> raw sort value in hex ("-" when none)
# Dates in the user's zone come from zoneinfo. Arguments: output file, Olson zone name.
import datetime
import struct
import sys
import zoneinfo

OUT, ZONE = sys.argv[1], sys.argv[2]

OFF = dict(kind=0, spare=4, mid=8, update=12, deleted_by=16, originator=44, originator_transport=108,
           recipient=236, recipient_transport=300, alt_recipient=364, state=766, first_date=772,
           second_date=788, status_text=804, read=884, entry_flags=888, size=892, pages=896, text17=900,
           f20=1004, f19=1006, file_name=1064, format=1192, length=1204, priority=1208, forward=1344,
           report1=1352, report2=1356, report3=1360, subject_mark=1364, subject_more=1388, ext_flags=1518,
           folder=1624, content=1692, subject=1696)

records, expected = [], []


def record(name, **fields):
    b = bytearray(2032)
    texts = {'originator': 64, 'originator_transport': 128, 'recipient': 64, 'recipient_transport': 64,
             'alt_recipient': 64, 'status_text': 80, 'subject': 80, 'subject_more': 64, 'text17': 104}
    u16 = {'deleted_by', 'state', 'f19', 'f20', 'priority', 'subject_mark'}
    defaults = dict(kind=41, mid=1000 + len(records), originator='ZVK:MAILBOX/ALICE', recipient='ZVK:MAILBOX/BOB')
    for k, v in {**defaults, **fields}.items():
        o = OFF[k]
        if k in texts:
            raw = v.encode('latin-1')
            assert len(raw) < texts[k]
            b[o:o + len(raw)] = raw
        elif k in ('first_date', 'second_date'):
            b[o:o + 8] = v
        elif k == 'ext_flags':
            b[o] = v
        elif k in u16:
            struct.pack_into('<H', b, o, v & 0xFFFF)
        else:
            struct.pack_into('<I', b, o, v & 0xFFFFFFFF)
    records.append((name, bytes(b)))
    return bytes(b)


def expect(name, field, text, icon=-1, raw=None):
    expected.append((name, field, text, icon, '-' if raw is None else raw.hex()))


def smi(dt):  # century, year, month, day, hour, minute, second, mark 0 (UTC)
    return bytes([dt.year // 100, dt.year % 100, dt.month, dt.day, dt.hour, dt.minute, dt.second, 0])


# Read-state icons of the three record kinds.
record('out_read_copy', kind=42, read=0x11)
expect('out_read_copy', 7, '', 55)
record('out_unread_copy', kind=42, read=0x10)
expect('out_unread_copy', 7, '', 25)
record('out_readrep', kind=42, read=1, report1=5)
expect('out_readrep', 7, 'ReadRep', 11)
record('out_unreadfor', kind=42, entry_flags=0x200000)
expect('out_unreadfor', 7, 'UnreadFor', 53)
record('out_unread', kind=42)
expect('out_unread', 7, 'Unread', 4)
record('in_readrep', kind=41, read=1, report3=1)
expect('in_readrep', 7, 'ReadRep', 11)
record('in_unreadfor', kind=41, forward=1)
expect('in_unreadfor', 7, 'UnreadFor', 53)
record('jr_read', kind=43, read=1, report2=1)
expect('jr_read', 7, 'Read', 5)
record('marked', kind=41, subject_mark=5933, ext_flags=4)
expect('marked', 7, '', 59)

# Transport states.
for state, text, icon in [(0, '   Unknown', 9), (1, '   Transporting', 8), (2, '   Ok', 6), (3, '   Error', 7),
                          (5, '   Transporting', 8), (6, '   Ok', 6), (7, '', -1)]:
    record('state%d' % state, kind=42, state=state)
    expect('state%d' % state, 8, text, icon)

# Deleted-by words in list mode and in the summary sentence.
when = datetime.datetime(2026, 3, 29, 0, 30, 5)  # UTC, the night Europe changes to summer time
for word, listed, sentence in [(3, 'Originator, Recipient', 'Deleted by: originator, recipient. '),
                               (0xFFFF, 'Server', 'Deleted by: server. '), (8, 'POP3 Client', 'Deleted by: POP3 Client. '),
                               (0x30, '', '')]:
    name = 'deleted%x' % word
    record(name, kind=41, deleted_by=word, read=1, first_date=smi(when),
           originator_transport='ZVK:SMTP/alice@example.org', subject='Hello')
    expect(name, 6, listed)
    expect(name, 100, "Internet from 'ALICE' to 'BOB' at 29.03.2026 00:30:05. " + sentence + 'Read [Hello]')

# Document formats.
for fmt, text in [(8, 'Unknown'), (0x80000000, 'Windows Audio'), (8192, 'Compressed Audio'),
                  (0x10000000, 'Windows ISDN Audio'), (4, 'Windows Text'), (3, 'Unknown')]:
    record('format%x' % fmt, format=fmt)
    expect('format%x' % fmt, 23, text)

# Subjects: exactly 79 characters with the marker join their continuation; 78, or no marker, do not.
s79, s78 = 'S' * 78 + 'x', 'S' * 78
record('subject79', subject=s79, subject_mark=5933, subject_more=' and more')
expect('subject79', 5, s79 + ' and more')
record('subject78', subject=s78, subject_mark=5933, subject_more=' and more')
expect('subject78', 5, s78)
record('subject79plain', subject=s79, subject_more=' and more')
expect('subject79plain', 5, s79)

# State texts: an outbox entry in state 2 without status text is "OK"; with one, the text alone.
record('ok', kind=42, state=2)
expect('ok', 9, 'OK')
expect('ok', 10, 'OK')
record('ok_status', kind=42, state=2, status_text='Delivered', read=3)
expect('ok_status', 9, 'Delivered, Read, Archived')
expect('ok_status', 10, 'Delivered, Archived')
record('undefined_status', kind=42, state=0, status_text='queued')
expect('undefined_status', 9, 'Undefined: queued')
record('in_states', kind=41, read=0x13, state=3, status_text='Busy')
expect('in_states', 9, 'Read, Archived, Document copy, Busy')
expect('in_states', 10, 'Archived, Busy')
record('in_new', kind=41)
expect('in_new', 9, 'New Document')
expect('in_new', 10, '')

# Service of an address: the login node is internal mail; an unparseable one is unknown.
record('svc_node', kind=42, recipient_transport='ZVK:TESTSRV/BOB', first_date=smi(when))
expect('svc_node', 100, "E-mail from 'ALICE' to 'BOB' at 29.03.2026 00:30:05. Undefined")
expect('svc_node', 11, 'e-mail', 38)
record('svc_bad', kind=42, recipient_transport='garbage', first_date=smi(when))
expect('svc_bad', 100, "Unknown from 'ALICE' to 'BOB' at 29.03.2026 00:30:05. Undefined")
record('svc_fax', kind=41, originator_transport='ZVK:FAXG3/0301234', content=0x2000)
expect('svc_fax', 11, 'fax', 40)
record('svc_smtp_att', kind=41, originator_transport='ZVK:smtp/a@b.c', content=0x2000)
expect('svc_smtp_att', 11, 'att1', 58)
record('svc_sms', kind=42, recipient_transport='ZVK:SMS/0170')
expect('svc_sms', 11, 'sms', 43)
record('svc_report_icon', kind=42, entry_flags=0x1000 | 0x400 | 0x800)
expect('svc_report_icon', 11, '', 46)

# Priorities and the entry flags that override them.
for name, prio, flags, icon in [('prio_urgent', 1000, 0, 41), ('prio_low', 6000, 0, 42), ('prio_normal', 5000, 0, 0),
                                ('prio_bit6', 5000, 0x40, 42), ('prio_both', 6000, 0xC0, 41)]:
    record(name, priority=prio, entry_flags=flags)
    expect(name, 25, ' ', icon)

# Marks, box, numbers with their raw sort values, dates in the user's zone.
record('marks', kind=42, entry_flags=0x200000, forward=2, read=0x8000004)
expect('marks', 12, '   CCopied', 25)
expect('marks', 13, 'HCCopies', 25)
expect('marks', 14, '   Printed', 10)
expect('marks', 15, '   Flagged', 22)
expect('marks', 22, ' ', 2)
record('nomarks', kind=41)
expect('nomarks', 12, '', 0)
expect('nomarks', 22, ' ', 1)

local_zone = zoneinfo.ZoneInfo(ZONE)
for name, first, second in [('dates_winter', datetime.datetime(2026, 1, 15, 23, 59, 59), datetime.datetime(2025, 12, 31, 8, 5)),
                            ('dates_summer', datetime.datetime(2026, 3, 29, 1, 0, 0), datetime.datetime(2026, 7, 1, 12, 0))]:
    record(name, mid=4000000000, update=77, length=123456, size=42, pages=3, f19=7, f20=12,
           first_date=smi(first), second_date=smi(second))
    local = first.replace(tzinfo=datetime.timezone.utc).astimezone(local_zone)
    expect(name, 99, local.strftime('%d.%m.%Y %H:%M:%S'), raw=smi(first))
    expect(name, 3, first.strftime('%d.%m.%Y %H:%M'), raw=smi(first))
    expect(name, 2, second.strftime('%d.%m.%Y %H:%M'), raw=smi(second))
    expect(name, 4, '4000000000', raw=struct.pack('<I', 4000000000))
    expect(name, 21, '77', raw=struct.pack('<I', 77))
    expect(name, 24, '123456', raw=struct.pack('<I', 123456))
    expect(name, 16, '42', raw=struct.pack('<I', 42))
    expect(name, 18, '3', raw=struct.pack('<I', 3))
    expect(name, 19, '  7', raw=struct.pack('<I', 7))
    expect(name, 20, ' 12', raw=struct.pack('<I', 12))

# Peers: the alternative recipient when it has a name, else the recipient; the raw originator.
# (The directory holds one user, DAVE, named "Dave Jones".)
record('peers', originator='', originator_transport='ZVK:SMTP/Carol@Example.ORG', alt_recipient='ZVK:MAILBOX/NOBODY')
expect('peers', 0, 'carol@example.org')
expect('peers', 98, 'ZVK:SMTP/Carol@Example.ORG')
expect('peers', 95, 'BOB')
record('peers_named', recipient='ZVK:MAILBOX/DAVE', alt_recipient='ZVK:MAILBOX/DAVE')
expect('peers_named', 1, 'Dave Jones')
expect('peers_named', 95, 'Dave Jones')

with open(OUT, 'wb') as f:
    for _, b in records:
        f.write(b)
print('\n'.join('%s\t%d\t%s\t%d\t%s' % e for e in expected))
print('#records\t' + ' '.join(n for n, _ in records))
