#include "FrameStore.h"

#include "DbcManager.h"
#include "WaveDatabase.h"

#include <algorithm>
#include <climits>
#include <cmath>

// Inlined into both callers, so that the usual frame is stored within one call.
Q_ALWAYS_INLINE int FrameStore::storeValues(const DbcManager &catalogue, int maxValues)
{
    const int begin = m_next;
    const int end = begin + std::min(maxValues, m_count - begin);
    // The series of one frame lie all over the store: find them all and ask for the cache lines their
    // appends write before the first append, so that those lines arrive together rather than one by one.
    std::vector<int> &row = seriesRow(catalogue, m_message);
    for (int k = begin; k < end; ++k) {
        const DbcDecodedValue &decoded = m_decoded[size_t(k)];
        int &series = row[size_t(decoded.signalIndex)];
        if (!std::isfinite(decoded.value)) {
            m_targets[size_t(k)] = -1;
            continue;
        }
        if (series < 0) {
            const DbcMessage &msg = catalogue.messageDescriptions().at(m_message);
            const QString &name = msg.signalList.at(decoded.signalIndex).name;
            series = m_database.seriesIndex(msg.name.isEmpty() ? name : msg.name + QLatin1Char('.') + name);
        }
        m_targets[size_t(k)] = series;
        m_database.prefetchAppend(series);
    }
    for (int k = begin; k < end; ++k) {
        const int series = m_targets[size_t(k)];
        if (series >= 0 && !m_database.addSample(series, m_timeMs, m_decoded[size_t(k)].value))
            m_dropped = true;
    }
    m_next = end;
    if (m_next == m_count)
        m_capDue = m_database.trimDue();
    return end - begin;
}

FrameStore::Stored FrameStore::store(const DbcManager &catalogue, quint32 id, const quint8 *data, int size,
                                     qint64 timeMs)
{
    Stored stored = storeSome(catalogue, id, data, size, timeMs, INT_MAX);
    finish(catalogue);
    return stored;
}

FrameStore::Stored FrameStore::storeSome(const DbcManager &catalogue, quint32 id, const quint8 *data, int size,
                                         qint64 timeMs, int maxWork)
{
    if (pending())
        finish(catalogue);
    // A catalogue deleted since leaves the guard null, so another one made at its address is not taken for it.
    if (m_catalogue.data() != &catalogue || m_catalogueGeneration != catalogue.generation()) {
        m_seriesOf.clear();
        m_catalogue = &catalogue;
        m_catalogueGeneration = catalogue.generation();
    }
    const DbcFrameDecoder &decoder = catalogue.decoder();
    if (m_decoded.size() < size_t(decoder.maxValues())) {
        m_decoded.resize(size_t(decoder.maxValues()));
        m_targets.resize(size_t(decoder.maxValues()));
    }
    int count = 0;
    m_message = decoder.decode(id, data, size, m_decoded.data(), count);
    m_next = 0;
    m_count = m_message < 0 ? 0 : count;
    m_dropped = false;
    if (m_count == 0)
        return Stored();
    m_timeMs = timeMs;
    m_database.noteFrameTime(timeMs);
    Stored stored;
    stored.decoded = true;
    stored.values = maxWork > 0 ? storeValues(catalogue, maxWork) : 0;
    stored.dropped = m_dropped;
    return stored;
}

int FrameStore::storeMore(const DbcManager &catalogue, int maxWork)
{
    if (maxWork <= 0)
        return 0;
    if (m_next < m_count) {
        if (m_catalogue.data() != &catalogue || m_catalogueGeneration != catalogue.generation()) {
            // The values name signals of the catalogue as it was.
            m_count = m_next = 0;
            return 0;
        }
        return storeValues(catalogue, maxWork);
    }
    if (!m_capDue)
        return 0;
    const int looked = m_database.trimStep(maxWork);
    m_capDue = m_database.trimming();
    return looked;
}

void FrameStore::finish(const DbcManager &catalogue)
{
    if (m_next < m_count)
        storeMore(catalogue, INT_MAX);
    if (m_capDue) {
        m_database.enforceSampleLimit();
        m_capDue = false;
    }
}

void FrameStore::clear()
{
    m_seriesOf.clear();
    m_catalogue = nullptr;
    m_count = m_next = 0;
    m_capDue = false;
}

std::vector<int> &FrameStore::seriesRow(const DbcManager &catalogue, int message)
{
    const QVector<DbcMessage> &messages = catalogue.messageDescriptions();
    if (m_seriesOf.size() < size_t(messages.size()))
        m_seriesOf.resize(size_t(messages.size()));
    std::vector<int> &row = m_seriesOf[size_t(message)];
    // A row of another size was made for another message: found again, never read past its end.
    const size_t signalCount = size_t(messages.at(message).signalList.size());
    if (row.size() != signalCount) {
        row.assign(signalCount, -1);
        // A message of many signals would otherwise grow the store's index many times over while a frame
        // is stored, each time rehashing every key at once.
        m_database.reserveSeries(m_database.seriesCount() + int(row.size()));
    }
    return row;
}
