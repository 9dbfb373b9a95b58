#!/usr/bin/python3
"""Writes the desktop entry that puts the connection settings applet into the desktop's menu.

The entry runs the control panel's runner on the applet module; its name and comment are the
applet's own control-panel texts (strings 1 and 2 of the applet's resources), in every language
the resources carry.

usage: desktop_entry.py <applet resources .rc> <runner program> <output .desktop>
"""
import re
import sys

# Resource language (primary, sub) to the locale suffix of a desktop entry key ("" = default).
LOCALES = {
    (0x09, 0x01): "",
    (0x07, 0x01): "de",
    (0x0C, 0x01): "fr",
    (0x10, 0x01): "it",
    (0x13, 0x01): "nl",
    (0x16, 0x02): "pt",
    (0x16, 0x01): "pt_BR",
    (0x19, 0x01): "ru",
    (0x1F, 0x01): "tr",
    (0x0A, 0x03): "es",
}
APPLET_NAME, APPLET_DESCRIPTION = 1, 2

LANGUAGE = re.compile(r"^\s*LANGUAGE\s+(0x[0-9A-Fa-f]+|\d+)\s*,\s*(0x[0-9A-Fa-f]+|\d+)")
STRING = re.compile(r'^\s*(\d+)\s*,?\s*"((?:[^"]|"")*)"\s*$')


def applet_texts(rc_text):
    """{locale: {id: text}} of strings 1 and 2 in each known language's string tables."""
    texts = {}
    language = None
    in_table = False
    depth = 0
    for line in rc_text.splitlines():
        m = LANGUAGE.match(line)
        if m:
            language = (int(m.group(1), 0), int(m.group(2), 0))
            continue
        word = line.strip()
        if word == "STRINGTABLE":
            in_table, depth = True, 0
            continue
        if in_table:
            if word == "BEGIN":
                depth += 1
            elif word == "END":
                depth -= 1
                if depth <= 0:
                    in_table = False
            else:
                m = STRING.match(line)
                locale = LOCALES.get(language)
                if m and locale is not None and int(m.group(1)) in (APPLET_NAME, APPLET_DESCRIPTION):
                    texts.setdefault(locale, {})[int(m.group(1))] = m.group(2).replace('""', '"')
    return texts


def value(text):
    """A desktop entry string value: backslash and control characters escaped."""
    return (text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t").replace("\r", "\\r"))


def exec_argument(arg):
    """An argument of the Exec key, quoted (with its reserved characters escaped) where needed."""
    if arg and not re.search(r'[\s"\'\\><~|&;$*?#()`%]', arg):
        return arg
    quoted = re.sub(r'(["`$\\])', r"\\\1", arg).replace("%", "%%")
    # The entry's own string escaping applies on top of the Exec quoting.
    return '"' + quoted.replace("\\", "\\\\") + '"'


def desktop_entry(texts, runner):
    default = texts.get("")
    if not default or APPLET_NAME not in default or APPLET_DESCRIPTION not in default:
        raise ValueError("the applet resources carry no English name and description")
    lines = ["[Desktop Entry]", "Type=Application", "Version=1.0"]
    for key, ident in (("Name", APPLET_NAME), ("Comment", APPLET_DESCRIPTION)):
        lines.append(f"{key}={value(default[ident])}")
        for locale in sorted(k for k in texts if k):
            if ident in texts[locale]:
                lines.append(f"{key}[{locale}]={value(texts[locale][ident])}")
    command = [runner, "shell32.dll,Control_RunDLL", "TpxCfg.cpl"]
    lines += [
        "Exec=" + " ".join(exec_argument(a) for a in command),
        "Icon=preferences-system",
        "Terminal=false",
        "Categories=Settings;",
        "Keywords=server;profile;connection;",
    ]
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        entry = desktop_entry(applet_texts(f.read()), argv[2])
    with open(argv[3], "w", encoding="utf-8") as f:
        f.write(entry)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
