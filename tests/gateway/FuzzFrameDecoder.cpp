// Feeds arbitrary deliveries, departures and receives through a Device with a
// fake transport and compares every received frame with a plain model of the
// 13-byte stream: per peer, bytes are cut into frames in arrival order, a
// departure drops the peer's fragment, and the bounded queue keeps the newest.

#include "Device.h"
#include "FakeService.h"
#include "WireFrame.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The same bound goes to the Device and to the model, which drops its oldest frame once it holds
// this many.
constexpr uint32_t kLimit = 40;

// Keys 3 and 4 agree in their first 32 characters, so they name one peer.
const std::string kKeys[] = {
    "127.0.0.1:5000",
    "10.1.2.3:65535",
    "255.255.255.255:1",
    "abcdefghijklmnopqrstuvwxyz012345-first",
    "abcdefghijklmnopqrstuvwxyz012345-second",
};

std::string modelKey(const std::string& key)
{
    // Cuts the key to 32 characters, the same length within which the two long keys agree.
    return key.substr(0, 32);
}

[[noreturn]] void mismatch(const char* what)
{
    std::fprintf(stderr, "mismatch: %s\n", what);
    // abort makes the fuzzer record the input as a crash.
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Device device(4, 0, kLimit);
    auto service = std::make_unique<FakeService>();
    FakeService* fake = service.get();
    device.startWith(std::move(service));

    std::map<std::string, std::vector<uint8_t>> fragments;
    std::deque<std::array<uint8_t, 13>> expected;

    auto checkReceive = [&](uint32_t count) {
        // One element more than asked for, so that data() is a real pointer even for a count of 0.
        std::vector<VciFrame> out(count + 1);
        const uint32_t n = device.receive(out.data(), count, 0);
        // A receive with no wait must deliver exactly the smaller of the count asked for and the
        // number of frames the model has queued.
        if (n != std::min<size_t>(count, expected.size()))
            mismatch("count");
        for (uint32_t i = 0; i < n; ++i) {
            VciFrame want;
            WireFrame::decode(expected.front().data(), want);
            expected.pop_front();
            if (std::memcmp(&want, &out[i], sizeof(VciFrame)) != 0)
                mismatch("frame");
        }
    };

    size_t pos = 0;
    while (pos < size) {
        const uint8_t op = data[pos++];
        // The low two bits choose the action and the higher bits choose the key; for example 0x0E
        // selects key 3 and a departure.
        const std::string& key = kKeys[(op >> 2) % 5];
        switch (op & 3) {
        case 0:
        case 1: {
            // Deliveries are 1 to 64 bytes long, cut to what is left of the input; an action byte
            // at the very end gives 0 and feeds nothing.
            size_t len = pos < size ? data[pos++] % 64 + 1 : 1;
            if (len > size - pos)
                len = size - pos;
            if (len == 0)
                break;
            fake->feed(key, data + pos, len);
            auto& fragment = fragments[modelKey(key)];
            fragment.insert(fragment.end(), data + pos, data + pos + len);
            // The model cuts whole 13-byte frames from the peer's bytes in arrival order, keeping
            // any remainder as the peer's fragment.
            while (fragment.size() >= 13) {
                std::array<uint8_t, 13> frame;
                std::memcpy(frame.data(), fragment.data(), 13);
                fragment.erase(fragment.begin(), fragment.begin() + 13);
                if (expected.size() >= kLimit)
                    expected.pop_front();
                expected.push_back(frame);
            }
            pos += len;
            break;
        }
        case 2:
            fake->leave(key);
            fragments.erase(modelKey(key));
            break;
        case 3:
            checkReceive(pos < size ? data[pos++] % 16 : 1);
            break;
        }
        // The map keeps empty vectors after whole frames, so only peers with bytes left count as
        // pending.
        size_t pending = 0;
        for (const auto& p : fragments)
            pending += p.second.empty() ? 0 : 1;
        if (device.pendingPeerCount() != pending)
            mismatch("pending peers");
        if (device.receiveNum() != expected.size())
            mismatch("queue size");
    }
    // kLimit is the queue bound, so this receive must empty the Device completely.
    checkReceive(kLimit);
    if (device.receiveNum() != 0)
        mismatch("left over");
    return 0;
}
