/* Shared part of the stand-in CAN adapter drivers used by the link tests. Each stand-in is a small shared
 * library exporting the same functions as a real driver, written from the interface description alone.
 *
 * Environment (read on every call, so a test can switch between cases inside one process):
 *   TARNWICK_STANDIN_LOG     file that gets one line per driver call
 *   TARNWICK_STANDIN_SCRIPT  file with the behaviour of the case; a new path starts a new case
 *   TARNWICK_STANDIN_ANSWER  when set, every call answers this value and does nothing else (an adapter pulled:
 *                            0x1400 or -1; bus-off: 0x10); unset, the case goes on where it was (a switch that
 *                            a test may flip while the program runs)
 *
 * Script lines:
 *   result NAME VALUE          function NAME returns VALUE instead of its normal result (every call)
 *   write-fail N               the next N frame writes fail
 *   receive-result N           (ControlCAN) the read fills every slot and claims N frames
 *   empty-status VALUE         (PCAN) the status of a read that finds nothing (default 0x20)
 *   frame ID HEX [ext] [remote] [type=N] [len=N]
 *                              one frame handed out by the next read, in script order
 *   bridge PATH                0x602 data bytes are written to this serial line (a pty whose other end a
 *                              Modbus server reads); bytes read from it come back as 0x6D2 frames of up
 *                              to 8 bytes
 */
#ifndef STANDIN_COMMON_H
#define STANDIN_COMMON_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define STANDIN_EXPORT __attribute__((visibility("default")))
#else
#define STANDIN_EXPORT
#endif

struct StandinFrame {
    uint32_t id;
    int ext;
    int remote;
    int type; /* PCAN message type; -1 = from ext/remote */
    int len;  /* may claim more than 8 */
    uint8_t data[8];
};

/* Loads the script when its path changed (a new case). */
void standin_refresh(void);
void standin_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* 1 and the value every call answers while TARNWICK_STANDIN_ANSWER is set. */
int standin_answer_all(long long *value);
/* 1 and the scripted value when the script overrides NAME's result. */
int standin_result(const char *name, long long *value);
/* 1 when this frame write is one of the scripted failures. */
int standin_write_fails(void);
int standin_receive_result(long long *value);
uint32_t standin_empty_status(void);
/* Takes the next frame to hand out: scripted ones first, then bytes from the bridge. 0 when none. */
int standin_next_frame(struct StandinFrame *frame);
/* Passes the data bytes of a 0x602 standard data frame on to the bridge. */
void standin_bridge_write(uint32_t id, int ext, int remote, const uint8_t *data, int len);
/* Text helper: "a0a1a2" for the first len bytes (len capped at 8). */
const char *standin_hex(const uint8_t *data, int len);

#endif
