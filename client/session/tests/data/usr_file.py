"""Reads or writes a per-user settings file as Python's configparser sees INI files.

read FILE: prints "section key=value" for every entry, sorted (raw values, names as written).
write FILE PATH: writes a file with SignatureInfo before MidList and a section after it; MidList
holds 41 = PATH and 42 = PATH + ".gone".
"""
import configparser
import sys


def parser():
    p = configparser.ConfigParser(interpolation=None, strict=True)
    p.optionxform = str  # keep the names' case
    return p


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "read":
        p = parser()
        with open(path, encoding="latin-1") as f:
            p.read_file(f)
        lines = [f"{s} {k}={v}" for s in p.sections() for k, v in p.items(s, raw=True)]
        for line in sorted(lines):
            print(line)
    else:
        p = parser()
        p["SignatureInfo"] = {"SignatureReply": "1", "Sig1": "Two\\rlines"}
        p["MidList"] = {"41": sys.argv[3], "42": sys.argv[3] + ".gone"}
        p["Other"] = {"Key": "value"}
        with open(path, "w", encoding="latin-1") as f:
            p.write(f)


main()
