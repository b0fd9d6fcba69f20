// A host program's threads overlapping calls on one device: a receive or
// transmit thread keeps calling while another closes, restarts or resets the
// device. Nothing may crash or hang, every call gives 0 or its usual value,
// and the control calls return promptly. Driven through the exported calls of
// the built library, against gateways played on 127.0.0.1.

#include "Check.h"
#include "LoopbackGateway.h"
#include "VciApi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The interface's numbers, restated.
constexpr uint32_t kDev = 4;
constexpr uint32_t kRefDestIp = 0;
constexpr uint32_t kRefDestPort = 1;
constexpr uint32_t kRefWorkMode = 4;
constexpr uint32_t kRefClientCount = 5;

// Each loop of control calls runs this long, and at least this many cycles however long a slow machine
// takes for them.
constexpr auto kRunTime = std::chrono::seconds(3);
constexpr int kMinCycles = 10;
// A close, start, reset or receive in those loops returns sooner than this: none waits out a stuck send (2 s)
// or connect (5 s). A loaded machine under ThreadSanitizer has taken up to 0.4 s for one.
constexpr int64_t kPromptCallMs = 1500;

int64_t msSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
}

void atomicMax(std::atomic<int64_t>& target, int64_t value)
{
    int64_t seen = target.load();
    while (value > seen && !target.compare_exchange_weak(seen, value)) {
    }
}

bool configureClient(uint32_t devIndex, uint16_t port)
{
    int32_t mode = 0;
    char ip[] = "127.0.0.1";
    return VCI_SetReference(kDev, devIndex, 0, kRefWorkMode, &mode) == 1 &&
           VCI_SetReference(kDev, devIndex, 0, kRefDestIp, ip) == 1 &&
           VCI_SetReference(kDev, devIndex, 0, kRefDestPort, &port) == 1;
}

// A received frame is one of the gateway's, whole: a frame cut or shifted on
// its way would break the identifier or the counting data bytes.
bool isFeedFrame(const VciFrame& f, uint32_t canId)
{
    bool ok = f.canId == canId && f.dataLen == 8 && f.remote == 0 && f.extended == 0;
    for (int b = 1; b < 8; ++b)
        ok = ok && uint8_t(f.data[b] - f.data[0]) == b;
    return ok;
}

} // namespace

TEST_CASE("a device opened, started and closed in a loop under threads that receive, transmit and query it")
{
    constexpr uint32_t kIndex = 0;
    constexpr uint32_t kFeedId = 0x123;
    LoopbackGateway gateway(true, wireStream(kFeedId, 200));

    std::atomic<bool> done{false};
    std::atomic<int> badResults{0};
    std::atomic<int> badFrames{0};
    std::atomic<uint64_t> framesReceived{0};
    std::atomic<int64_t> slowestCloseMs{0};
    std::atomic<int64_t> slowestReceiveMs{0};
    int cycles = 0;

    std::vector<std::thread> users;
    for (int r = 0; r < 2; ++r) {
        users.emplace_back([&] {
            VciFrame frames[4];
            while (!done) {
                const auto t0 = Clock::now();
                const uint32_t n = VCI_Receive(kDev, kIndex, 0, frames, 4, 10);
                atomicMax(slowestReceiveMs, msSince(t0));
                if (n > 4)
                    ++badResults;
                for (uint32_t i = 0; i < n && i < 4; ++i)
                    badFrames += isFeedFrame(frames[i], kFeedId) ? 0 : 1;
                framesReceived += n;
            }
        });
    }
    users.emplace_back([&] {
        VciFrame out[2] = {};
        out[0].canId = 0x7;
        out[1].canId = 0x8;
        for (uint32_t round = 0; !done; ++round) {
            const uint32_t sent = VCI_Transmit(kDev, kIndex, 0, out, 2);
            const uint32_t queued = VCI_GetReceiveNum(kDev, kIndex, 0);
            // Now and then only, or the receivers would rarely see a frame.
            const uint32_t cleared = round % 16 == 0 ? VCI_ClearBuffer(kDev, kIndex, 0) : 0;
            int32_t clients = -1;
            const uint32_t counted = VCI_GetReference(kDev, kIndex, 0, kRefClientCount, &clients);
            if ((sent != 0 && sent != 2) || queued > 1000000 || cleared > 1 ||
                (counted == 1 && clients != 0) || counted > 1)
                ++badResults;
        }
    });

    const auto start = Clock::now();
    while (cycles < kMinCycles || Clock::now() - start < kRunTime) {
        if (VCI_OpenDevice(kDev, kIndex, 0) != 1 || !configureClient(kIndex, gateway.port()))
            ++badResults;
        // Every other cycle without a transport, so both kinds of close are met.
        if (cycles % 2 == 0) {
            if (VCI_StartCAN(kDev, kIndex, 0) != 1)
                ++badResults;
            // Closed while frames flow: once the gateway's first ones are in (however slowly a loaded
            // machine serves it), then a little later.
            const uint64_t before = framesReceived;
            const auto t0 = Clock::now();
            while (VCI_GetReceiveNum(kDev, kIndex, 0) == 0 && framesReceived == before && msSince(t0) < 200)
                std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(cycles % 7 * 300));
        const auto t0 = Clock::now();
        if (VCI_CloseDevice(kDev, kIndex) != 1)
            ++badResults;
        atomicMax(slowestCloseMs, msSince(t0));
        ++cycles;
    }
    done = true;
    for (auto& t : users)
        t.join();

    std::printf("  %d cycles, %llu frames received, slowest close %lld ms, slowest receive %lld ms\n", cycles,
                static_cast<unsigned long long>(framesReceived.load()), static_cast<long long>(slowestCloseMs.load()),
                static_cast<long long>(slowestReceiveMs.load()));
    CHECK_EQ(badResults.load(), 0);
    CHECK_EQ(badFrames.load(), 0);
    CHECK(framesReceived.load() > 0);
    // Closing stops the transport's thread; nothing else may hold it up.
    CHECK(slowestCloseMs.load() < kPromptCallMs);
    // A receive of 10 ms never sleeps on past a close.
    CHECK(slowestReceiveMs.load() < kPromptCallMs);
    CHECK_EQ(VCI_CloseDevice(kDev, kIndex), 0u);
}

TEST_CASE("frames transmitted while another thread restarts and resets the transport go out whole or not at all")
{
    constexpr uint32_t kIndex = 1;
    constexpr uint32_t kPerCall = 10;
    LoopbackGateway gateway;
    CHECK_EQ(VCI_OpenDevice(kDev, kIndex, 0), 1u);
    CHECK(configureClient(kIndex, gateway.port()));
    CHECK_EQ(VCI_StartCAN(kDev, kIndex, 0), 1u);

    std::atomic<bool> done{false};
    std::atomic<int> badResults{0};
    std::atomic<int64_t> slowestControlMs{0};
    // (thread << 24 | call) of every call that reported its frames sent.
    std::vector<std::vector<uint32_t>> confirmed(2);

    std::vector<std::thread> senders;
    for (uint32_t t = 0; t < 2; ++t) {
        senders.emplace_back([&, t] {
            VciFrame frames[kPerCall];
            for (uint32_t call = 0; !done; ++call) {
                std::memset(frames, 0, sizeof(frames));
                for (uint32_t i = 0; i < kPerCall; ++i) {
                    frames[i].canId = (t + 1) << 24 | call;
                    frames[i].extended = 1;
                    frames[i].dataLen = 8;
                    frames[i].data[0] = uint8_t(i);
                }
                const uint32_t sent = VCI_Transmit(kDev, kIndex, 0, frames, kPerCall);
                if (sent == kPerCall)
                    confirmed[t].push_back(frames[0].canId);
                else if (sent != 0)
                    ++badResults;
            }
        });
    }

    const auto start = Clock::now();
    int cycles = 0;
    while (cycles < kMinCycles || Clock::now() - start < kRunTime) {
        auto t0 = Clock::now();
        if (VCI_ResetCAN(kDev, kIndex, 0) != 1)
            ++badResults;
        atomicMax(slowestControlMs, msSince(t0));
        std::this_thread::sleep_for(std::chrono::microseconds(cycles % 5 * 400));
        t0 = Clock::now();
        if (VCI_StartCAN(kDev, kIndex, 0) != 1)
            ++badResults;
        atomicMax(slowestControlMs, msSince(t0));
        std::this_thread::sleep_for(std::chrono::microseconds(cycles % 3 * 700));
        ++cycles;
    }
    done = true;
    for (auto& t : senders)
        t.join();
    CHECK_EQ(VCI_CloseDevice(kDev, kIndex), 1u);

    // Each connection carries whole calls of 10 frames back to back; only the
    // last call on a connection may be cut short (its send failed).
    std::set<uint32_t> arrived;
    int brokenCalls = 0;
    for (const std::vector<uint8_t>& stream : gateway.finish()) {
        const size_t frames = stream.size() / 13;
        for (size_t at = 0; at < frames; at += kPerCall) {
            const size_t inCall = std::min<size_t>(kPerCall, frames - at);
            uint32_t id = 0;
            bool whole = inCall == kPerCall;
            for (size_t i = 0; i < inCall; ++i) {
                const uint8_t* w = &stream[(at + i) * 13];
                const uint32_t frameId = uint32_t(w[1]) << 24 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 8 | w[4];
                if (i == 0)
                    id = frameId;
                whole = whole && w[0] == 0x88 && frameId == id && w[5] == i;
            }
            if (whole)
                arrived.insert(id);
            else if (at + kPerCall < frames)
                ++brokenCalls;
        }
    }
    size_t missing = 0;
    size_t confirmedCalls = 0;
    for (const auto& calls : confirmed) {
        confirmedCalls += calls.size();
        for (uint32_t id : calls)
            missing += arrived.count(id) ? 0 : 1;
    }
    std::printf("  %d cycles, %zu calls confirmed, %zu arrived whole, slowest start or reset %lld ms\n", cycles,
                confirmedCalls, arrived.size(), static_cast<long long>(slowestControlMs.load()));
    CHECK_EQ(badResults.load(), 0);
    CHECK_EQ(brokenCalls, 0);
    CHECK_EQ(missing, size_t(0));
    CHECK(confirmedCalls > 0);
    CHECK(slowestControlMs.load() < kPromptCallMs);
}

TEST_CASE("closing a device wakes every thread waiting in a receive at once")
{
    constexpr uint32_t kIndex = 2;
    constexpr int kWaiters = 8;
    constexpr int64_t kPromptMs = 100;
    LoopbackGateway gateway;
    for (int round = 0; round < 6; ++round) {
        CHECK_EQ(VCI_OpenDevice(kDev, kIndex, 0), 1u);
        // Half the rounds with a connected transport, half without.
        if (round % 2 == 1) {
            CHECK(configureClient(kIndex, gateway.port()));
            CHECK_EQ(VCI_StartCAN(kDev, kIndex, 0), 1u);
        }
        std::atomic<int> inside{0};
        std::vector<uint32_t> results(kWaiters, 99);
        std::vector<Clock::time_point> returned(kWaiters);
        std::vector<std::thread> waiters;
        for (int w = 0; w < kWaiters; ++w) {
            waiters.emplace_back([&, w] {
                VciFrame frames[4];
                ++inside;
                results[w] = VCI_Receive(kDev, kIndex, 0, frames, 4, 5000);
                returned[w] = Clock::now();
            });
        }
        while (inside < kWaiters)
            std::this_thread::yield();
        std::this_thread::sleep_for(milliseconds(50));
        const auto closedAt = Clock::now();
        CHECK_EQ(VCI_CloseDevice(kDev, kIndex), 1u);
        for (auto& t : waiters)
            t.join();
        int64_t latest = 0;
        for (int w = 0; w < kWaiters; ++w) {
            CHECK_EQ(results[w], 0u);
            latest = std::max<int64_t>(latest, std::chrono::duration_cast<milliseconds>(returned[w] - closedAt).count());
        }
        if (latest >= kPromptMs)
            check::fail(__FILE__, __LINE__, "round " + std::to_string(round) + ": a waiter returned after " +
                                                std::to_string(latest) + " ms");
    }
}

TEST_CASE("reset and close do not wait for a transmit stuck on a gateway that stops reading, nor for a connect")
{
    constexpr uint32_t kIndex = 3;
    constexpr int64_t kPromptMs = 500;

    // A gateway that never reads: the send buffers fill and a transmit waits
    // in its send.
    {
        LoopbackGateway stuck(false);
        CHECK_EQ(VCI_OpenDevice(kDev, kIndex, 0), 1u);
        CHECK(configureClient(kIndex, stuck.port()));
        CHECK_EQ(VCI_StartCAN(kDev, kIndex, 0), 1u);
        std::atomic<int64_t> callStartedMs{-1};
        std::atomic<bool> done{false};
        const auto epoch = Clock::now();
        std::thread sender([&] {
            std::vector<VciFrame> frames(1000);
            while (!done) {
                callStartedMs = msSince(epoch);
                VCI_Transmit(kDev, kIndex, 0, frames.data(), 1000);
                callStartedMs = -1;
            }
        });
        // Wait for a transmit that has been in its send for 200 ms.
        while (msSince(epoch) < 10000) {
            const int64_t since = callStartedMs;
            if (since >= 0 && msSince(epoch) - since > 200)
                break;
            std::this_thread::sleep_for(milliseconds(5));
        }
        const auto t0 = Clock::now();
        CHECK_EQ(VCI_ResetCAN(kDev, kIndex, 0), 1u);
        const int64_t took = msSince(t0);
        done = true;
        sender.join();
        if (took >= kPromptMs)
            check::fail(__FILE__, __LINE__, "reset took " + std::to_string(took) + " ms");
        CHECK_EQ(VCI_CloseDevice(kDev, kIndex), 1u);
    }

    // A gateway whose backlog is full never answers a connect: a start waits
    // in it until a reset or close from another thread ends it.
    uint16_t port = 0;
    const int full = listenLoopback(port, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(milliseconds(200));
    for (bool closing : {false, true}) {
        CHECK_EQ(VCI_OpenDevice(kDev, kIndex, 0), 1u);
        CHECK(configureClient(kIndex, port));
        std::atomic<uint32_t> started{99};
        std::atomic<int64_t> startTook{-1};
        std::thread starter([&] {
            const auto t0 = Clock::now();
            started = VCI_StartCAN(kDev, kIndex, 0);
            startTook = msSince(t0);
        });
        std::this_thread::sleep_for(milliseconds(300));
        const auto t0 = Clock::now();
        CHECK_EQ(closing ? VCI_CloseDevice(kDev, kIndex) : VCI_ResetCAN(kDev, kIndex, 0), 1u);
        const int64_t took = msSince(t0);
        starter.join();
        CHECK_EQ(started.load(), 0u);
        if (took >= kPromptMs || startTook.load() >= 300 + kPromptMs)
            check::fail(__FILE__, __LINE__, std::string(closing ? "close" : "reset") + " took " +
                                                std::to_string(took) + " ms, the start " +
                                                std::to_string(startTook.load()) + " ms");
        if (!closing)
            CHECK_EQ(VCI_CloseDevice(kDev, kIndex), 1u);
    }
    for (int fd : fillers)
        ::close(fd);
    ::close(full);
}

CHECK_MAIN()
