#!/usr/bin/python3
"""Checks the connection settings applet's desktop entry: desktop-file-validate accepts it (when
installed), its command line is the control panel's runner on the applet module in every
language the applet carries, and runner paths with spaces, quotes or '%' come back whole.

usage: desktop_entry_check.py <built .desktop> <runner program> <desktop_entry.py> <applet .rc>
"""
import configparser
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def unescape_string(text):
    """A desktop entry string value with its escapes (\\s \\n \\t \\r \\\\) resolved."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(text[i + 1], "\\" + text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def exec_arguments(exec_value):
    """The Exec key's arguments: double quotes group, inside them a backslash escapes " ` $ \\."""
    text = unescape_string(exec_value)
    args, current, quoted, started, i = [], [], False, False, 0
    while i < len(text):
        c = text[i]
        if quoted:
            if c == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
                current.append(text[i + 1])
                i += 1
            elif c == '"':
                quoted = False
            else:
                current.append(c)
        elif c == '"':
            quoted = started = True
        elif c == " ":
            if started:
                args.append("".join(current))
            current, started = [], False
        else:
            current.append(c)
            started = True
        i += 1
    check(not quoted, f"unterminated quote in Exec={exec_value}")
    if started:
        args.append("".join(current))
    return [a.replace("%%", "%") for a in args]


def validate(path):
    tool = shutil.which("desktop-file-validate")
    if not tool:
        return
    run = subprocess.run([tool, path], capture_output=True, text=True)
    check(run.returncode == 0 and not run.stdout.strip(), f"desktop-file-validate {path}: {run.stdout}{run.stderr}")


def read_entry(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    check(text.startswith("[Desktop Entry]\n"), f"{path} does not start with its group")
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str
    parser.read_string(text)
    return parser["Desktop Entry"]


def main(argv):
    built, runner, generator, rc = argv[1:5]
    validate(built)
    entry = read_entry(built)
    check(entry.get("Type") == "Application", "Type is not Application")
    check("Settings" in entry.get("Categories", "").split(";"), "not in the Settings category")
    check(entry.get("Name") == "Service Provider", f"Name={entry.get('Name')}")
    for locale in ("de", "es", "fr", "it", "nl", "pt", "pt_BR", "ru", "tr"):
        check(entry.get(f"Name[{locale}]") and entry.get(f"Comment[{locale}]"), f"no {locale} name or comment")
    args = exec_arguments(entry.get("Exec", ""))
    check(args == [runner, "shell32.dll,Control_RunDLL", "TpxCfg.cpl"], f"Exec arguments {args}")
    check(os.path.isfile(args[0]) and os.access(args[0], os.X_OK), f"runner {args[0]} is no program")

    # Runner paths the Exec key must quote: each comes back whole, and the entry stays valid.
    spec = importlib.util.spec_from_file_location("desktop_entry", generator)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    with open(rc, encoding="utf-8") as f:
        texts = module.applet_texts(f.read())
    with tempfile.TemporaryDirectory() as folder:
        for path in ("/opt/veldra/bin/rundll32", "/home/a user/bin/rundll32", '/tmp/q"uo`te$/run',
                     "/tmp/back\\slash/run", "/tmp/100%/run", "/tmp/it's/run"):
            written = os.path.join(folder, "entry.desktop")
            with open(written, "w", encoding="utf-8") as f:
                f.write(module.desktop_entry(texts, path))
            validate(written)
            got = exec_arguments(read_entry(written).get("Exec", ""))
            check(got[:1] == [path], f"runner {path!r} came back as {got[:1]!r}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
