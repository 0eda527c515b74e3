#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every registered case reads by its name: a parameterised case whose row type GoogleTest cannot
print shows as "GetParam() = 88-byte object <EA-48 ...>" in ctest's listing; give the row a
PrintTo() that prints its name.

    check_test_names.py <ctest> <build folder>
"""
import json
import re
import subprocess
import sys


def main() -> int:
    ctest, build = sys.argv[1], sys.argv[2]
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"], check=True,
                             capture_output=True, text=True, timeout=60)
    raw = re.compile(r"\d+-byte object <")
    bad = [t["name"] for t in json.loads(listing.stdout)["tests"] if raw.search(t["name"])]
    for name in bad:
        print(f"{name}: its row prints as bytes; add a PrintTo() for the row type")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
