/*
 * Checks FrameQueue on its own: first-in first-out order for single and batched pops, the size
 * limit that drops the oldest frames, copying into an unaligned array, and the guarantees that
 * hold under concurrent pushes, pops and clears. Two cases cover waitFor, which returns once
 * enough frames are queued or its time is up, and close, which empties the queue, releases every
 * waiter and ignores later pushes. Frames are told apart by their identifier alone.
 */
#include "Check.h"
#include "FrameQueue.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

VciFrame numbered(uint32_t n)
{
    VciFrame f;
    // Zeroing the whole record leaves the identifier as the only field that differs between
    // frames.
    std::memset(&f, 0, sizeof(f));
    f.canId = n;
    return f;
}

} // namespace

TEST_CASE("frames leave in the order they came")
{
    // With a limit of 0 this case expects all 100 pushed frames to be kept.
    FrameQueue q(0);
    for (uint32_t i = 0; i < 100; ++i)
        q.push(numbered(i));
    CHECK_EQ(q.size(), 100u);
    VciFrame out[60];
    CHECK_EQ(q.popMany(out, 60), 60u);
    CHECK_EQ(out[0].canId, 0u);
    CHECK_EQ(out[59].canId, 59u);
    VciFrame one;
    CHECK(q.popFront(one));
    CHECK_EQ(one.canId, 60u);
    // 100 minus 60 popped minus 1 popped leaves 39, ending with identifier 99.
    CHECK_EQ(q.popMany(out, 60), 39u);
    CHECK_EQ(out[38].canId, 99u);
    CHECK(!q.popFront(one));
    CHECK_EQ(q.popMany(out, 60), 0u);
}

TEST_CASE("a queue at its limit drops the oldest frame for each new one")
{
    FrameQueue q(5);
    std::vector<VciFrame> batch;
    for (uint32_t i = 0; i < 12; ++i)
        batch.push_back(numbered(i));
    // Seven frames into a queue of 5 keep 2 to 6; pushing 7 keeps 3 to 7; the four from 8 to 11
    // keep 7 to 11, the expected output.
    q.pushMany(batch.data(), 7);
    CHECK_EQ(q.size(), 5u);
    q.push(numbered(7));
    q.pushMany(batch.data() + 8, 4);
    CHECK_EQ(q.size(), 5u);
    VciFrame out[5];
    CHECK_EQ(q.popMany(out, 5), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        CHECK_EQ(out[i].canId, 7 + i);
}

TEST_CASE("popping into an unaligned array copies whole records")
{
    FrameQueue q(0);
    q.push(numbered(0x11223344));
    alignas(8) unsigned char raw[1 + sizeof(VciFrame)];
    // The one-byte offset puts the output array off its natural alignment.
    auto* out = reinterpret_cast<VciFrame*>(raw + 1);
    CHECK_EQ(q.popMany(out, 1), 1u);
    uint32_t id;
    // The identifier is read back with memcpy, because reading it through the misaligned pointer
    // would need that alignment.
    std::memcpy(&id, raw + 1, sizeof(id));
    CHECK_EQ(id, 0x11223344u);
}

TEST_CASE("concurrent pops and clears never take more frames than were pushed")
{
    FrameQueue q(0);
    constexpr uint32_t kFrames = 200000;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> popped{0};
    std::atomic<uint64_t> badOrder{0};
    std::thread producer([&] {
        for (uint32_t i = 0; i < kFrames; ++i)
            q.push(numbered(i + 1));
        done = true;
    });
    std::vector<std::thread> consumers;
    for (int t = 0; t < 3; ++t) {
        consumers.emplace_back([&] {
            VciFrame out[64];
            // A consumer stops only when the producer is done and the queue is empty.
            while (!done || q.size() > 0) {
                const uint32_t n = q.popMany(out, 64);
                for (uint32_t i = 0; i < n; ++i)
                    if (out[i].canId == 0 || (i > 0 && out[i].canId <= out[i - 1].canId))
                        ++badOrder;
                popped += n;
            }
        });
    }
    std::thread clearer([&] {
        // At most 200 clears, each 100 microseconds apart, stopping once the producer has
        // finished.
        for (int i = 0; i < 200 && !done; ++i) {
            q.clear();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    producer.join();
    clearer.join();
    for (auto& c : consumers)
        c.join();
    // Clears throw frames away, so the total popped may fall short of the total pushed but never
    // exceed it.
    CHECK(popped.load() <= kFrames);
    CHECK_EQ(badOrder.load(), 0u);
    CHECK_EQ(q.size(), 0u);
}

TEST_CASE("waiting ends as soon as enough frames are queued, or when the time is up")
{
    FrameQueue q(0);
    auto t0 = std::chrono::steady_clock::now();
    q.waitFor(1, std::chrono::milliseconds(30));
    const auto empty = std::chrono::steady_clock::now() - t0;
    // With nothing pushed, the wait must last its full 30 ms.
    CHECK(empty >= std::chrono::milliseconds(30));

    std::thread pusher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (uint32_t i = 0; i < 3; ++i)
            q.push(numbered(i));
    });
    t0 = std::chrono::steady_clock::now();
    q.waitFor(3, std::chrono::seconds(10));
    const auto filled = std::chrono::steady_clock::now() - t0;
    pusher.join();
    CHECK_EQ(q.size(), 3u);
    // The frames arrive after about 20 ms, so the 10-second wait must end long before its
    // deadline.
    CHECK(filled < std::chrono::seconds(5));
}

TEST_CASE("closing frees the frames, wakes every waiter at once and refuses later pushes")
{
    FrameQueue q(0);
    q.push(numbered(1));
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            // Each waiter wants 10 frames while only 1 is queued, so only the close can release
            // it.
            q.waitFor(10, std::chrono::seconds(30));
            ++woken;
        });
    // The pause gives the waiters time to block before the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto t0 = std::chrono::steady_clock::now();
    q.close();
    for (auto& w : waiters)
        w.join();
    CHECK_EQ(woken.load(), 4);
    CHECK(std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5));
    CHECK_EQ(q.size(), 0u);
    q.push(numbered(2));
    // A push after the close is not stored.
    CHECK_EQ(q.size(), 0u);
    // A wait that starts after the close does not wait either.
    const auto t1 = std::chrono::steady_clock::now();
    q.waitFor(1, std::chrono::seconds(30));
    CHECK(std::chrono::steady_clock::now() - t1 < std::chrono::seconds(5));
}

CHECK_MAIN()
