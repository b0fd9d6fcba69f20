#include "WaveSeries.h"

qint64 WaveSeries::firstTime() const
{
    const Chunk &front = m_chunks.front();
    return front.timeAt(front.begin);
}

int WaveSeries::chunkOfIndex(qint64 index) const
{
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

qint64 WaveSeries::lowerBound(qint64 timeMs) const
{
    const auto chunk = std::partition_point(m_chunks.begin(), m_chunks.end(),
                                            [timeMs](const Chunk &c) { return c.timeAt(c.count - 1) < timeMs; });
    if (chunk == m_chunks.end())
        return m_size;
    const qint64 first = m_chunkFirst[size_t(chunk - m_chunks.begin())];
    if (timeMs <= chunk->baseTime)
        return first;
    // The chunk ends at or after timeMs, so the offset fits.
    const quint32 target = quint32(timeMs - chunk->baseTime);
    const quint32 *slots = chunk->offsets.get();
    return first + (std::lower_bound(slots + chunk->begin, slots + chunk->count, target) - (slots + chunk->begin));
}

qint64 WaveSeries::upperBound(qint64 timeMs) const
{
    const auto chunk = std::partition_point(m_chunks.begin(), m_chunks.end(),
                                            [timeMs](const Chunk &c) { return c.timeAt(c.count - 1) <= timeMs; });
    if (chunk == m_chunks.end())
        return m_size;
    const qint64 first = m_chunkFirst[size_t(chunk - m_chunks.begin())];
    if (timeMs < chunk->baseTime)
        return first;
    const quint32 target = quint32(timeMs - chunk->baseTime);
    const quint32 *slots = chunk->offsets.get();
    return first + (std::upper_bound(slots + chunk->begin, slots + chunk->count, target) - (slots + chunk->begin));
}

void WaveSeries::addChunk(qint64 timeMs)
{
    // Chunks grow from kFirstChunk to kMaxChunk samples, so short series stay small and long ones never copy.
    Chunk chunk;
    chunk.baseTime = timeMs;
    chunk.capacity = m_chunks.empty() ? kFirstChunk : std::min(kMaxChunk, m_chunks.back().capacity * 2);
    chunk.offsets.reset(new quint32[size_t(chunk.capacity)]);
    chunk.values.reset(new double[size_t(chunk.capacity)]);
    m_chunkFirst.push_back(m_size);
    m_chunks.push_back(std::move(chunk));
}

void WaveSeries::removeFirst(qint64 count)
{
    if (count <= 0)
        return;
    if (count >= m_size) {
        m_chunks.clear();
        m_chunkFirst.clear();
        m_size = 0;
        return;
    }
    m_size -= count;
    size_t dropped = 0;
    while (count > 0) {
        Chunk &front = m_chunks[dropped];
        if (front.live() <= count) {
            count -= front.live();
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
    for (size_t c = 0; c < m_chunks.size(); ++c) {
        m_chunkFirst[c] = first;
        first += m_chunks[c].live();
    }
}

qint64 WaveSeries::bytesAllocated() const
{
    qint64 bytes = qint64(sizeof *this) + qint64(m_chunks.capacity() * sizeof(Chunk))
                   + qint64(m_chunkFirst.capacity() * sizeof(qint64));
    for (const Chunk &chunk : m_chunks)
        bytes += qint64(chunk.capacity) * qint64(sizeof(quint32) + sizeof(double));
    return bytes;
}
