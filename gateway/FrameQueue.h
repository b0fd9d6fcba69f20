#pragma once

#include "VciTypes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

// First in, first out, bounded: at the limit the oldest frame gives way.
// Pushed from a service thread, drained from the callers' threads.
class FrameQueue {
public:
    explicit FrameQueue(uint32_t limit);

    void push(const VciFrame& frame);
    void pushMany(const VciFrame* frames, size_t count);
    bool popFront(VciFrame& out);
    // Takes up to max frames in one hold of the lock; gives how many. The
    // destination may be unaligned (it is the caller's array).
    uint32_t popMany(VciFrame* out, uint32_t max);
    uint32_t size() const;
    void clear();
    // Waits until at least count frames are queued, the time is up or the
    // queue is closed.
    void waitFor(uint32_t count, std::chrono::milliseconds maxWait);
    // The device is going away: frees every frame, wakes every waiter at once
    // and drops whatever is pushed from now on.
    void close();

    uint32_t limit() const { return m_limit; }

private:
    void pushLocked(const VciFrame& frame);

    std::deque<VciFrame> m_frames;
    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    uint32_t m_waiters = 0;
    bool m_closed = false;
    uint32_t m_limit;  // 0: no limit
};
