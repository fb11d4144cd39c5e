#!/usr/bin/env python3
"""Checks that debian/control's Build-Depends and scripts/install-deps name the same packages.

    build_depends.py SOURCE_DIR

The Build-Depends without a build profile are install-deps' build list, less make and g++
(build-essential brings them); those marked <!nocheck> are its test list. The autopkgtest of
the offline demo (debian/tests/control) depends on the package itself and install-deps' demo
list.
"""
import re
import subprocess
import sys

BUILD_ESSENTIAL = {"make", "g++"}


def build_depends(control):
    with open(control, encoding="utf-8") as f:
        source = f.read().split("\n\n")[0]
    m = re.search(r"^Build-Depends:(.*(?:\n[ \t].*)*)", source, re.M)
    if not m:
        sys.exit(f"{control}: no Build-Depends field")
    plain, nocheck = set(), set()
    for entry in m.group(1).split(","):
        entry = entry.strip()
        if not entry:
            continue
        name = re.match(r"[a-z0-9][a-z0-9+.-]*", entry).group(0)
        profiles = re.findall(r"<([^>]*)>", entry)
        if not profiles:
            plain.add(name)
        elif profiles == ["!nocheck"]:
            nocheck.add(name)
        else:
            sys.exit(f"{control}: unexpected build profile in {entry!r}")
    plain.discard("debhelper-compat")
    return plain, nocheck


def test_depends(tests_control, test):
    with open(tests_control, encoding="utf-8") as f:
        stanzas = f.read().split("\n\n")
    for stanza in stanzas:
        if re.search(rf"^Tests:\s*{re.escape(test)}\s*$", stanza, re.M):
            m = re.search(r"^Depends:(.*(?:\n[ \t].*)*)", stanza, re.M)
            if not m:
                return set()
            return {e.strip() for e in m.group(1).split(",") if e.strip()} - {"@"}
    sys.exit(f"{tests_control}: no test {test}")


def listed(source_dir, which):
    out = subprocess.run([f"{source_dir}/scripts/install-deps", "--print", which],
                         check=True, capture_output=True, text=True).stdout
    return set(out.split())


def compare(what, control_side, script_side, control="debian/control"):
    if control_side == script_side:
        return True
    print(f"{what} differ:")
    for name in sorted(control_side - script_side):
        print(f"  only in {control}: {name}")
    for name in sorted(script_side - control_side):
        print(f"  only in scripts/install-deps: {name}")
    return False


def main():
    source_dir = sys.argv[1]
    plain, nocheck = build_depends(f"{source_dir}/debian/control")
    ok = compare("build packages", plain, listed(source_dir, "build") - BUILD_ESSENTIAL)
    ok &= compare("test packages (<!nocheck>)", nocheck, listed(source_dir, "test"))
    ok &= compare("the offline demo's packages",
                  test_depends(f"{source_dir}/debian/tests/control", "offline-demo"),
                  listed(source_dir, "demo"), "debian/tests/control")
    if ok:
        print(f"Build-Depends and scripts/install-deps agree: {len(plain)} build, "
              f"{len(nocheck)} test packages")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
