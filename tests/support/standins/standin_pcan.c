/* Stand-in for a PCAN-Basic driver: the seven functions the PCAN link uses, recording every call. */
#include "standin_common.h"
#include "PcanRecords.h"

#include <string.h>

/* Every entry point returns kOk unless told otherwise; kXmtFull is the status CAN_Write gives when
   standin_write_fails() reports a failing write. */
enum { kOk = 0, kXmtFull = 0x1 };

/* The scripted result of NAME, else the normal one; the one answer of every call while one is set. */
static uint32_t result_or(const char *name, uint32_t normal)
{
    long long value;
    if (standin_answer_all(&value))
        return (uint32_t)value;
    /* With no answer for all calls set, a result scripted for this function name wins over the
       normal one. */
    return standin_result(name, &value) ? (uint32_t)value : normal;
}

/* Only CAN_Write and CAN_Read use this: when the one answer for all calls is set, it stores it in
   status and returns 1, and the caller skips its usual path. Otherwise it returns 0 and leaves
   status untouched. */
static int every_call_answer(uint32_t *status)
{
    long long value;
    if (!standin_answer_all(&value))
        return 0;
    *status = (uint32_t)value;
    return 1;
}

STANDIN_EXPORT uint32_t CAN_Initialize(uint16_t channel, uint16_t btr0btr1, uint8_t hwType, uint32_t ioPort,
                                       uint16_t interrupt)
{
    standin_refresh();
    uint32_t status = result_or("CAN_Initialize", kOk);
    standin_log("CAN_Initialize 0x%02X 0x%04X %u %u %u -> 0x%X", channel, btr0btr1, hwType, ioPort, interrupt,
                status);
    return status;
}

STANDIN_EXPORT uint32_t CAN_Uninitialize(uint16_t channel)
{
    standin_refresh();
    uint32_t status = result_or("CAN_Uninitialize", kOk);
    standin_log("CAN_Uninitialize 0x%02X -> 0x%X", channel, status);
    return status;
}

#ifndef STANDIN_OMIT_CAN_RESET
STANDIN_EXPORT uint32_t CAN_Reset(uint16_t channel)
{
    standin_refresh();
    uint32_t status = result_or("CAN_Reset", kOk);
    standin_log("CAN_Reset 0x%02X -> 0x%X", channel, status);
    return status;
}
#endif

STANDIN_EXPORT uint32_t CAN_GetStatus(uint16_t channel)
{
    standin_refresh();
    uint32_t status = result_or("CAN_GetStatus", kOk);
    standin_log("CAN_GetStatus 0x%02X -> 0x%X", channel, status);
    return status;
}

STANDIN_EXPORT uint32_t CAN_SetValue(uint16_t channel, uint8_t parameter, void *buffer, uint32_t length)
{
    standin_refresh();
    /* Only the first four bytes of the buffer are logged. A null buffer, or a length below four
       such as 1, logs 0. */
    uint32_t value = 0;
    if (buffer && length >= sizeof value)
        memcpy(&value, buffer, sizeof value);
    uint32_t status = result_or("CAN_SetValue", kOk);
    standin_log("CAN_SetValue 0x%02X %u %u %u -> 0x%X", channel, parameter, value, length, status);
    return status;
}

STANDIN_EXPORT uint32_t CAN_Write(uint16_t channel, struct PcanMsg *msg)
{
    standin_refresh();
    uint32_t fixed;
    /* With the answer for all calls set, the frame is logged but never reaches the bridge, and the
       write-failure check is skipped. */
    if (every_call_answer(&fixed)) {
        standin_log("CAN_Write 0x%02X 0x%X %u %u %s -> 0x%X", channel, msg->id, msg->type, msg->length,
                    standin_hex(msg->data, msg->length), fixed);
        return fixed;
    }
    /* A failing write is logged and returned as kXmtFull, and it also never reaches the bridge. */
    if (standin_write_fails()) {
        standin_log("CAN_Write 0x%02X 0x%X %u %u %s -> 0x%X", channel, msg->id, msg->type, msg->length,
                    standin_hex(msg->data, msg->length), kXmtFull);
        return kXmtFull;
    }
    standin_log("CAN_Write 0x%02X 0x%X %u %u %s -> 0x0", channel, msg->id, msg->type, msg->length,
                standin_hex(msg->data, msg->length));
    /* Type 2 goes to the bridge as extended and type 1 as remote. Any other type, 0 or 3 for
       example, goes as a standard data frame. */
    standin_bridge_write(msg->id, msg->type == 2, msg->type == 1, msg->data, msg->length);
    return kOk;
}

STANDIN_EXPORT uint32_t CAN_Read(uint16_t channel, struct PcanMsg *msg, struct PcanTimestamp *timestamp)
{
    standin_refresh();
    uint32_t fixed;
    if (every_call_answer(&fixed)) {
        standin_log("CAN_Read 0x%02X -> 0x%X", channel, fixed);
        return fixed;
    }
    struct StandinFrame frame;
    /* When no frame is queued, msg and timestamp are left as the caller passed them. */
    if (!standin_next_frame(&frame)) {
        uint32_t status = standin_empty_status();
        standin_log("CAN_Read 0x%02X -> 0x%X", channel, status);
        return status;
    }
    memset(msg, 0, sizeof *msg);
    /* Zeroing first leaves any field not set below at 0. A scripted type of 0 or more is copied as
       is; a negative one is built from the flags, so an extended remote frame gives 2|1 = 3. */
    msg->id = frame.id;
    /* PCAN types: 0 standard, 1 remote, 2 extended; a script may name any other. */
    msg->type = (uint8_t)(frame.type >= 0 ? frame.type : (frame.ext ? 2 : 0) | (frame.remote ? 1 : 0));
    msg->length = (uint8_t)frame.len;
    /* All of msg->data is copied, not just len bytes, so bytes past the length are the frame's
       own. */
    memcpy(msg->data, frame.data, sizeof msg->data);
    /* A null timestamp is accepted; otherwise it reads as all zero. */
    if (timestamp)
        memset(timestamp, 0, sizeof *timestamp);
    standin_log("CAN_Read 0x%02X 0x%X %u %u %s -> 0x0", channel, msg->id, msg->type, msg->length,
                standin_hex(msg->data, msg->length));
    return kOk;
}
