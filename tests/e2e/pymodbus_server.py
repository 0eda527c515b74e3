#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A Modbus RTU server from pymodbus on a serial device: the independent peer of the window.

Usage: pymodbus_server.py DEVICE [REG=VALUE ...]   (9600 8N1, slave 1, holding registers 0..0x1FF)
Prints "serving" once the store is built; runs until killed.
"""
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartSerialServer
from pymodbus.transaction import ModbusRtuFramer


def main():
    device = sys.argv[1]
    values = [0] * 0x200
    for arg in sys.argv[2:]:
        reg, value = arg.split("=")
        values[int(reg, 0)] = int(value, 0) & 0xFFFF
    # zero_mode: register n of the request is entry n of the block, with no offset of one.
    store = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, values), zero_mode=True)
    context = ModbusServerContext(slaves={1: store}, single=False)
    print("serving", flush=True)
    StartSerialServer(context=context, framer=ModbusRtuFramer, port=device, baudrate=9600,
                      bytesize=8, parity="N", stopbits=1)


if __name__ == "__main__":
    main()
