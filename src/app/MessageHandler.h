#pragma once

#include <QFile>
#include <QMutex>
#include <QString>
#include <QTextStream>
#include <QtGlobal>

// The text log "log.txt": every Qt message of the process, QML's console output included, becomes one line
// "yyyy-MM-dd hh:mm:ss.zzz [Level]  file<line>: text\r\n".

// Above this size an existing log is removed at start-up (a log of exactly this size is kept).
constexpr qint64 kLogMaxBytes = 0xA00000;

extern QFile *logFile;          // null while no log is open
extern QTextStream *logStream;  // the stream on logFile
extern QMutex logMutex;         // serialises the writes of messageHandler

// The process-wide message handler. It writes only while logFile is open, and drops any message raised
// while the same thread is already inside it (Qt reports failed file writes as warnings), so it can never
// call itself or wait on its own lock.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// Removes the log when it is larger than kLogMaxBytes, opens it for appending and installs messageHandler.
// A log that cannot be opened leaves the program running without a log.
void openLog(const QString &fileName);

// Releases the stream and the file under the lock; messages after this are no longer written.
void closeLog();
