/* A Windows host program of the gateway DLL, as a CAN tool would be: loads
 * "PYLONET_TCP.dll" by name, resolves the fourteen VCI_ functions by name,
 * connects as a client to the gateway on 127.0.0.1:<port>, sends two frames,
 * takes three frames that arrive split across deliveries, closes and unloads.
 * Prints one line per step; exit code 0 only when every step held. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#pragma pack(push, 1)
/* Packed to 1-byte alignment so the struct is 24 bytes with no padding and lines up field for
   field with the frames the DLL reads and writes through the pointers passed to it. */
typedef struct {
    uint32_t canId;
    uint32_t reservedA;
    uint8_t reservedB;
    uint8_t reservedC;
    uint8_t remote;
    uint8_t extended;
    uint8_t dataLen;
    uint8_t data[8];
    uint8_t reservedD[3];
} Frame;
#pragma pack(pop)

/* One pointer type per argument shape, all WINAPI; each resolved function is cast to the type
   matching how it is called below, not to a declared prototype. */
typedef uint32_t(WINAPI *Fn2)(uint32_t, uint32_t);
typedef uint32_t(WINAPI *Fn3)(uint32_t, uint32_t, uint32_t);
typedef uint32_t(WINAPI *FnPtr3)(uint32_t, uint32_t, void *);
typedef uint32_t(WINAPI *FnPtr4)(uint32_t, uint32_t, uint32_t, void *);
typedef uint32_t(WINAPI *FnRef)(uint32_t, uint32_t, uint32_t, uint32_t, void *);
typedef uint32_t(WINAPI *FnTransmit)(uint32_t, uint32_t, uint32_t, const Frame *, uint32_t);
typedef uint32_t(WINAPI *FnReceive)(uint32_t, uint32_t, uint32_t, Frame *, uint32_t, int32_t);

/* The order is load-bearing: CALL(type, n) picks fn[n] by position, so 5 is VCI_OpenDevice, 11
   VCI_SetReference, 12 VCI_StartCAN, 13 VCI_Transmit and so on; reordering the names silently
   calls the wrong function. */
static const char *const kNames[14] = {
    "VCI_ClearBuffer", "VCI_CloseDevice", "VCI_GetReceiveNum", "VCI_GetReference", "VCI_InitCAN",
    "VCI_OpenDevice", "VCI_ReadBoardInfo", "VCI_ReadCANStatus", "VCI_ReadErrInfo", "VCI_Receive",
    "VCI_ResetCAN", "VCI_SetReference", "VCI_StartCAN", "VCI_Transmit",
};

static int failures = 0;

static void expect(int ok, const char *what)
{
    printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    fflush(stdout);
    if (!ok)
        ++failures;
}

/* Besides the identifier, flags, length and all eight data bytes, the reserved fields must be
   zero, so a receive that leaves stale bytes in them fails. */
static int sameFrame(const Frame *got, uint32_t canId, uint8_t extended, uint8_t remote, uint8_t dataLen,
                     const uint8_t data[8])
{
    static const uint8_t zero[8] = {0};
    return got->canId == canId && got->extended == extended && got->remote == remote &&
           got->dataLen == dataLen && memcmp(got->data, data, 8) == 0 && got->reservedA == 0 &&
           got->reservedB == 0 && got->reservedC == 0 && memcmp(got->reservedD, zero, 3) == 0;
}

int main(int argc, char **argv)
{
    FARPROC fn[14];
    HMODULE lib;
    int i;
    int resolved = 0;
    const uint32_t dev = 4, idx = 0;
    uint16_t port;
    int32_t mode = 0;
    char ip[] = "127.0.0.1";
    uint32_t readBack = 0;
    Frame out[2];
    Frame in[10];
    uint32_t got = 0;
    DWORD start;

    if (argc < 2) {
        printf("usage: wine_client PORT\n");
        return 2;
    }
    port = (uint16_t)atoi(argv[1]);

    lib = LoadLibraryA("PYLONET_TCP.dll");
    expect(lib != NULL, "LoadLibrary PYLONET_TCP.dll");
    if (!lib)
        return 1;
    for (i = 0; i < 14; ++i) {
        fn[i] = GetProcAddress(lib, kNames[i]);
        if (fn[i])
            ++resolved;
        else
            printf("missing %s\n", kNames[i]);
    }
    expect(resolved == 14, "GetProcAddress of the fourteen names");
    if (resolved != 14)
        return 1;

#define CALL(type, n) ((type)(void *)fn[n])
    expect(CALL(Fn3, 5)(dev, idx, 0) == 1, "VCI_OpenDevice");
    /* References 4, 0 and 1 are work mode, destination address and destination port, the same
       numbers as kRefWorkMode, kRefDestIp and kRefDestPort in the race test. */
    expect(CALL(FnRef, 11)(dev, idx, 0, 4, &mode) == 1, "VCI_SetReference work mode 0");
    expect(CALL(FnRef, 11)(dev, idx, 0, 0, ip) == 1, "VCI_SetReference destination address");
    expect(CALL(FnRef, 11)(dev, idx, 0, 1, &port) == 1, "VCI_SetReference destination port");
    /* The port was set from a 16-bit value and is read back into a 32-bit one, which must equal it
       after widening. */
    expect(CALL(FnRef, 3)(dev, idx, 0, 1, &readBack) == 1 && readBack == port, "VCI_GetReference port read back");
    expect(CALL(FnPtr4, 4)(dev, idx, 0, NULL) == 1, "VCI_InitCAN");
    expect(CALL(Fn3, 12)(dev, idx, 0) == 1, "VCI_StartCAN connects");
    /* The board-info, CAN-status and error-info calls are expected to give 0 even with a NULL
       buffer. */
    expect(CALL(FnPtr3, 6)(dev, idx, NULL) == 0 && CALL(FnPtr4, 7)(dev, idx, 0, NULL) == 0 &&
               CALL(FnPtr4, 8)(dev, idx, 0, NULL) == 0,
           "the three read calls give 0");

    memset(out, 0, sizeof(out));
    out[0].canId = 0x123;
    out[0].dataLen = 2;
    out[0].data[0] = 0x11;
    out[0].data[1] = 0x22;
    /* An extended remote frame still carries eight data bytes here, so the gateway's side sees
       both flags and the data. */
    out[1].canId = 0x18FF50E5;
    out[1].extended = 1;
    out[1].remote = 1;
    out[1].dataLen = 8;
    for (i = 0; i < 8; ++i)
        out[1].data[i] = (uint8_t)(i + 1);
    expect(CALL(FnTransmit, 13)(dev, idx, 0, out, 2) == 2, "VCI_Transmit of two frames");

    /* The gateway answers with three frames in pieces that cut through them. */
    start = GetTickCount();
    /* Each receive waits up to 50 ms and writes after the frames already taken, into the room left
       in the ten-frame buffer. The loop ends at three frames or ten seconds; the unsigned DWORD
       subtraction stays correct across a tick-count wrap. */
    while (got < 3 && GetTickCount() - start < 10000)
        got += CALL(FnReceive, 9)(dev, idx, 0, in + got, 10 - got, 50);
    expect(got == 3, "VCI_Receive of three frames delivered in pieces");
    {
        static const uint8_t d0[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        static const uint8_t d1[8] = {0};
        static const uint8_t d2[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
        expect(got >= 1 && sameFrame(&in[0], 0x7FF, 0, 0, 8, d0), "frame 1: standard 0x7FF, 8 bytes");
        expect(got >= 2 && sameFrame(&in[1], 0x1ABCDEF0, 1, 1, 0, d1), "frame 2: extended remote 0x1ABCDEF0");
        /* A length of 12 is expected to come through as 12, not cut to 8, while the data still
           holds exactly eight bytes. */
        expect(got >= 3 && sameFrame(&in[2], 0x001, 0, 0, 12, d2), "frame 3: data length 12 passed on");
    }
    expect(CALL(Fn3, 2)(dev, idx, 0) == 0, "VCI_GetReceiveNum 0 after taking them");
    expect(CALL(Fn3, 0)(dev, idx, 0) == 1, "VCI_ClearBuffer");
    expect(CALL(Fn3, 10)(dev, idx, 0) == 1, "VCI_ResetCAN");
    expect(CALL(Fn2, 1)(dev, idx) == 1, "VCI_CloseDevice");
    /* The device is already closed, so a second close must report 0 rather than succeed again. */
    expect(CALL(Fn2, 1)(dev, idx) == 0, "VCI_CloseDevice again gives 0");
#undef CALL
    expect(FreeLibrary(lib) != 0, "FreeLibrary");
    printf("%s\n", failures ? "FAILED" : "PASSED");
    return failures ? 1 : 0;
}
