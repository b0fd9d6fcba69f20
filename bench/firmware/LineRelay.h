#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// Joins two pseudo-terminal ends as a serial line would: every byte read on one end is written to the
// other, in both directions, but no faster than `bytesPerSecond` each way (0: as fast as they come).
// Pseudo-terminals ignore the baud rate, so this is what gives a benchmark a line's pace.
class LineRelay
{
public:
    LineRelay(std::string pathA, std::string pathB, double bytesPerSecond);
    ~LineRelay();
    LineRelay(const LineRelay &) = delete;
    LineRelay &operator=(const LineRelay &) = delete;

    bool start();
    void stop();

    uint64_t bytesAtoB() const { return m_aToB; }
    uint64_t bytesBtoA() const { return m_bToA; }

private:
    struct Direction;
    void run();

    std::string m_pathA;
    std::string m_pathB;
    double m_rate;
    int m_fdA = -1;
    int m_fdB = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_aToB{0};
    std::atomic<uint64_t> m_bToA{0};
    std::thread m_thread;
};
