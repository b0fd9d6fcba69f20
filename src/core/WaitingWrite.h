#pragma once

#include <QList>
#include <QObject>
#include <QString>

class AcMotorDebug;

// A confirmed firmware write until it reaches its bootloader step. The command queue is the one fact: the write
// waits while one of its states is queued (2 and 7, queued only by a confirmation, state 7 running in one tick
// and queueing 8; or 8, queued by state 7 or by the second confirmation), so no path that drops a state leaves
// a write waiting without one. It never goes while the motor of the AC motor page may run; every way it ends
// before its bootloader step is told once; and once the AC motor exchange has held it (a stop still to be
// echoed) for kHeldShownTicks, what it waits for is shown.
class WaitingWrite : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHeldShownTicks = 62;  // a write held this long (1 s) shows what it waits for

    explicit WaitingWrite(QList<unsigned> &queue, QObject *parent = nullptr);

    // One of the states a waiting write has queued.
    static bool isItsState(unsigned state);
    bool waiting() const;
    // Queues the write: the controller's identity read first, or the bootloader step alone.
    void queue(bool readIdentity);
    // True while the motor of the AC motor page cannot run, or (with `mayWait`, at the confirmation) while a
    // stop owed to it is still awaited, which the exchange goes on sending. Otherwise the write ends, told.
    bool motorLetsGo(const AcMotorDebug *acMotorDebug, bool mayWait);
    // The write ends before its bootloader step: its queued states go, and `why` is told.
    void end(const QString &why);
    // One tick; `held`: the AC motor exchange goes before the waiting write.
    void countHeld(bool held);
    // What a write held long enough waits for; empty otherwise.
    QString waitText() const;

signals:
    void ended(QString why);
    void waitShownChanged();

private:
    bool shown() const { return m_heldTicks >= kHeldShownTicks; }

    QList<unsigned> &m_queue;
    int m_heldTicks = 0;  // ticks the waiting write has been held by the AC motor exchange
};
