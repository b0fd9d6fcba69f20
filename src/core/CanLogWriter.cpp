#include "CanLogWriter.h"

#include <QDebug>
#include <QLocale>

#include <charconv>

namespace {

char *putText(char *out, const char *text)
{
    while (*text)
        *out++ = *text++;
    return out;
}

} // namespace

CanLogWriter::CanLogWriter()
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setTimerType(Qt::PreciseTimer);
    m_flushTimer.setInterval(kFlushTimerMs);
    QObject::connect(&m_flushTimer, &QTimer::timeout, [this] {
        if (m_file.isOpen())
            flushed();
    });
}

QByteArray CanLogWriter::line(const CanMsg &msg, qint64 elapsedMs)
{
    static const char kHex[] = "0123456789abcdef";
    // Written by hand rather than by argument replacement: one line per received message must stay cheap.
    // The text is what "%1 1 %2" + "x" + "  Rx d  " + "%1 " + eight "%02x" bytes would give, with the time
    // as seconds, 'f', 3 decimals.
    char buffer[96];
    char *const end = buffer + sizeof buffer;
    char *out = buffer;
    const unsigned long long ms = elapsedMs < 0 ? 0 : static_cast<unsigned long long>(elapsedMs);
    out = std::to_chars(out, end, ms / 1000).ptr;
    *out++ = '.';
    const unsigned fraction = unsigned(ms % 1000);
    *out++ = char('0' + fraction / 100);
    *out++ = char('0' + fraction / 10 % 10);
    *out++ = char('0' + fraction % 10);
    out = putText(out, " 1 ");
    out = std::to_chars(out, end, msg.id, 16).ptr;  // lower-case digits
    if (msg.extended)
        *out++ = 'x';
    out = putText(out, "  Rx d  ");
    out = std::to_chars(out, end, unsigned(msg.length)).ptr;
    for (int i = 0; i < 8; ++i) {
        *out++ = ' ';
        *out++ = kHex[msg.data[i] >> 4];
        *out++ = kHex[msg.data[i] & 0xF];
    }
    *out++ = '\r';
    *out++ = '\n';
    return QByteArray(buffer, int(out - buffer));
}

QByteArray CanLogWriter::header(const QDateTime &created)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QByteArray text = "date " + english.toString(created, QStringLiteral("ddd MMM d hh:mm:ss yyyy")).toLatin1();
    text += "\r\nbase hex  timestamps absolute\r\nno internal events logged\r\n";
    return text;
}

QString CanLogWriter::baseFileName(const QDateTime &created)
{
    return QStringLiteral("canMsgLog") + created.toString(QStringLiteral("yyMMddhhmmss")) + QStringLiteral(".asc");
}

bool CanLogWriter::open(const QDateTime &now)
{
    close();
    const QString base = baseFileName(now);
    const QString stem = base.left(base.size() - 4);  // without ".asc"
    QString name;
    // NewOnly makes the existence test and the creation one step, so no existing log is ever truncated.
    for (int n = 0; n < kMaxNameTries; ++n) {
        name = n == 0 ? base : stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".asc");
        m_file.setFileName(name);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (!QFile::exists(name))
            break;  // not a name clash: the folder refuses new files
    }
    if (!m_file.isOpen()) {
        qDebug() << "canMsgLog Create Fail!" << name << m_file.errorString();
        return false;
    }
    m_bytes = 0;
    m_writeFailed = false;
    append(header(now));
    qDebug() << "canMsgLog Create OK!" << name;
    return true;
}

void CanLogWriter::write(const CanMsg &msg, qint64 elapsedMs)
{
    if (!m_file.isOpen())
        return;
    append(line(msg, elapsedMs));
    if (elapsedMs - m_flushedAtMs >= kFlushTimerMs) {
        m_flushedAtMs = elapsedMs;
        flushed();
    } else if (!m_flushTimer.isActive()) {
        m_flushTimer.start();
    }
    // A file the disk no longer takes grows no more, so it is kept: each new one would stay empty. The
    // buffer goes out first, so a disk that filled up unnoticed is found here rather than in the new file.
    if (m_bytes > m_rotateBytes && flushed())
        open();
}

void CanLogWriter::append(const QByteArray &text)
{
    // Counted from what the file took (written, or held in its buffer to be written): asking the file for
    // its size would flush the buffer after every line, and counting the line itself would go on past a
    // full disk.
    const qint64 taken = m_file.write(text);
    if (taken > 0)
        m_bytes += taken;
    if (taken != text.size())
        reportWriteFailure();
}

bool CanLogWriter::flushed()
{
    m_flushTimer.stop();
    if (m_file.flush())
        return true;
    reportWriteFailure();
    return false;
}

void CanLogWriter::reportWriteFailure()
{
    // Once a file: on a full disk every further line fails the same way.
    if (m_writeFailed)
        return;
    m_writeFailed = true;
    qWarning() << "canMsgLog Write Fail!" << m_file.fileName() << m_file.errorString();
}

void CanLogWriter::close()
{
    if (!m_file.isOpen())
        return;
    flushed();
    m_file.close();
}
