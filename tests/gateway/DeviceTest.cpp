/*
 * Drives a Device through a FakeService that it owns, playing peer deliveries and departures, and
 * checks what comes out. The cases cover frames cut from each peer's 13-byte stream, the count of
 * peers with a pending fragment, transmit chunking, receive's waiting and zeroing, and the
 * destination address check. wireFrames builds the reference streams and drainWire turns the queue
 * back into wire bytes, so results are compared as byte streams. Every case or scenario builds its
 * own Fixture, so no state carries over between them.
 */
#include "Check.h"
#include "Device.h"
#include "FakeService.h"
#include "WireFrame.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds count frames of 13 bytes each with consecutive identifiers and data derived from them;
// wireFrames(0x100, 3) gives 39 bytes for identifiers 0x100 to 0x102.
std::vector<uint8_t> wireFrames(uint32_t first, uint32_t count)
{
    std::vector<uint8_t> bytes(count * 13);
    for (uint32_t i = 0; i < count; ++i) {
        VciFrame f;
        // Zeroing first makes every byte of the encoded frame depend only on the fields set below.
        std::memset(&f, 0, sizeof(f));
        f.canId = first + i;
        f.dataLen = 8;
        for (int b = 0; b < 8; ++b)
            f.data[b] = static_cast<uint8_t>(first + i + b);
        WireFrame::encode(f, bytes.data() + i * 13);
    }
    return bytes;
}

// Every queued frame written back as its 13 wire bytes: compares every field,
// the data bytes included, with the stream that was fed.
std::vector<uint8_t> drainWire(Device& device)
{
    std::vector<uint8_t> bytes;
    VciFrame out[64];
    for (;;) {
        // A wait of 0 makes the loop end as soon as the queue is empty instead of blocking; frames
        // come out in batches of up to 64.
        const uint32_t n = device.receive(out, 64, 0);
        if (n == 0)
            return bytes;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t wire[13];
            WireFrame::encode(out[i], wire);
            bytes.insert(bytes.end(), wire, wire + 13);
        }
    }
}

// A Device with a fake transport; the fake stays owned by the Device.
struct Fixture {
    Device device{4, 0};
    // A raw pointer into the service that the Device now holds; it stays usable for as long as the
    // Fixture lives.
    FakeService* fake = nullptr;
    Fixture()
    {
        auto service = std::make_unique<FakeService>();
        fake = service.get();
        device.startWith(std::move(service));
    }
};

} // namespace

TEST_CASE("deliveries are cut into frames with one pending fragment per peer")
{
    struct Step {
        const char* peer;
        uint32_t from;  // byte range of the concatenated stream of that peer
        uint32_t to;
        // framesAfter and peersAfter are the expected receiveNum and pendingPeerCount right after
        // this step's delivery.
        size_t framesAfter;
        size_t peersAfter;
    };
    struct Scenario {
        const char* what;
        std::vector<Step> steps;
    };
    // For the last scenario: 7 bytes stay pending, 26 more make 33, that is 2 frames and 7
    // pending, and the final 6 complete a third frame with nothing left.
    const std::vector<Scenario> scenarios = {
        {"26 bytes from a new peer: two frames, nothing pending", {{"A", 0, 26, 2, 0}}},
        {"20 bytes then 6: one frame, 7 pending, then a second frame and no record",
         {{"A", 0, 20, 1, 1}, {"A", 20, 26, 2, 0}}},
        {"fragments of two peers never mix",
         {{"A", 0, 5, 0, 1}, {"B", 0, 5, 0, 2}, {"A", 5, 13, 1, 1}, {"B", 5, 13, 2, 0}}},
        {"3 bytes onto 4 pending leaves 7 and pushes nothing", {{"A", 0, 4, 0, 1}, {"A", 4, 7, 0, 1}}},
        {"one byte at a time", {{"A", 0, 1, 0, 1}, {"A", 1, 12, 0, 1}, {"A", 12, 13, 1, 0}}},
        {"a delivery that completes a fragment and leaves another", {{"A", 0, 7, 0, 1}, {"A", 7, 33, 2, 1}, {"A", 33, 39, 3, 0}}},
    };
    for (const Scenario& s : scenarios) {
        Fixture f;
        const std::vector<uint8_t> streamA = wireFrames(0x100, 3);
        const std::vector<uint8_t> streamB = wireFrames(0x200, 3);
        bool ok = true;
        for (const Step& step : s.steps) {
            const auto& stream = std::string(step.peer) == "A" ? streamA : streamB;
            f.fake->feed(std::string("127.0.0.1:") + step.peer, stream.data() + step.from, step.to - step.from);
            // The result accumulates over the steps, so a scenario reports one failure that
            // carries its own description.
            ok = ok && f.device.receiveNum() == step.framesAfter && f.device.pendingPeerCount() == step.peersAfter;
        }
        if (!ok)
            check::fail(__FILE__, __LINE__, s.what);
        // Each peer's frames come out whole and in its own order.
        const std::vector<uint8_t> got = drainWire(f.device);
        std::vector<uint8_t> gotA, gotB;
        for (size_t at = 0; at < got.size(); at += 13) {
            // Byte 3 is the identifier's second lowest byte: 0x01 for A's frames, 0x02 for B's.
            std::vector<uint8_t>& own = got[at + 3] == 0x02 ? gotB : gotA;
            own.insert(own.end(), got.begin() + at, got.begin() + at + 13);
        }
        // The size checks run first so that std::equal never reads past a reference stream; only a
        // prefix is compared because a scenario may end with a fragment still pending.
        if (gotA.size() > streamA.size() || gotB.size() > streamB.size() ||
            !std::equal(gotA.begin(), gotA.end(), streamA.begin()) ||
            !std::equal(gotB.begin(), gotB.end(), streamB.begin()))
            check::fail(__FILE__, __LINE__, std::string(s.what) + ": corrupted frame");
    }
}

TEST_CASE("a stream split at every position decodes to the same frames")
{
    const std::vector<uint8_t> stream = wireFrames(0x300, 4);
    // The stream is 52 bytes: a runs from 1 to 51 and b steps by 5 from a, so b == a feeds an
    // empty middle delivery and the last delivery always holds at least one byte.
    for (size_t a = 1; a < stream.size(); ++a) {
        for (size_t b = a; b < stream.size(); b += 5) {
            Fixture f;
            f.fake->feed("p", stream.data(), a);
            f.fake->feed("p", stream.data() + a, b - a);
            f.fake->feed("p", stream.data() + b, stream.size() - b);
            if (drainWire(f.device) != stream)
                check::fail(__FILE__, __LINE__, "split at " + std::to_string(a) + "/" + std::to_string(b));
            // Once the whole stream has arrived, no peer may be left with a fragment.
            CHECK_EQ(f.device.pendingPeerCount(), 0u);
        }
    }
}

TEST_CASE("a connection that ends mid-frame leaves nothing for the next one from the same address")
{
    Fixture f;
    const std::vector<uint8_t> stream = wireFrames(0x400, 2);
    f.fake->feed("10.0.0.1:5000", stream.data(), 6);
    f.fake->feed("10.0.0.2:5000", stream.data(), 4);
    // Each address holds its own partial frame, 6 and 4 bytes.
    CHECK_EQ(f.device.pendingPeerCount(), 2u);
    f.fake->leave("10.0.0.1:5000");
    CHECK_EQ(f.device.pendingPeerCount(), 1u);
    // The same key again, from a fresh connection: frames are aligned.
    f.fake->feed("10.0.0.1:5000", stream);
    CHECK(drainWire(f.device) == stream);
    // Leaving with a key that never delivered must not disturb the other peer's fragment.
    f.fake->leave("never-seen:1");
    CHECK_EQ(f.device.pendingPeerCount(), 1u);
}

TEST_CASE("a peer that connects, sends a byte and leaves, over and over, does not grow the peer list")
{
    Fixture f;
    const uint8_t one = 0x08;
    for (int i = 0; i < 10000; ++i) {
        // There are 5000 distinct ports, each used twice, and every one leaves after a single
        // byte.
        const std::string key = "127.0.0.1:" + std::to_string(20000 + i % 5000);
        f.fake->feed(key, &one, 1);
        f.fake->leave(key);
    }
    CHECK_EQ(f.device.pendingPeerCount(), 0u);
    CHECK_EQ(f.device.receiveNum(), 0u);
}

TEST_CASE("starting a new transport and resetting drop every pending fragment but keep the queue")
{
    Fixture f;
    const std::vector<uint8_t> stream = wireFrames(0x500, 2);
    // 20 bytes are one whole frame plus 7 pending bytes.
    f.fake->feed("a:1", stream.data(), 20);
    CHECK_EQ(f.device.pendingPeerCount(), 1u);
    CHECK_EQ(f.device.receiveNum(), 1u);

    auto second = std::make_unique<FakeService>();
    FakeService* fake2 = second.get();
    // The new transport replaces the fixture's one, so fake feeds the Device no more and fake2
    // does.
    f.device.startWith(std::move(second));
    CHECK_EQ(f.device.pendingPeerCount(), 0u);
    CHECK_EQ(f.device.receiveNum(), 1u);

    // The same 20 bytes again add a second queued frame and a new 7-byte fragment.
    fake2->feed("a:1", stream.data(), 20);
    CHECK(f.device.reset());
    CHECK_EQ(f.device.pendingPeerCount(), 0u);
    CHECK_EQ(f.device.receiveNum(), 2u);
    // This second reset has no fragment to drop and is expected to return false.
    CHECK(!f.device.reset());
}

TEST_CASE("transmit sends chunks of at most 100 frames and stops at the first failed send")
{
    struct Case {
        uint32_t count;
        std::vector<size_t> failOn;
        uint32_t expectSent;
        std::vector<size_t> expectSizes;
    };
    // 250 frames go out as 100, 100 and 50, that is 1300, 1300 and 650 bytes; a failing send is
    // still recorded by the fake, so {1} shows two sends but only 100 frames counted.
    const std::vector<Case> cases = {
        {250, {}, 250, {1300, 1300, 650}},
        {250, {1}, 100, {1300, 1300}},
        {250, {0}, 0, {1300}},
        {100, {}, 100, {1300}},
        {1, {}, 1, {13}},
        {0, {}, 0, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.fake->failOnSend = c.failOn;
        // At least one element, so that data() is a real pointer even when the count is 0.
        std::vector<VciFrame> frames(c.count ? c.count : 1);
        for (uint32_t i = 0; i < frames.size(); ++i) {
            std::memset(&frames[i], 0, sizeof(VciFrame));
            frames[i].canId = i;
            frames[i].dataLen = 1;
        }
        CHECK_EQ(f.device.transmit(frames.data(), c.count), c.expectSent);
        std::vector<size_t> sizes;
        for (const auto& s : f.fake->sends)
            sizes.push_back(s.size());
        if (sizes != c.expectSizes)
            check::fail(__FILE__, __LINE__, "chunk sizes for " + std::to_string(c.count));
        if (!f.fake->sends.empty()) {
            VciFrame back;
            // Decodes the last frame of the first send; for 1300 bytes that is index 99, whose
            // identifier must be 99, so the chunk keeps the input order.
            WireFrame::decode(f.fake->sends[0].data() + 13 * (f.fake->sends[0].size() / 13 - 1), back);
            CHECK_EQ(back.canId, static_cast<uint32_t>(f.fake->sends[0].size() / 13 - 1));
        }
    }
    Fixture f;
    CHECK_EQ(f.device.transmit(nullptr, 5), 0u);
    // This Device has been given no transport, so nothing can be sent.
    Device idle(4, 1);
    VciFrame one{};
    CHECK_EQ(idle.transmit(&one, 1), 0u);
}

TEST_CASE("receive copies what is queued, zeroes the slots beyond and leaves the array alone when nothing waits")
{
    Fixture f;
    VciFrame out[10];
    // The 0xAA fill shows whether receive wrote to the array at all.
    std::memset(out, 0xAA, sizeof(out));
    CHECK_EQ(f.device.receive(out, 10, 0), 0u);
    CHECK(out[0].canId == 0xAAAAAAAAu && out[9].reservedD[2] == 0xAA);
    // A negative wait behaves like no wait and leaves the array untouched too.
    CHECK_EQ(f.device.receive(out, 10, -5), 0u);
    CHECK(out[0].canId == 0xAAAAAAAAu);

    const auto t0 = std::chrono::steady_clock::now();
    CHECK_EQ(f.device.receive(out, 10, 25), 0u);
    CHECK(std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(30));
    // A wait that ran out, unlike an immediate return, leaves the slots zeroed.
    CHECK(out[0].canId == 0 && out[9].data[7] == 0);

    f.fake->feed("p", wireFrames(0x10, 3));
    std::memset(out, 0xAA, sizeof(out));
    CHECK_EQ(f.device.receive(out, 10, 0), 3u);
    CHECK_EQ(out[2].canId, 0x12u);
    // Checks every byte of the unused slots, not only the fields, for zero.
    bool zero = true;
    for (int i = 3; i < 10; ++i)
        for (size_t b = 0; b < sizeof(VciFrame); ++b)
            zero = zero && reinterpret_cast<const uint8_t*>(&out[i])[b] == 0;
    CHECK(zero);

    f.fake->feed("p", wireFrames(0x20, 5));
    const auto t1 = std::chrono::steady_clock::now();
    CHECK_EQ(f.device.receive(out, 5, 1000), 5u);
    // Five frames were wanted and queued, so the 1000 ms wait must not be served.
    CHECK(std::chrono::steady_clock::now() - t1 < std::chrono::milliseconds(500));
    // A count of 0 and a null array both give 0 without waiting.
    CHECK_EQ(f.device.receive(out, 0, 1000), 0u);
    CHECK_EQ(f.device.receive(nullptr, 5, 0), 0u);
}

TEST_CASE("the largest wait does not overflow into no wait")
{
    Fixture f;
    f.fake->feed("p", wireFrames(0x30, 1));
    VciFrame out[1];
    // One frame wanted and queued: returns at once even with the largest wait.
    const auto t0 = std::chrono::steady_clock::now();
    // 2147483647 is the largest value of a signed 32-bit integer.
    CHECK_EQ(f.device.receive(out, 1, 2147483647), 1u);
    CHECK(std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(500));

    // Nothing queued: the call must still be waiting when a frame comes a
    // little later (a wait that overflowed would have given 0 at once).
    std::thread later([&f] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        f.fake->feed("p", wireFrames(0x31, 1));
    });
    // The helper thread delivers after 50 ms, so only a wait still in progress gets this frame.
    CHECK_EQ(f.device.receive(out, 1, 2147483647), 1u);
    later.join();
    CHECK_EQ(out[0].canId, 0x31u);
}

TEST_CASE("the destination address is refused unless it is a dotted IPv4 text within 32 bytes")
{
    Device d(4, 0);
    struct Case {
        std::string text;
        bool accepted;
    };
    // Thirty-one '1's fit in 32 bytes with their NUL but are not dotted; forty are too long.
    const std::vector<Case> cases = {
        {"127.0.0.1", true}, {"", true}, {"255.255.255.255", true},
        {"localhost", false}, {"1.2.3", false}, {"127.0.0.1 ", false}, {"::1", false},
        {std::string(31, '1'), false}, {std::string(40, '7'), false},
    };
    for (const Case& c : cases) {
        std::vector<char> data(c.text.begin(), c.text.end());
        // Every accepted text is passed with its terminating NUL.
        data.push_back('\0');
        if (d.setReference(0, DestIp, data.data()) != c.accepted)
            check::fail(__FILE__, __LINE__, "dest ip \"" + c.text + "\"");
    }
    // 32 bytes with no NUL: not read past them.
    std::vector<char> unterminated(32, '1');
    CHECK(!d.setReference(0, DestIp, unterminated.data()));
    char back[64] = {};
    CHECK(d.getReference(0, DestIp, back));
    CHECK(std::string(back) == "255.255.255.255");
}

CHECK_MAIN()
