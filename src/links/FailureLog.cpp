/*
 * Limits repeated failure lines. report writes a new text at once and then counts its repeats,
 * writing a count line at most once per kLineGapMs. flushDue writes the counts that are due on
 * each poll and forgets texts that have gone quiet, and flushAll writes what is left and forgets
 * everything. All times come from the clock that was set.
 */
#include "FailureLog.h"

#include <QDebug>

#include <chrono>

FailureLog::FailureLog(Clock clock)
{
    setClock(std::move(clock));
}

void FailureLog::setClock(Clock clock)
{
    // A null clock falls back to steady_clock milliseconds, so now() always has something to call.
    if (clock) {
        m_clock = std::move(clock);
        return;
    }
    m_clock = [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
}

qint64 FailureLog::now() const
{
    return m_clock();
}

void FailureLog::write(const QString &text, int times)
{
    if (times <= 1)
        qDebug().noquote() << text;
    else
        qDebug().noquote() << text << QStringLiteral("(repeated %1 times)").arg(times);
}

void FailureLog::report(const QString &text)
{
    const qint64 t = now();
    auto it = m_entries.find(text);
    if (it == m_entries.end()) {
        // Making room before the insert keeps the table at kMaxTexts entries at most.
        makeRoom();
        m_entries.insert(text, Entry{t, 0});
        write(text, 1);
        return;
    }
    ++it->unwritten;
    // For example, with the first line at 0 ms, repeats at 300 and 700 ms are only counted; a
    // repeat at 1000 ms writes "(repeated 3 times)" and resets the count.
    if (t - it->lastLineMs < kLineGapMs)
        return;
    write(text, it->unwritten);
    it->lastLineMs = t;
    it->unwritten = 0;
}

void FailureLog::flushDue()
{
    if (m_entries.isEmpty())
        return;
    const qint64 t = now();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (t - it->lastLineMs < kLineGapMs) {
            ++it;
            continue;
        }
        if (it->unwritten > 0) {
            write(it.key(), it->unwritten);
            it->lastLineMs = t;
            it->unwritten = 0;
            ++it;
        } else {
            // Quiet for a second: the next time it comes it is new again and written at once.
            it = m_entries.erase(it);
        }
    }
}

void FailureLog::flushAll()
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (it->unwritten > 0)
            write(it.key(), it->unwritten);
    m_entries.clear();
}

void FailureLog::makeRoom()
{
    if (m_entries.size() < kMaxTexts)
        return;
    // The entry whose last line is oldest is let go, and its pending count is written first.
    auto oldest = m_entries.begin();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->lastLineMs < oldest->lastLineMs)
            oldest = it;
    if (oldest->unwritten > 0)
        write(oldest.key(), oldest->unwritten);
    m_entries.erase(oldest);
}
