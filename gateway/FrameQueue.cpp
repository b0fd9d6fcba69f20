/*
 * Holds received frames in a deque under one mutex, with a condition variable that wakes
 * receivers. Pushes drop the oldest frame at the limit, pops copy frames out in arrival order, and
 * close empties the queue, makes every later push do nothing and wakes every waiter.
 */
#include "FrameQueue.h"

#include <cstring>

FrameQueue::FrameQueue(uint32_t limit) : m_limit(limit) {}

void FrameQueue::pushLocked(const VciFrame& frame)
{
    // With a limit of 1000000 and 1000000 frames queued, the oldest is dropped first, so the size
    // stays at 1000000.
    if (m_limit != 0 && m_frames.size() >= m_limit)
        m_frames.pop_front();
    m_frames.push_back(frame);
}

void FrameQueue::push(const VciFrame& frame)
{
    pushMany(&frame, 1);
}

void FrameQueue::pushMany(const VciFrame* frames, size_t count)
{
    if (count == 0)
        return;
    bool wake;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closed)
            return;
        for (size_t i = 0; i < count; ++i)
            pushLocked(frames[i]);
        // Notifies only when a waitFor has counted itself in, so pushes with no receiver waiting
        // skip the wake.
        wake = m_waiters != 0;
    }
    if (wake)
        m_arrived.notify_all();
}

bool FrameQueue::popFront(VciFrame& out)
{
    return popMany(&out, 1) == 1;
}

uint32_t FrameQueue::popMany(VciFrame* out, uint32_t max)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const size_t available = m_frames.size();
    const uint32_t n = available < max ? static_cast<uint32_t>(available) : max;
    for (uint32_t i = 0; i < n; ++i) {
        // Copied byte by byte because the caller's array may be unaligned.
        std::memcpy(reinterpret_cast<unsigned char*>(out) + static_cast<size_t>(i) * sizeof(VciFrame),
                    &m_frames.front(), sizeof(VciFrame));
        m_frames.pop_front();
    }
    return n;
}

uint32_t FrameQueue::size() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<uint32_t>(m_frames.size());
}

void FrameQueue::clear()
{
    std::deque<VciFrame> old;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        old.swap(m_frames);
    }
    // Freed outside the lock so a push does not wait for a million frees.
}

void FrameQueue::waitFor(uint32_t count, std::chrono::milliseconds maxWait)
{
    const auto deadline = std::chrono::steady_clock::now() + maxWait;
    std::unique_lock<std::mutex> hold(m_lock);
    ++m_waiters;
    // A count of 0 returns at once; a closed queue ends the wait whatever its size.
    m_arrived.wait_until(hold, deadline, [&] { return m_closed || m_frames.size() >= count; });
    --m_waiters;
}

void FrameQueue::close()
{
    std::deque<VciFrame> old;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closed = true;
        old.swap(m_frames);
    }
    m_arrived.notify_all();
}
