/* A C host of the gateway library, compiled as C11: it includes VciApi.h (and
 * through it VciTypes.h) as a C program would, checks the records' layout the
 * callers rely on, and runs the usual client session against a gateway played
 * on 127.0.0.1 in this process: references, start, one frame each way, reset,
 * close. Prints one line per check; exit code 0 only when every check held. */
#define _POSIX_C_SOURCE 200809L

#include "VciApi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* Every VCI call in this program uses this one device type and index, so an open in one check and
   a close in the next act on the same device. */
enum { kDevType = 4, kDevIndex = 0 };

/* Incremented by expect on each failed check; main turns a nonzero count into exit code 1. */
static int failures = 0;

/* A failed check is printed and counted but never stops the run, so the checks after it still run
   and print. */
static void expect(int ok, const char *what)
{
    printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok)
        ++failures;
}

/* A listening socket on 127.0.0.1 and a free port. */
static int listenLoopback(uint16_t *port)
{
    /* The address is zeroed, so sin_port is 0 and bind lets the system pick a free port;
       getsockname then reads the chosen port back. */
    struct sockaddr_in addr;
    socklen_t len = sizeof(addr);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, (struct sockaddr *)&addr, sizeof(addr)) != 0 || listen(fd, 4) != 0)
        return -1;
    getsockname(fd, (struct sockaddr *)&addr, &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

/* Reads exactly n bytes, waiting at most about 10 s in all. */
static int readExact(int fd, unsigned char *out, size_t n)
{
    /* Each round waits at most 100 ms, and there are at most 100 rounds, which gives the 10 s
       bound. A poll time-out only uses up a round, but a closed peer or a recv error (r <= 0)
       fails at once. */
    size_t got = 0;
    int rounds = 0;
    while (got < n && rounds++ < 100) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t r = recv(fd, out + got, n - got, 0);
        if (r <= 0)
            return 0;
        got += (size_t)r;
    }
    return got == n;
}

static void recordLayout(void)
{
    /* Restated, not taken from the header: the offsets existing callers use. */
    expect(sizeof(VciFrame) == 24, "VciFrame is 24 bytes");
    /* These checks match the 13-byte wire record below: one info byte, a 4-byte id and 8 data
       bytes. */
    expect(offsetof(VciFrame, remote) == 10 && offsetof(VciFrame, extended) == 11 &&
               offsetof(VciFrame, dataLen) == 12 && offsetof(VciFrame, data) == 13 &&
               offsetof(VciFrame, reservedD) == 21,
           "VciFrame fields at 10, 11, 12, 13, 21");
    expect(sizeof(VciInitSettings) == 16, "VciInitSettings is 16 bytes");
    expect(sizeof(VciClientInfo) == 28 && offsetof(VciClientInfo, ip) == 12, "VciClientInfo is 28 bytes, ip at 12");
    expect(DestIp == 0 && DestPort == 1 && LocalPort == 2 && WorkMode == 4 && ClientCount == 5 &&
               ClientInfo == 6 && RemoveClient == 7,
           "RefType numbers");
}

static void referenceValueTypes(void)
{
    char host[] = "localhost";
    char dotted[] = "127.0.0.1";
    char text[32];
    uint32_t wide = 0x0001F00Du; /* only the first 16 bits are a port */
    uint32_t port = 0;
    int32_t mode = 0;
    expect(VCI_OpenDevice(kDevType, kDevIndex, 0) == 1, "open");
    expect(VCI_SetReference(kDevType, kDevIndex, 0, DestIp, host) == 0, "a host name is refused as DestIp");
    expect(VCI_SetReference(kDevType, kDevIndex, 0, DestIp, dotted) == 1, "dotted IPv4 text is taken as DestIp");
    /* Filling with 0x55 means strcmp can only succeed if GetReference itself wrote the terminating
       NUL. */
    memset(text, 0x55, sizeof(text));
    expect(VCI_GetReference(kDevType, kDevIndex, 0, DestIp, text) == 1 && strcmp(text, dotted) == 0,
           "DestIp comes back with its NUL");
    expect(VCI_SetReference(kDevType, kDevIndex, 0, DestPort, &wide) == 1, "DestPort set");
    expect(VCI_GetReference(kDevType, kDevIndex, 0, DestPort, &port) == 1 && port == 0xF00Du,
           "DestPort reads 16 bits and comes back as 32");
    expect(VCI_SetReference(kDevType, kDevIndex, 0, WorkMode, &mode) == 1, "WorkMode 0 (client)");
    expect(VCI_CloseDevice(kDevType, kDevIndex) == 1, "close");
}

static void clientSession(void)
{
    char ip[] = "127.0.0.1";
    uint16_t gatewayPort = 0;
    uint32_t port;
    int32_t mode = 0;
    int listener = listenLoopback(&gatewayPort);
    int gateway = -1;
    VciInitSettings settings;
    VciFrame out;
    VciFrame in[2];
    unsigned char wire[13];
    /* Standard data frame 0x123 of 2 bytes; back comes an extended remote frame of 3 (info 0xC3). */
    static const unsigned char expectedOut[13] = {0x02, 0x00, 0x00, 0x01, 0x23, 0x11, 0x22, 0, 0, 0, 0, 0, 0};
    /* In 0xC3 the low bits give the length 3 and the top two bits mark the frame extended and
       remote. The id bytes 18 FF 50 E5 give 0x18FF50E5, and all eight data bytes are sent even
       though only three count. */
    static const unsigned char reply[13] = {0xC3, 0x18, 0xFF, 0x50, 0xE5, 1, 2, 3, 4, 5, 6, 7, 8};

    expect(listener >= 0, "gateway listens on 127.0.0.1");
    /* DestPort is passed as a 32-bit value, so the 16-bit port is widened first. */
    port = gatewayPort;
    memset(&settings, 0, sizeof(settings));
    expect(VCI_OpenDevice(kDevType, kDevIndex, 0) == 1, "open");
    expect(VCI_SetReference(kDevType, kDevIndex, 0, WorkMode, &mode) == 1 &&
               VCI_SetReference(kDevType, kDevIndex, 0, DestIp, ip) == 1 &&
               VCI_SetReference(kDevType, kDevIndex, 0, DestPort, &port) == 1,
           "client mode, gateway address and port");
    expect(VCI_InitCAN(kDevType, kDevIndex, 0, &settings) == 1, "init");
    expect(VCI_StartCAN(kDevType, kDevIndex, 0) == 1, "start connects");
    /* StartCAN has already connected, so the connection is waiting in the listen backlog and
       accept returns without waiting for the client. */
    gateway = accept(listener, NULL, NULL);
    expect(gateway >= 0, "the gateway took the connection");

    memset(&out, 0, sizeof(out));
    out.canId = 0x123;
    out.dataLen = 2;
    out.data[0] = 0x11;
    out.data[1] = 0x22;
    expect(VCI_Transmit(kDevType, kDevIndex, 0, &out, 1) == 1, "transmit one frame");
    expect(readExact(gateway, wire, sizeof(wire)) && memcmp(wire, expectedOut, sizeof(wire)) == 0,
           "the gateway reads it as 13 bytes, info 0x02");

    expect(send(gateway, reply, sizeof(reply), 0) == (ssize_t)sizeof(reply), "the gateway sends a frame");
    /* Waits up to 1000 × 10 ms for the library to queue the frame; poll with no descriptors only
       sleeps. */
    for (int waited = 0; waited < 1000 && VCI_GetReceiveNum(kDevType, kDevIndex, 0) == 0; ++waited)
        poll(NULL, 0, 10);
    /* Filling with 0xAA shows that the zeros checked in reservedA and in the second slot were
       written by Receive itself. */
    memset(in, 0xAA, sizeof(in));
    expect(VCI_Receive(kDevType, kDevIndex, 0, in, 2, 0) == 1, "receive gives one frame");
    expect(in[0].canId == 0x18FF50E5u && in[0].extended == 1 && in[0].remote == 1 && in[0].dataLen == 3 &&
               in[0].data[0] == 1 && in[0].data[7] == 8 && in[0].reservedA == 0,
           "info 0xC3: extended, remote, 3 bytes; all eight data bytes carried");
    expect(in[1].canId == 0 && in[1].dataLen == 0, "the slot after it is zeroed");

    expect(VCI_ResetCAN(kDevType, kDevIndex, 0) == 1, "reset");
    /* After a reset the channel refuses to transmit, so the call returns 0 frames sent. */
    expect(VCI_Transmit(kDevType, kDevIndex, 0, &out, 1) == 0, "no transmit after reset");
    expect(VCI_CloseDevice(kDevType, kDevIndex) == 1, "close");
    expect(VCI_CloseDevice(kDevType, kDevIndex) == 0, "a second close finds no device");
    if (gateway >= 0)
        close(gateway);
    if (listener >= 0)
        close(listener);
}

int main(void)
{
    recordLayout();
    referenceValueTypes();
    clientSession();
    /* Each session opens and closes the device itself, so the three runs do not depend on one
       another's device state. */
    printf("%s\n", failures ? "FAILED" : "PASSED");
    return failures ? 1 : 0;
}
