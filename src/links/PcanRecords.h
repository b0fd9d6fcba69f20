/* The records of the PCAN-Basic driver interface as the PCAN link uses them. Plain C, so that the tests'
 * stand-in driver declares them from this same header. */
#ifndef TARNWICK_PCAN_RECORDS_H
#define TARNWICK_PCAN_RECORDS_H

#include <stdint.h>

/* One message record. */
struct PcanMsg {
    uint32_t id;
    uint8_t type;    /* 0 standard data frame, 1 remote, 2 extended data frame, anything else another kind */
    uint8_t length;  /* data bytes */
    uint8_t data[8];
};

/* The receive time the driver fills in on every read; passed through, never used. */
struct PcanTimestamp {
    uint32_t millis;
    uint16_t millisOverflow;
    uint16_t micros;
};

#endif
