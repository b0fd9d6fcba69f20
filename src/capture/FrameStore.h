#pragma once

#include "DbcFrameDecoder.h"

#include <QPointer>
#include <QtGlobal>

#include <vector>

class DbcManager;
class WaveDatabase;

// Decodes CAN frames with the DBC catalogue and stores their values in the sample store: finds the series
// of each signal (once per catalogue and store), keeps the gap bookkeeping, and applies the sample cap after
// every frame. Live frames and the frames of a log alike.
class FrameStore
{
public:
    struct Stored
    {
        bool decoded = false; // some signal value came of the frame
        bool dropped = false; // a value older than its signal's latest was refused
    };

    explicit FrameStore(WaveDatabase &database) : m_database(database) {}

    Stored store(const DbcManager &catalogue, quint32 id, const quint8 *data, int size, qint64 timeMs);
    // Forgets the series positions: the store was cleared.
    void clear();

private:
    std::vector<int> &seriesRow(const DbcManager &catalogue, int message);

    WaveDatabase &m_database;
    QPointer<const DbcManager> m_catalogue;
    quint64 m_catalogueGeneration = 0;
    std::vector<std::vector<int>> m_seriesOf; // per message, per signal: store position or -1
    std::vector<DbcDecodedValue> m_decoded;   // the frame being stored
    std::vector<int> m_targets;               // and the store position of each of its values, or -1
};
