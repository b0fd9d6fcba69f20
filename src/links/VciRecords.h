/* The records of the ControlCAN VCI_ driver interface that cross the driver boundary: arrays of VciFrame go
 * through VCI_Transmit and VCI_Receive and belong to the caller; VciInitSettings goes to VCI_InitCAN. Plain C,
 * so that the tests' stand-in driver declares them from this same header. */
#ifndef TARNWICK_VCI_RECORDS_H
#define TARNWICK_VCI_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)
/* 24 bytes. */
struct VciFrame {
    uint32_t canId;     /* 11- or 29-bit identifier, host order */
    uint32_t reservedA;
    uint8_t reservedB;
    uint8_t reservedC;
    uint8_t remote;     /* 1 = remote frame */
    uint8_t extended;   /* 1 = 29-bit identifier */
    uint8_t dataLen;    /* 0 to 8 */
    uint8_t data[8];
    uint8_t reservedD[3];
};

/* 16 bytes. */
struct VciInitSettings {
    uint32_t acceptanceCode;
    uint32_t acceptanceMask;
    uint32_t reserved;
    uint8_t option0;
    uint8_t busTiming0;
    uint8_t busTiming1;
    uint8_t option1;
};
#pragma pack(pop)

#ifdef __cplusplus
#define TARNWICK_RECORD_ASSERT static_assert
#else
#define TARNWICK_RECORD_ASSERT _Static_assert
#endif
TARNWICK_RECORD_ASSERT(sizeof(struct VciFrame) == 24 && offsetof(struct VciFrame, dataLen) == 12
                           && offsetof(struct VciFrame, data) == 13,
                       "VciFrame is the 24-byte record of the driver interface");
TARNWICK_RECORD_ASSERT(sizeof(struct VciInitSettings) == 16 && offsetof(struct VciInitSettings, busTiming0) == 13,
                       "VciInitSettings is the 16-byte record of the driver interface");
#undef TARNWICK_RECORD_ASSERT

#endif
