#include "FrameStore.h"

#include "DbcManager.h"
#include "WaveDatabase.h"

#include <cmath>

FrameStore::Stored FrameStore::store(const DbcManager &catalogue, quint32 id, const quint8 *data, int size,
                                     qint64 timeMs)
{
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
    const int message = decoder.decode(id, data, size, m_decoded.data(), count);
    if (message < 0 || count == 0)
        return Stored();
    m_database.noteFrameTime(timeMs);

    // The series of one frame lie all over the store: find them all and ask for the cache lines their
    // appends write before the first append, so that those lines arrive together rather than one by one.
    std::vector<int> &row = seriesRow(catalogue, message);
    for (int k = 0; k < count; ++k) {
        const DbcDecodedValue &decoded = m_decoded[size_t(k)];
        int &series = row[size_t(decoded.signalIndex)];
        if (!std::isfinite(decoded.value)) {
            m_targets[size_t(k)] = -1;
            continue;
        }
        if (series < 0) {
            const DbcMessage &msg = catalogue.messageDescriptions().at(message);
            const QString &name = msg.signalList.at(decoded.signalIndex).name;
            series = m_database.seriesIndex(msg.name.isEmpty() ? name : msg.name + QLatin1Char('.') + name);
        }
        m_targets[size_t(k)] = series;
        m_database.prefetchAppend(series);
    }
    Stored stored;
    stored.decoded = true;
    for (int k = 0; k < count; ++k) {
        const int series = m_targets[size_t(k)];
        if (series >= 0 && !m_database.addSample(series, timeMs, m_decoded[size_t(k)].value))
            stored.dropped = true;
    }
    m_database.enforceSampleLimit();
    return stored;
}

void FrameStore::clear()
{
    m_seriesOf.clear();
    m_catalogue = nullptr;
}

std::vector<int> &FrameStore::seriesRow(const DbcManager &catalogue, int message)
{
    const QVector<DbcMessage> &messages = catalogue.messageDescriptions();
    if (m_seriesOf.size() < size_t(messages.size()))
        m_seriesOf.resize(size_t(messages.size()));
    std::vector<int> &row = m_seriesOf[size_t(message)];
    // A row of another size was made for another message: found again, never read past its end.
    const size_t signalCount = size_t(messages.at(message).signalList.size());
    if (row.size() != signalCount)
        row.assign(signalCount, -1);
    return row;
}
