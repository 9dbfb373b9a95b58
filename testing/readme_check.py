#!/usr/bin/python3
"""Checks that the README's commands still work as written, where that needs no root, no
network and no long run: every program a command line names exists in the build and answers
--help with its usage (exit 0) and an unknown option with exit 2 (the service provider's
programs keep their usage error, exit 1); every script it names exists and is executable; every
folder the layout names exists. Usage: readme_check.py SOURCE_DIR BUILD_DIR"""
import os
import re
import subprocess
import sys
import tempfile

# Programs whose unknown words show their usage as a failure with exit 1, as they always have.
USAGE_EXIT_ONE = {"Tpx", "TpxSvc"}


def command_lines(readme):
    """The indented lines of the README's command blocks, without their comments."""
    for line in readme.splitlines():
        if line.startswith("    ") and not line.startswith("     "):
            yield line.split("#", 1)[0].strip()


def main():
    source, build = sys.argv[1], sys.argv[2]
    readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    failures = []
    programs, scripts = set(), set()
    for line in command_lines(readme):
        first = line.split()[0] if line.split() else ""
        if re.match(r"build/[^/]+/", first):
            programs.add(re.sub(r"^build/[^/]+/", "", first))
        elif first.startswith("scripts/"):
            scripts.add(first)
    # The programs the README names in the text, found by their place in the build.
    for name, place in (("veldra-testserver", "testing/server/veldra-testserver"),
                        ("veldra-demo", "testing/e2e/veldra-demo"),
                        ("veldra-scm", "platform/win32/veldra-scm"),
                        ("veldra-reg", "platform/win32/veldra-reg")):
        if "`" + name + "`" in readme:
            programs.add(place)
    if not programs or not scripts:
        failures.append("no command lines found in the README")

    with tempfile.TemporaryDirectory() as root:
        env = dict(os.environ, VELDRA_ROOT=root)
        for program in sorted(programs):
            path = os.path.join(build, program)
            name = os.path.basename(program)
            if not os.access(path, os.X_OK):
                failures.append(f"{program}: not built")
                continue
            run = subprocess.run([path, "--help"], env=env, capture_output=True, text=True, timeout=120)
            if run.returncode != 0 or "usage" not in (run.stdout + run.stderr).lower():
                failures.append(f"{program} --help: exit {run.returncode}, {run.stdout[:200]!r}")
            run = subprocess.run([path, "--no-such-option"], env=env, capture_output=True, text=True,
                                 timeout=120)
            expected = 1 if name in USAGE_EXIT_ONE else 2
            if run.returncode != expected or "usage" not in (run.stdout + run.stderr).lower():
                failures.append(f"{program} --no-such-option: exit {run.returncode} (expected {expected})")
    for script in sorted(scripts):
        if not os.access(os.path.join(source, script), os.X_OK):
            failures.append(f"{script}: missing or not executable")

    layout = readme.split("## Layout", 1)[1].split("\n## ", 1)[0]
    for line in command_lines(layout):
        for word in re.findall(r"(?:^|,\s*)([a-z0-9_]+(?:/[a-z0-9_]+)*)/?(?=[\s,]|$)", line.split("  ")[0]):
            if not os.path.isdir(os.path.join(source, word)):
                failures.append(f"layout names {word}/, which does not exist")

    for failure in failures:
        print("README:", failure)
    print(f"README check: {len(programs)} programs, {len(scripts)} scripts, {len(failures)} faults")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
