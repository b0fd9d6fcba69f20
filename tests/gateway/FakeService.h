#pragma once

#include "IService.h"

#include <cstdint>
#include <string>
#include <vector>

// A transport without a network: records what is sent, fails the sends it is
// told to, and lets a test play the peers' deliveries and departures.
class FakeService : public IService {
public:
    bool start() override
    {
        ++starts;
        return startResult;
    }
    bool stop() override
    {
        ++stops;
        return true;
    }
    bool send(const uint8_t* data, int32_t len) override
    {
        const size_t call = sends.size();
        sends.emplace_back(data, data + len);
        for (size_t failing : failOnSend)
            if (failing == call)
                return false;
        return true;
    }

    void feed(const std::string& peer, const std::vector<uint8_t>& bytes) { deliver(peer.c_str(), bytes.data(), static_cast<int32_t>(bytes.size())); }
    void feed(const std::string& peer, const uint8_t* bytes, size_t len) { deliver(peer.c_str(), bytes, static_cast<int32_t>(len)); }
    void leave(const std::string& peer) { peerClosed(peer.c_str()); }

    bool startResult = true;
    int starts = 0;
    int stops = 0;
    std::vector<size_t> failOnSend;
    std::vector<std::vector<uint8_t>> sends;
};
