#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A Modbus TCP gateway from pymodbus: its TCP server in front of a serial line (RTU, 9600 8N1).

Usage: pymodbus_gateway.py DEVICE PORT
Listens on 127.0.0.1:PORT; unit id n is station n on the line. Prints "serving" when it listens;
runs until killed. No answer on the line is exception 0B, a module's exception to a read passes
through as 02 (pymodbus knows no other), to a write as 04.

pymodbus's RemoteSlaveContext answers a write by reading the registers and echoing their old
values, never writing them; writes are forwarded here, as a gateway does, and the echo is the one
the module sent.
"""
import asyncio
import logging
import sys

from pymodbus.client import ModbusSerialClient
from pymodbus.datastore import ModbusServerContext
from pymodbus.datastore.remote import RemoteSlaveContext
from pymodbus.exceptions import ModbusIOException, NoSuchSlaveException
from pymodbus.server import StartAsyncTcpServer

WRITE_SINGLE, WRITE_MULTIPLE = 6, 16


class ForwardingContext(RemoteSlaveContext):
    """One station behind the gateway."""

    def __init__(self, client, unit):
        super().__init__(client, unit=unit)
        self.echo = None

    def _check(self, result):
        if isinstance(result, ModbusIOException) or result is None:
            raise NoSuchSlaveException("no answer on the line")  # the server answers 0B
        return result

    def validate(self, fc_as_hex, address, count=1):
        if fc_as_hex in (WRITE_SINGLE, WRITE_MULTIPLE):
            return True  # decided by the module when setValues forwards it
        result = self._check(self._client.read_holding_registers(address, count, slave=self.unit))
        self.result = result
        return not result.isError()

    def setValues(self, fc_as_hex, address, values):
        if fc_as_hex == WRITE_SINGLE:
            result = self._check(self._client.write_register(address, values[0], slave=self.unit))
        else:
            result = self._check(self._client.write_registers(address, values, slave=self.unit))
        if result.isError():
            raise RuntimeError(f"the module refused: {result}")  # the server answers 04
        self.echo = [getattr(result, "value", values[0])]

    def getValues(self, fc_as_hex, address, count=1):
        if fc_as_hex == WRITE_SINGLE:
            return self.echo
        return self.result.registers


def main():
    device, port = sys.argv[1], int(sys.argv[2])
    logging.disable(logging.CRITICAL)
    client = ModbusSerialClient(port=device, baudrate=9600, bytesize=8, parity="N", stopbits=1,
                                timeout=1, retries=0)
    # This pymodbus keeps only whole seconds of a timeout (0.3 would become 0: no wait at all);
    # the gateway waits 300 ms for the line, set before the port opens.
    client.params.timeout = 0.3
    client.connect()
    slaves = {unit: ForwardingContext(client, unit) for unit in range(1, 248)}
    context = ModbusServerContext(slaves=slaves, single=False)

    async def serve():
        server = StartAsyncTcpServer(context=context, address=("127.0.0.1", port))
        task = asyncio.ensure_future(server)
        await asyncio.sleep(0.3)
        print("serving", flush=True)
        await task

    asyncio.run(serve())


if __name__ == "__main__":
    main()
