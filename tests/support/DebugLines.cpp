/*
 * Captures Qt messages for tests. The constructor installs a static handler that appends each
 * message to the current object through a global pointer and forwards it to the handler it
 * replaced; the destructor restores that handler. Only the newest instance receives lines.
 */
#include "DebugLines.h"

#include <QRegularExpression>

#include <cstdio>

namespace {
DebugLines *g_current = nullptr;
QtMessageHandler g_previous = nullptr;
} // namespace

DebugLines::DebugLines()
{
    m_previous = qInstallMessageHandler(&DebugLines::handler);
    g_previous = m_previous;
    g_current = this;
}

DebugLines::~DebugLines()
{
    qInstallMessageHandler(m_previous);
    g_current = nullptr;
    g_previous = nullptr;
}

QStringList DebugLines::startingWith(const QString &text) const
{
    QStringList out;
    for (const QString &line : m_lines)
        if (line.startsWith(text))
            out.append(line);
    return out;
}

int DebugLines::timesReported(const QString &text) const
{
    // Each exact line counts once, and the text followed by " (repeated N times)" adds N; for
    // example, "x" and "x (repeated 3 times)" give 4.
    static const QRegularExpression repeated(QStringLiteral("^ \\(repeated (\\d+) times\\)$"));
    int times = 0;
    for (const QString &line : m_lines) {
        if (line == text) {
            ++times;
        } else if (line.startsWith(text)) {
            const QRegularExpressionMatch match = repeated.match(line.mid(text.size()));
            if (match.hasMatch())
                times += match.captured(1).toInt();
        }
    }
    return times;
}

void DebugLines::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_current)
        g_current->m_lines.append(message);
    if (g_previous)
        g_previous(type, context, message);
}

void quietDebugLines()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        // Debug messages are dropped and not passed to any earlier handler.
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s (%s:%d)\n", qPrintable(text), context.file ? context.file : "", context.line);
    });
}
