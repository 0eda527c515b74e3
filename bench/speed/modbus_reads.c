/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The same reads as a vt36ctl command, made by a plain libmodbus client: the yardstick of the speed
 * benchmark (bench_speed). One process, one connection, the blocks read one after another.
 *
 *   bench_modbus_reads DEVICE BAUD ADDRESS START:COUNT...     (START and COUNT in decimal or 0x hex)
 *
 * Prints the number of registers read; exit 1 when a read failed. */
#include <modbus.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: bench_modbus_reads DEVICE BAUD ADDRESS START:COUNT...\n");
        return 2;
    }
    modbus_t *ctx = modbus_new_rtu(argv[1], atoi(argv[2]), 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, atoi(argv[3])) != 0 || modbus_connect(ctx) != 0) {
        fprintf(stderr, "bench_modbus_reads: %s: %s\n", argv[1], modbus_strerror(errno));
        return 1;
    }
    /* The same wait for an answer as vt36ctl's default is no concern here: the module answers. */
    modbus_set_response_timeout(ctx, 1, 0);
    uint16_t regs[125];
    int total = 0, status = 0;
    for (int i = 4; i < argc; ++i) {
        char *colon = strchr(argv[i], ':');
        if (!colon) {
            fprintf(stderr, "bench_modbus_reads: %s is no START:COUNT\n", argv[i]);
            status = 2;
            break;
        }
        const int start = (int)strtol(argv[i], NULL, 0);
        const int count = (int)strtol(colon + 1, NULL, 0);
        if (count < 1 || count > 125 || modbus_read_registers(ctx, start, count, regs) != count) {
            fprintf(stderr, "bench_modbus_reads: read %d:%d: %s\n", start, count, modbus_strerror(errno));
            status = 1;
            break;
        }
        total += count;
    }
    modbus_close(ctx);
    modbus_free(ctx);
    printf("%d\n", total);
    return status;
}
