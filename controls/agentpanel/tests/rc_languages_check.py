"""Checks the agent panel's resource script: every language has the English dialogs with the same
controls (ids in the same order) and the English texts, each with the same placeholders in the
same order; no text or caption of a translation is left empty where the English one is not.

usage: rc_languages_check.py agentpanel.rc
"""
import re
import sys

LANG = re.compile(r'^LANGUAGE\s+(0x[0-9A-Fa-f]+)\s*,\s*(0x[0-9A-Fa-f]+)')
DIALOG = re.compile(r'^(\w+)\s+DIALOGEX\b')
STRING = re.compile(r'^\s*(\d+)\s+"((?:[^"]|"")*)"\s*$')
CONTROL = re.compile(r'^\s*(LTEXT|RTEXT|CTEXT|GROUPBOX|PUSHBUTTON|DEFPUSHBUTTON|AUTOCHECKBOX|AUTORADIOBUTTON|CONTROL|EDITTEXT|COMBOBOX)\s+(.*)$')
PLACEHOLDER = re.compile(r'%[-+ #0]*\d*[a-z]')


def parse(path):
    langs = {}
    current = None
    section = None
    with open(path, encoding='utf-8') as f:
        for raw in f:
            line = raw.rstrip('\n')
            m = LANG.match(line)
            if m:
                current = langs.setdefault((int(m[1], 16), int(m[2], 16)), {'dialogs': {}, 'strings': {}})
                section = None
                continue
            if current is None:
                continue
            m = DIALOG.match(line)
            if m:
                section = current['dialogs'].setdefault(m[1], {'caption': None, 'controls': []})
                continue
            if line.startswith('STRINGTABLE'):
                section = 'strings'
                continue
            if line.startswith('END'):
                section = None if section == 'strings' or isinstance(section, dict) else section
                continue
            if isinstance(section, dict):
                if line.startswith('CAPTION'):
                    section['caption'] = line.split('"')[1]
                m = CONTROL.match(line)
                if m:
                    rest = m[2]
                    text = ''
                    if rest.startswith('"'):
                        text = re.match(r'"((?:[^"]|"")*)"', rest)[1]
                        rest = rest[len(text) + 2:].lstrip(', ')
                    ident = rest.split(',')[0].strip()
                    section['controls'].append((ident, text))
            elif section == 'strings':
                m = STRING.match(line)
                if m:
                    current['strings'][int(m[1])] = m[2]
    return langs


def main():
    langs = parse(sys.argv[1])
    english = langs.get((0x09, 0x01))
    faults = []
    if not english or len(langs) != 10:
        faults.append(f'expected ten languages with English, found {sorted(langs)}')
    else:
        for key, lang in sorted(langs.items()):
            name = f'LANGUAGE {key[0]:#04x}, {key[1]:#04x}'
            if set(lang['dialogs']) != set(english['dialogs']):
                faults.append(f'{name}: dialogs {sorted(lang["dialogs"])}')
            for d, e in english['dialogs'].items():
                got = lang['dialogs'].get(d)
                if not got:
                    continue
                if [c[0] for c in got['controls']] != [c[0] for c in e['controls']]:
                    faults.append(f'{name}: {d} controls differ from English')
                if not got['caption']:
                    faults.append(f'{name}: {d} has no caption')
                for (ident, text), (_, etext) in zip(got['controls'], e['controls']):
                    if bool(text) != bool(etext):
                        faults.append(f'{name}: {d} control {ident} text "{text}"')
            if set(lang['strings']) != set(english['strings']):
                faults.append(f'{name}: texts {sorted(set(lang["strings"]) ^ set(english["strings"]))}')
            for i, etext in english['strings'].items():
                text = lang['strings'].get(i)
                if text is None:
                    continue
                if not text:
                    faults.append(f'{name}: text {i} empty')
                if PLACEHOLDER.findall(text) != PLACEHOLDER.findall(etext):
                    faults.append(f'{name}: text {i} placeholders {PLACEHOLDER.findall(text)}')
                if text.count('\\n') != etext.count('\\n') and i in (102,):
                    faults.append(f'{name}: text {i} lines')
                if text.count('|') != etext.count('|') or text.count(',') != etext.count(',') and i == 105:
                    faults.append(f'{name}: text {i} pieces')
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
