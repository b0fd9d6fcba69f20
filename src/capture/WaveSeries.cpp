/*
 * Maintains one time-ordered series stored in chunks. Index lookups map a global index to a chunk
 * and slot through m_chunkFirst, and time searches bisect the chunks by their last time and then
 * the offsets inside one chunk. m_chunkFirst must always match the live samples of m_chunks, so
 * every change to begin or to the chunk list is followed by renumber. The newest chunk's fill
 * level lives in the append pointers, not in its count.
 */
#include "WaveSeries.h"

#include <cstddef>

qint64 WaveSeries::firstTime() const
{
    const Chunk &front = m_chunks.front();
    return front.timeAt(front.begin);
}

int WaveSeries::chunkOfIndex(qint64 index) const
{
    // This gives the last chunk whose first index is at most index: with m_chunkFirst {0, 50,
    // 178}, index 60 gives upper_bound at position 2, so chunk 1. The index must lie in [0,
    // size()).
    const auto it = std::upper_bound(m_chunkFirst.begin(), m_chunkFirst.end(), index);
    return int(it - m_chunkFirst.begin()) - 1;
}

WaveSample WaveSeries::at(qint64 index) const
{
    const size_t c = size_t(chunkOfIndex(index));
    const Chunk &chunk = m_chunks[c];
    const int slot = chunk.begin + int(index - m_chunkFirst[c]);
    return WaveSample{chunk.timeAt(slot), chunk.values[slot]};
}

template <bool Strict>
size_t WaveSeries::chunkReaching(qint64 timeMs) const
{
    size_t lo = 0;
    size_t hi = m_chunks.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        // Each listed chunk holds at least one live sample, so end(mid) - 1 is a filled slot.
        const qint64 last = m_chunks[mid].timeAt(end(mid) - 1);
        if (Strict ? last <= timeMs : last < timeMs)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

qint64 WaveSeries::lowerBound(qint64 timeMs) const
{
    const size_t c = chunkReaching<false>(timeMs);
    if (c == m_chunks.size())
        return m_size;
    const Chunk &chunk = m_chunks[c];
    const qint64 first = m_chunkFirst[c];
    // Every live slot here is at or after baseTime and every earlier chunk ends before timeMs, so
    // the chunk's first live index is the answer.
    if (timeMs <= chunk.baseTime)
        return first;
    // The chunk ends at or after timeMs, so the offset fits.
    const quint32 target = quint32(timeMs - chunk.baseTime);
    const quint32 *slots = chunk.offsets;
    return first + (std::lower_bound(slots + chunk.begin, slots + end(c), target) - (slots + chunk.begin));
}

qint64 WaveSeries::upperBound(qint64 timeMs) const
{
    const size_t c = chunkReaching<true>(timeMs);
    if (c == m_chunks.size())
        return m_size;
    const Chunk &chunk = m_chunks[c];
    const qint64 first = m_chunkFirst[c];
    if (timeMs < chunk.baseTime)
        return first;
    const quint32 target = quint32(timeMs - chunk.baseTime);
    const quint32 *slots = chunk.offsets;
    return first + (std::upper_bound(slots + chunk.begin, slots + end(c), target) - (slots + chunk.begin));
}

void WaveSeries::addChunk(qint64 timeMs, int chunkLimit)
{
    static_assert(offsetof(WaveSeries, m_runningMax) + sizeof(double) <= kLineBytes, "the append state in one line");
    // Chunks grow from kFirstChunk to the limit, so short series stay small and long ones never copy.
    const int limit = std::clamp(chunkLimit, kMinChunk, kMaxChunk) & ~1;
    Chunk chunk;
    chunk.baseTime = timeMs;
    // Capacities double up to the limit: a chunkLimit of 101 becomes 100 and gives 64, 100, 100. A
    // limit below kFirstChunk applies from the first chunk.
    chunk.capacity = std::min(limit, m_chunks.empty() ? kFirstChunk : m_chunks.back().capacity * 2);
    // One block a chunk: the offsets, then (8-byte aligned, the capacity being even) the values.
    chunk.storage.reset(new char[size_t(chunk.capacity) * (sizeof(quint32) + sizeof(double))]);
    chunk.offsets = reinterpret_cast<quint32 *>(chunk.storage.get());
    chunk.values = reinterpret_cast<double *>(chunk.offsets + chunk.capacity);
    // This must run before the append pointers move: the old newest chunk's fill level is read
    // from m_nextOffset here and frozen into count, which end() reads from now on.
    if (!m_chunks.empty())
        m_chunks.back().count = end(m_chunks.size() - 1);
    m_chunkFirst.push_back(m_size);
    m_nextOffset = chunk.offsets;
    m_nextValue = chunk.values;
    m_tailBase = timeMs;
    m_tailFree = chunk.capacity;
    // Moving the chunk, or a reallocation of m_chunks, leaves the heap block in place, so the
    // append pointers stay valid.
    m_chunks.push_back(std::move(chunk));
}

void WaveSeries::removeFirst(qint64 count)
{
    if (count <= 0)
        return;
    // With m_tailFree at 0 the next append opens a new chunk; the latest time and the running
    // figures are kept.
    if (count >= m_size) {
        m_chunks.clear();
        m_chunkFirst.clear();
        m_size = 0;
        m_nextOffset = nullptr;
        m_nextValue = nullptr;
        m_tailFree = 0;
        return;
    }
    m_size -= count;
    // The newest chunk keeps at least one sample, so it stays and its free slots with it.
    size_t dropped = 0;
    // Whole chunks are dropped while their live samples fit in count, and the rest trims the next
    // one: live counts 64, 128, 30 with count 100 drop the first chunk and move the second's begin
    // by 36.
    while (count > 0) {
        Chunk &front = m_chunks[dropped];
        const int live = end(dropped) - front.begin;
        if (live <= count) {
            count -= live;
            ++dropped;
        } else {
            front.begin += int(count);
            count = 0;
        }
    }
    m_chunks.erase(m_chunks.begin(), m_chunks.begin() + qsizetype(dropped));
    renumber();
}

void WaveSeries::renumber()
{
    m_chunkFirst.resize(m_chunks.size());
    qint64 first = 0;
    // Indices restart at 0: live counts 92 and 30 give {0, 92}.
    for (size_t c = 0; c < m_chunks.size(); ++c) {
        m_chunkFirst[c] = first;
        first += end(c) - m_chunks[c].begin;
    }
}

qint64 WaveSeries::bytesAllocated() const
{
    // Each chunk's block is counted at full capacity, filled or not.
    qint64 bytes = qint64(sizeof *this) + qint64(m_chunks.capacity() * sizeof(Chunk))
                   + qint64(m_chunkFirst.capacity() * sizeof(qint64));
    for (const Chunk &chunk : m_chunks)
        bytes += qint64(chunk.capacity) * qint64(sizeof(quint32) + sizeof(double));
    return bytes;
}
