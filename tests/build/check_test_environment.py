#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every registered test must run offscreen, with the built-in port table off and a time limit,
whoever runs ctest and however: a test registered without vt36_add_test() would otherwise reach the
machine's own serial devices when ctest runs outside test.sh.

    check_test_environment.py <ctest> <build folder>
"""
import json
import subprocess
import sys


def main() -> int:
    ctest, build = sys.argv[1], sys.argv[2]
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"], check=True,
                             capture_output=True, text=True, timeout=60)
    bad = []
    for test in json.loads(listing.stdout)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        env = props.get("ENVIRONMENT", []) + props.get("ENVIRONMENT_MODIFICATION", [])
        missing = []
        if "QT_QPA_PLATFORM=offscreen" not in env:
            missing.append("QT_QPA_PLATFORM=offscreen")
        if "VT36_PORT_DEFAULTS=0" not in env and "VT36_PORT_DEFAULTS=set:0" not in env:
            missing.append("VT36_PORT_DEFAULTS=0")
        if not props.get("TIMEOUT"):
            missing.append("a TIMEOUT")
        if missing:
            bad.append(f"{test['name']}: no {', '.join(missing)}")
    for line in bad:
        print(line)
    if bad:
        print("register tests with vt36_add_test() (cmake/VT36Testing.cmake)")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
