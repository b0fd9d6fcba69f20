#pragma once

#include <QStringList>
#include <QtMessageHandler>

// Collects the program's debug lines while it lives (and still passes them on), so a test can ask whether
// a line was or was not written.
class DebugLines
{
public:
    DebugLines();
    ~DebugLines();
    DebugLines(const DebugLines &) = delete;
    DebugLines &operator=(const DebugLines &) = delete;

    QStringList lines() const { return m_lines; }
    // The lines that start with the text.
    QStringList startingWith(const QString &text) const;
    bool contains(const QString &line) const { return m_lines.contains(line); }
    // How often a failure came, as its lines tell it: 1 for each plain line, N for "<text> (repeated N times)".
    int timesReported(const QString &text) const;
    void clear() { m_lines.clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Drops the program's debug lines for good and prints the rest (warnings and worse) with their place: for
// tests and benches of the transfer code, which logs every block.
void quietDebugLines();
