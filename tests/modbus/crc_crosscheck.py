#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Cross-checks our CRC-16/MODBUS against pymodbus's independent one over random frames."""
import random
import subprocess
import sys

from pymodbus.utilities import computeCRC

tool = sys.argv[1:]  # the tool, behind its emulator in a cross build
rng = random.Random(36)
frames = [bytes(rng.randrange(256) for _ in range(rng.randrange(1, 260))) for _ in range(2000)]
text = "\n".join(" ".join(f"{b:02X}" for b in f) for f in frames) + "\n"
out = subprocess.run(tool, input=text, capture_output=True, text=True, check=True).stdout.splitlines()
assert len(out) == len(frames), "tool answered %d lines for %d frames" % (len(out), len(frames))
for frame, line in zip(frames, out):
    crc = computeCRC(frame)  # pymodbus gives the two CRC bytes in line order as one big-endian number
    expected = frame + bytes([crc >> 8, crc & 0xFF])
    got = bytes(int(p, 16) for p in line.split(" "))
    if got != expected:
        print("mismatch for", frame.hex(), "ours", line, "pymodbus", expected.hex())
        sys.exit(1)
print("%d random frames agree with pymodbus" % len(frames))
