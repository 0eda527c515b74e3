#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The pymodbus peer of the vt36ctl benchmark: one RTU client, one read request per register.

Usage: pymodbus_reads.py DEVICE RATE REG...   (8N1, slave 1)
Prints "reads=N ok=M loop_ms=T" (the time of the read loop alone, without Python's start-up).
Exit 1 when any read failed.
"""
import sys
import time

from pymodbus.client import ModbusSerialClient


def main():
    device, rate = sys.argv[1], int(sys.argv[2])
    registers = [int(r, 0) for r in sys.argv[3:]]
    client = ModbusSerialClient(port=device, baudrate=rate, bytesize=8, parity="N", stopbits=1, timeout=1)
    if not client.connect():
        print("cannot open " + device, file=sys.stderr)
        return 1
    ok = 0
    start = time.monotonic()
    for reg in registers:
        reply = client.read_holding_registers(reg, 1, slave=1)
        if not reply.isError():
            ok += 1
    loop_ms = (time.monotonic() - start) * 1000
    client.close()
    print("reads=%d ok=%d loop_ms=%.1f" % (len(registers), ok, loop_ms))
    return 0 if ok == len(registers) else 1


if __name__ == "__main__":
    sys.exit(main())
