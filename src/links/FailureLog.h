#pragma once

#include <QHash>
#include <QString>

#include <functional>

// Debug lines for failures that may come on every poll (an adapter in bus-off answers every read with the same
// error): each failure text is written when it first comes, then at most once a second while it keeps coming,
// with how often it came since its last line, so a failure that lasts an hour costs a few thousand lines, not a
// few hundred thousand. Different texts are counted apart.
class FailureLog
{
public:
    // Milliseconds on a clock that never goes back; the default is the system's monotonic clock.
    using Clock = std::function<qint64()>;

    static constexpr qint64 kLineGapMs = 1000;  // between two lines of one failure
    static constexpr int kMaxTexts = 32;        // failures followed at once; the quietest is let go past that

    explicit FailureLog(Clock clock = Clock());

    void setClock(Clock clock);

    // One failure: written at once when it is new or its last line is at least a second old, else counted.
    void report(const QString &text);
    // Writes the count of each failure that came again since its line, once that line is a second old. Called
    // on every poll, so a failure that has stopped still gets its count written.
    void flushDue();
    // Writes every count still unwritten and forgets every failure (the link they belong to closes).
    void flushAll();

private:
    struct Entry
    {
        qint64 lastLineMs = 0;
        int unwritten = 0;  // times it came since its last line
    };

    qint64 now() const;
    static void write(const QString &text, int times);
    void makeRoom();

    Clock m_clock;
    QHash<QString, Entry> m_entries;
};
