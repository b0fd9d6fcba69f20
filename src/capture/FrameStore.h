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
//
// A frame of a very wide message (a quarter of a million signals) takes tens of milliseconds to store, the
// first one far more, as it makes every series, and the sample cap then trims as many series. A reader that
// keeps its time slices short stores such a frame in pieces: storeSome() stores a few of its values, and
// each storeMore() some more, then, once all are stored, trims some series if the cap asks.
class FrameStore
{
public:
    struct Stored
    {
        bool decoded = false; // some signal value came of the frame
        bool dropped = false; // a value older than its signal's latest was refused
        int values = 0;       // values taken by the call (stored or refused)
    };

    explicit FrameStore(WaveDatabase &database) : m_database(database) {}

    // Stores the whole frame and applies the sample cap.
    Stored store(const DbcManager &catalogue, quint32 id, const quint8 *data, int size, qint64 timeMs);

    // Decodes the frame, notes its time and stores at most maxWork of its values, leaving the rest to
    // storeMore(). A frame still pending is finished first, so that frames are stored in the order they came.
    Stored storeSome(const DbcManager &catalogue, quint32 id, const quint8 *data, int size, qint64 timeMs,
                     int maxWork);
    // Stores up to maxWork more values of that frame, or trims up to maxWork series for the sample cap once
    // they are all stored; gives the values or series taken. The values not stored yet are dropped when the
    // catalogue changed in between.
    int storeMore(const DbcManager &catalogue, int maxWork);
    // Whether storeMore() has work left of the frame.
    bool pending() const { return m_next < m_count || m_capDue; }

    // Forgets the series positions and a pending frame: the store was cleared.
    void clear();

private:
    int storeValues(const DbcManager &catalogue, int maxValues);
    void finish(const DbcManager &catalogue);
    std::vector<int> &seriesRow(const DbcManager &catalogue, int message);

    WaveDatabase &m_database;
    QPointer<const DbcManager> m_catalogue;
    quint64 m_catalogueGeneration = 0;
    std::vector<std::vector<int>> m_seriesOf; // per message, per signal: store position or -1
    std::vector<DbcDecodedValue> m_decoded;   // the frame being stored
    std::vector<int> m_targets;               // and the store position of each of its values, or -1
    int m_message = -1;                       // of the frame being stored
    int m_count = 0;                          // its values
    int m_next = 0;                           // the first of them not stored yet
    qint64 m_timeMs = 0;
    bool m_dropped = false;
    bool m_capDue = false;                    // the sample cap is to be applied after the frame
};
