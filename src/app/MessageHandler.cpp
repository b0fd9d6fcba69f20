/*
 * Sends every Qt message of the process into one shared log file. openLog opens the file and
 * installs the handler, messageHandler formats each message into one line and appends it under
 * logMutex, and closeLog frees the stream and then the file. A thread-local flag drops any message
 * raised while the same thread writes or releases the log.
 */
#include "MessageHandler.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>

QFile *logFile = nullptr;
QTextStream *logStream = nullptr;
QMutex logMutex;

namespace {

// True while this thread writes or releases the log; a message raised meanwhile is dropped.
thread_local bool t_inLog = false;

const char *levelTag(QtMsgType type)
{
    // Values 0 to 4 are Qt's debug, warning, critical, fatal and info types; any other value is
    // tagged Trace.
    switch (static_cast<int>(type)) {
    case 0:
        return " [Debug] ";
    case 1:
        return " [Warning] ";
    case 2:
        return " [Critical] ";
    case 3:
        return " [Fatal] ";
    case 4:
        return " [Info] ";
    default:
        return " [Trace] ";
    }
}

} // namespace

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (t_inLog)
        return;

    QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    line += QLatin1String(levelTag(type));
    // A message without a source file gets an empty name, and its line number is still written.
    line += QLatin1Char(' ') + QString::fromUtf8(context.file ? context.file : "");
    line += QLatin1Char('<') + QString::number(context.line) + QLatin1String(">: ");
    line += msg;

    // Set before taking the lock, so a warning Qt raises during the write returns at once instead
    // of waiting on logMutex, which this thread already holds.
    t_inLog = true;
    {
        QMutexLocker lock(&logMutex);
        if (logFile && logStream && logFile->isOpen()) {
            *logStream << line << "\r\n";
            logStream->flush();
        }
    }
    t_inLog = false;
}

void openLog(const QString &fileName)
{
    const QFileInfo info(fileName);
    // A path that is not a regular file is never removed here.
    if (info.isFile() && info.size() > kLogMaxBytes)
        QFile::remove(fileName);

    auto *file = new QFile(fileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        delete file;
        file = nullptr;
    }
    {
        QMutexLocker lock(&logMutex);
        logFile = file;
        // The file and stream are swapped in under the lock, so a message on another thread never
        // sees one without the other.
        logStream = file ? new QTextStream(file) : nullptr;
    }
    qInstallMessageHandler(messageHandler);
}

void closeLog()
{
    t_inLog = true;
    {
        QMutexLocker lock(&logMutex);
        delete logStream;
        logStream = nullptr;
        delete logFile;
        logFile = nullptr;
    }
    t_inLog = false;
}
