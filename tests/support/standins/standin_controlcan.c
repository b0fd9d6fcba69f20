/* Stand-in for a ControlCAN-interface driver: the ten VCI_ functions the ControlCAN link uses, recording
 * every call. */
#include "standin_common.h"
#include "VciRecords.h"

#include <stdio.h>
#include <string.h>

/* The scripted result of NAME, else the normal one; the one answer of every call while one is set. */
static uint32_t result_or(const char *name, uint32_t normal)
{
    /* Answer-all is checked before the script, so TARNWICK_STANDIN_ANSWER=0x10 makes every
       function return 16 even where a result line says otherwise. */
    long long value;
    if (standin_answer_all(&value))
        return (uint32_t)value;
    return standin_result(name, &value) ? (uint32_t)value : normal;
}

STANDIN_EXPORT uint32_t VCI_OpenDevice(uint32_t type, uint32_t index, uint32_t reserved)
{
    /* Refreshing first lets a changed script path start the new case on this very call. */
    standin_refresh();
    uint32_t r = result_or("VCI_OpenDevice", 1);
    standin_log("VCI_OpenDevice %u %u %u -> %u", type, index, reserved, r);
    return r;
}

STANDIN_EXPORT uint32_t VCI_CloseDevice(uint32_t type, uint32_t index)
{
    standin_refresh();
    uint32_t r = result_or("VCI_CloseDevice", 1);
    standin_log("VCI_CloseDevice %u %u -> %u", type, index, r);
    return r;
}

STANDIN_EXPORT uint32_t VCI_InitCAN(uint32_t type, uint32_t index, uint32_t can, struct VciInitSettings *init)
{
    standin_refresh();
    uint32_t r = result_or("VCI_InitCAN", 1);
    standin_log("VCI_InitCAN %u %u %u code=0x%08X mask=0x%08X option0=%u timing0=0x%02X timing1=0x%02X "
                "option1=%u -> %u",
                type, index, can, init->acceptanceCode, init->acceptanceMask, init->option0, init->busTiming0,
                init->busTiming1, init->option1, r);
    return r;
}

STANDIN_EXPORT uint32_t VCI_StartCAN(uint32_t type, uint32_t index, uint32_t can)
{
    standin_refresh();
    uint32_t r = result_or("VCI_StartCAN", 1);
    standin_log("VCI_StartCAN %u %u %u -> %u", type, index, can, r);
    return r;
}

STANDIN_EXPORT uint32_t VCI_ResetCAN(uint32_t type, uint32_t index, uint32_t can)
{
    standin_refresh();
    uint32_t r = result_or("VCI_ResetCAN", 1);
    standin_log("VCI_ResetCAN %u %u %u -> %u", type, index, can, r);
    return r;
}

STANDIN_EXPORT uint32_t VCI_GetReceiveNum(uint32_t type, uint32_t index, uint32_t can)
{
    standin_refresh();
    /* Normally reports 0 pending frames; scripted frames and bridge bytes are not counted here,
       only handed out by VCI_Receive. */
    uint32_t r = result_or("VCI_GetReceiveNum", 0);
    standin_log("VCI_GetReceiveNum %u %u %u -> %u", type, index, can, r);
    return r;
}

#ifndef STANDIN_OMIT_CLEAR_BUFFER
/* Left out when STANDIN_OMIT_CLEAR_BUFFER is defined, which builds a variant of the library
   without this export. */
STANDIN_EXPORT uint32_t VCI_ClearBuffer(uint32_t type, uint32_t index, uint32_t can)
{
    standin_refresh();
    uint32_t r = result_or("VCI_ClearBuffer", 1);
    standin_log("VCI_ClearBuffer %u %u %u -> %u", type, index, can, r);
    return r;
}
#endif

STANDIN_EXPORT uint32_t VCI_SetReference(uint32_t type, uint32_t index, uint32_t can, uint32_t refType, void *data)
{
    standin_refresh();
    uint32_t r = result_or("VCI_SetReference", 1);
    if (data) {
        uint32_t word;
        /* memcpy reads the first four bytes as a word without assuming the pointer is aligned. */
        memcpy(&word, data, sizeof word);
        standin_log("VCI_SetReference %u %u %u %u 0x%08X -> %u", type, index, can, refType, word, r);
    } else {
        standin_log("VCI_SetReference %u %u %u %u null -> %u", type, index, can, refType, r);
    }
    return r;
}

STANDIN_EXPORT uint32_t VCI_Transmit(uint32_t type, uint32_t index, uint32_t can, struct VciFrame *frames,
                                     uint32_t count)
{
    standin_refresh();
    long long fixed;
    const int answered = standin_answer_all(&fixed);
    /* The order is answer-all, then a scripted write failure (returns 0 and uses one up), then a
       result line, else count. With "write-fail 1", the first call returns 0 and the second
       returns count. */
    uint32_t r = answered ? (uint32_t)fixed : standin_write_fails() ? 0 : result_or("VCI_Transmit", count);
    char text[8192];
    size_t used = 0;
    text[0] = 0;
    /* The loop stops once fewer than 64 bytes are left, so a long batch is logged cut short rather
       than past the buffer. */
    for (uint32_t i = 0; i < count && used + 64 < sizeof text; ++i) {
        const struct VciFrame *f = &frames[i];
        used += (size_t)snprintf(text + used, sizeof text - used, " 0x%X/%u/%u/%u/%u/%s", f->canId,
                                 f->reservedC, f->remote, f->extended, f->dataLen, standin_hex(f->data, f->dataLen));
    }
    standin_log("VCI_Transmit %u %u %u %u ->%u%s", type, index, can, count, r, text);
    /* Frames go to the bridge only on a nonzero result that did not come from answer-all;
       standin_bridge_write then keeps only 0x602 standard data frames. */
    if (r != 0 && !answered)
        for (uint32_t i = 0; i < count; ++i)
            standin_bridge_write(frames[i].canId, frames[i].extended, frames[i].remote, frames[i].data,
                                 frames[i].dataLen);
    return r;
}

STANDIN_EXPORT uint32_t VCI_Receive(uint32_t type, uint32_t index, uint32_t can, struct VciFrame *frames,
                                    uint32_t length, int32_t waitMs)
{
    standin_refresh();
    long long claimed;
    if (standin_answer_all(&claimed)) {
        standin_log("VCI_Receive %u %u %u %u %d -> %lld", type, index, can, length, waitMs, claimed);
        return (uint32_t)claimed;
    }
    /* Every one of the length slots is filled, whatever count is claimed; ids run from 0x700
       upward with one data byte equal to the slot index. */
    if (standin_receive_result(&claimed)) {
        /* A driver that claims more (or less) than it may: every slot is filled with a distinct frame. */
        for (uint32_t i = 0; i < length; ++i) {
            memset(&frames[i], 0, sizeof frames[i]);
            frames[i].canId = 0x700 + i;
            frames[i].dataLen = 1;
            frames[i].data[0] = (uint8_t)i;
        }
        standin_log("VCI_Receive %u %u %u %u %d -> %lld", type, index, can, length, waitMs, claimed);
        return (uint32_t)claimed;
    }
    uint32_t n = 0;
    struct StandinFrame frame;
    /* Frames come from the script queue first, then from the bridge; the length is copied as
       given, and all 8 data bytes are copied. */
    while (n < length && standin_next_frame(&frame)) {
        struct VciFrame *f = &frames[n++];
        memset(f, 0, sizeof *f);
        f->canId = frame.id;
        f->extended = (uint8_t)frame.ext;
        f->remote = (uint8_t)frame.remote;
        f->dataLen = (uint8_t)frame.len;
        memcpy(f->data, frame.data, sizeof f->data);
    }
    standin_log("VCI_Receive %u %u %u %u %d -> %u", type, index, can, length, waitMs, n);
    /* The number of slots actually filled. */
    return n;
}
