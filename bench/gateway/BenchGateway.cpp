// Loopback figures for the gateway library, through its exported calls:
// receive rate into a caller draining VCI_Receive, transmit rate to one
// gateway and to ten server peers, and the memory of a full receive queue.
// Every loop is bounded in count and in time.

#include "BenchStatus.h"
#include "VciApi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Passed as the first argument of every VCI call; each bench uses its own second argument (1 to
// 4), so no two benches share a device.
constexpr uint32_t kDev = 4;
constexpr auto kTimeLimit = std::chrono::seconds(60);

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A port of 0 lets the kernel choose, and getsockname writes the chosen port back through the
// reference. A bind or listen failure ends the process.
int listenLoopback(uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 16) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// Retries up to 500 times, 10 ms apart (about 5 s), to give the library's server time to start
// listening, then ends the process.
int connectLoopback(uint16_t port)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
            return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "cannot connect to port %u\n", port);
    std::exit(1);
}

// Takes a kernel-chosen port by listening and closing at once, so the library's server can be told
// to listen there.
uint16_t freePort()
{
    uint16_t port = 0;
    const int fd = listenLoopback(port);
    ::close(fd);
    return port;
}

// Each record is 13 bytes, with the index in host byte order at offsets 5 to 8; for a count of 3
// the stream is 39 bytes and record 2 starts at 26. benchReceive reads the first four data bytes
// of each received frame and expects them to count up from 0.
std::vector<uint8_t> wireStream(uint32_t count)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 13);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* w = &bytes[static_cast<size_t>(i) * 13];
        w[0] = 8;
        w[1] = 0;
        w[2] = 0;
        w[3] = 0x01;
        w[4] = 0x23;
        std::memcpy(w + 5, &i, 4);
        std::memset(w + 9, 0, 4);
    }
    return bytes;
}

// At most 64 KiB per call. It stops at the first error or closed peer, or after 60 s, and
// MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
void sendAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t off = 0;
    const auto t0 = Clock::now();
    while (off < bytes.size() && Clock::now() - t0 < kTimeLimit) {
        const size_t fragment = std::min<size_t>(65536, bytes.size() - off);
        const ssize_t n = ::send(fd, bytes.data() + off, fragment, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        off += static_cast<size_t>(n);
    }
}

// pauseUs > 0: the peer reads in large fragments with a pause between reads,
// as a gateway that forwards at bus speed would, instead of being woken for
// every segment.
size_t readCount(int fd, size_t want, int pauseUs)
{

    std::vector<uint8_t> buf(1 << 20);
    size_t got = 0;
    const auto t0 = Clock::now();
    // A one-second receive timeout makes recv return -1 when nothing arrives, so the loop can
    // re-check the 60 s limit instead of blocking for good.
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    while (got < want && Clock::now() - t0 < kTimeLimit) {
        if (pauseUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n == 0)
            break;
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    return got;
}

void startClient(uint32_t dev, uint16_t port)
{
    VCI_OpenDevice(kDev, dev, 0);
    int32_t mode = 0;
    VCI_SetReference(kDev, dev, 0, WorkMode, &mode);
    char ip[] = "127.0.0.1";
    VCI_SetReference(kDev, dev, 0, DestIp, ip);
    VCI_SetReference(kDev, dev, 0, DestPort, &port);
    if (VCI_StartCAN(kDev, dev, 0) != 1) {
        std::fprintf(stderr, "client start failed\n");
        std::exit(1);
    }
}

void benchReceive(uint32_t frames)
{
    uint16_t port = 0;
    const int listener = listenLoopback(port);
    const std::vector<uint8_t> stream = wireStream(frames);
    startClient(1, port);
    // accept comes after startClient because the client connects while it starts; the listen
    // backlog holds the connection until then.
    const int gw = ::accept(listener, nullptr, nullptr);

    const auto t0 = Clock::now();
    // Sending runs on its own thread so the stream keeps flowing while this thread drains
    // VCI_Receive.
    std::thread sender([&] { sendAll(gw, stream); });
    std::vector<VciFrame> out(1000);
    uint64_t received = 0;
    uint32_t outOfOrder = 0;
    uint32_t next = 0;
    while (received < frames && Clock::now() - t0 < kTimeLimit) {
        const uint32_t n = VCI_Receive(kDev, 1, 0, out.data(), 1000, 10);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t seq;
            std::memcpy(&seq, out[i].data, 4);
            // Only a break in sequence counts, since `next` follows the last value seen: 0, 1, 3,
            // 4 gives one.
            outOfOrder += seq != next;
            next = seq + 1;
        }
        received += n;
    }
    const double secs = secondsSince(t0);
    sender.join();
    std::printf("receive  gateway -> VCI_Receive(1000): %u frames in %.3f s = %.0f frames/s; "
                "lost %llu, out of order %u\n",
                frames, secs, received / secs, static_cast<unsigned long long>(frames - received), outOfOrder);
    VCI_CloseDevice(kDev, 1);
    ::close(gw);
    ::close(listener);
}

// Sends a million frames without draining them, waits until the library reports them all queued or
// 60 s pass, then compares resident set sizes.
void benchQueueMemory()
{
    constexpr uint32_t kFrames = 1000000;
    uint16_t port = 0;
    const int listener = listenLoopback(port);
    const std::vector<uint8_t> stream = wireStream(kFrames);
    startClient(2, port);
    const int gw = ::accept(listener, nullptr, nullptr);
    const long before = statusKb("VmRSS:");
    sendAll(gw, stream);
    const auto t0 = Clock::now();
    while (VCI_GetReceiveNum(kDev, 2, 0) < kFrames && Clock::now() - t0 < kTimeLimit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const long after = statusKb("VmRSS:");
    // Growth in kB times 1024 over the frame count gives bytes per frame: 48,828 kB of growth
    // gives about 50 bytes a frame.
    std::printf("memory   %u frames queued: resident set grew by %.1f MB (%.1f bytes a frame); peak RSS %.1f MB\n",
                VCI_GetReceiveNum(kDev, 2, 0), (after - before) / 1024.0,
                (after - before) * 1024.0 / kFrames, statusKb("VmHWM:") / 1024.0);
    VCI_CloseDevice(kDev, 2);
    ::close(gw);
    ::close(listener);
}

// One hundred zeroed frames with IDs 0x100 to 0x163 and eight data bytes each.
std::vector<VciFrame> transmitFrames()
{
    std::vector<VciFrame> frames(100);
    for (uint32_t i = 0; i < frames.size(); ++i) {
        std::memset(&frames[i], 0, sizeof(VciFrame));
        frames[i].canId = 0x100 + i;
        frames[i].dataLen = 8;
    }
    return frames;
}

void benchTransmitOne(uint32_t total, int pauseUs)
{
    uint16_t port = 0;
    const int listener = listenLoopback(port);
    startClient(3, port);
    const int gw = ::accept(listener, nullptr, nullptr);
    const std::vector<VciFrame> frames = transmitFrames();
    size_t got = 0;
    // The reader starts before transmitting so the socket is drained throughout; it expects 13
    // bytes on the wire for each frame.
    std::thread reader([&] { got = readCount(gw, static_cast<size_t>(total) * 13, pauseUs); });
    const auto t0 = Clock::now();
    uint64_t sent = 0;
    while (sent < total && Clock::now() - t0 < kTimeLimit)
        sent += VCI_Transmit(kDev, 3, 0, frames.data(), 100);
    reader.join();
    const double secs = secondsSince(t0);
    std::printf("transmit VCI_Transmit(100) -> 1 gateway, peer pauses %d us between reads: %llu frames in %.3f s = "
                "%.0f frames/s (%zu frames arrived)\n",
                pauseUs, static_cast<unsigned long long>(sent), secs, sent / secs, got / 13);
    VCI_CloseDevice(kDev, 3);
    ::close(gw);
    ::close(listener);
}

void benchTransmitPeers(uint32_t total, int peerCount, int pauseUs)
{
    const uint16_t port = freePort();
    VCI_OpenDevice(kDev, 4, 0);
    // WorkMode 1 makes the device a server listening on LocalPort; the const_cast is there only
    // because the setter takes a non-const pointer.
    int32_t mode = 1;
    VCI_SetReference(kDev, 4, 0, WorkMode, &mode);
    VCI_SetReference(kDev, 4, 0, LocalPort, const_cast<uint16_t*>(&port));
    if (VCI_StartCAN(kDev, 4, 0) != 1) {
        std::fprintf(stderr, "server start failed\n");
        std::exit(1);
    }
    std::vector<int> peers;
    for (int i = 0; i < peerCount; ++i)
        peers.push_back(connectLoopback(port));
    int32_t clients = 0;
    // Polls ClientCount up to 500 times, 2 ms apart (about 1 s), so that every peer is connected
    // before frames are sent.
    for (int i = 0; i < 500 && clients < peerCount; ++i) {
        VCI_GetReference(kDev, 4, 0, ClientCount, &clients);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::vector<VciFrame> frames = transmitFrames();
    std::vector<size_t> got(peers.size());
    std::vector<std::thread> readers;
    for (size_t i = 0; i < peers.size(); ++i)
        readers.emplace_back([&, i] { got[i] = readCount(peers[i], static_cast<size_t>(total) * 13, pauseUs); });
    const auto t0 = Clock::now();
    uint64_t sent = 0;
    while (sent < total && Clock::now() - t0 < kTimeLimit)
        sent += VCI_Transmit(kDev, 4, 0, frames.data(), 100);
    for (auto& r : readers)
        r.join();
    const double secs = secondsSince(t0);
    // The slowest peer bounds what was delivered to all of them.
    size_t least = got[0];
    for (size_t g : got)
        least = std::min(least, g);
    std::printf("transmit VCI_Transmit(100) -> %d server peer(s), peers pause %d us between reads: %llu frames in %.3f s = "
                "%.0f frames/s to each (fewest arrived at one peer: %zu)\n",
                peerCount, pauseUs, static_cast<unsigned long long>(sent), secs, sent / secs, least / 13);
    VCI_CloseDevice(kDev, 4);
    for (int p : peers)
        ::close(p);
}

} // namespace

int main(int argc, char** argv)
{
    // 3,000,000 frames unless given; each transmit bench below gets a third of that.
    const uint32_t frames = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 3000000;
    char dir[] = "/tmp/bench-gateway-XXXXXX";
    // Working inside a fresh directory puts the library's log file there, so it can be removed at
    // the end.
    if (!::mkdtemp(dir) || ::chdir(dir) != 0) {
        std::perror("temporary directory");
        return 1;
    }
    std::printf("gateway bench, loopback, logging on (%s/PYLONET.log); "
                "one 1 Mbit/s CAN channel carries about 21000 frames/s\n", dir);
    benchReceive(frames);
    benchQueueMemory();
    // Woken at every segment, then in large fragments: on loopback the waking
    // of the readers is paid by the sender and dominates the ten-peer figure.
    for (int pauseUs : {0, 500}) {
        benchTransmitOne(frames / 3, pauseUs);
        benchTransmitPeers(frames / 3, 1, pauseUs);
        benchTransmitPeers(frames / 3, 10, pauseUs);
    }
    std::remove("PYLONET.log");
    ::chdir("/");
    ::rmdir(dir);
    return 0;
}
