#pragma once

#include "CanMsg.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTimer>

// The CAN log: every CAN message received on a CAN link becomes one line of a Vector ASCII log (.asc) in the
// working directory, named "canMsgLog" + creation time "yyMMddhhmmss" + ".asc". The text of a line is a pure
// function of the message and its time (line()); the file handling sits beside it.
//
// The lines reach the disk (the system's cache, which outlives the program) at most kFlushMs after they were
// written: a crash loses the last half second, not the minutes of frames that the file's buffer holds on a
// quiet bus. A precise timer of the thread's event loop flushes kFlushTimerMs after the first line held back
// (a coarse one may fire 5 % late); the rest of kFlushMs is left for the event loop, which other work (a tick,
// a slice of .asc loading) holds up for a while. While messages come faster than the loop turns, the line
// written kFlushTimerMs after the last flush (by its message time) flushes.
//
// A file never replaces an existing one: a second log started within the same second is named with "_1",
// "_2", ... before ".asc", so the earlier log keeps its lines.
class CanLogWriter
{
public:
    static constexpr qint64 kRotateBytes = 0x4000000;  // 64 MiB; the line that passes it ends the file
    static constexpr int kMaxNameTries = 1000;        // files of one second before giving up
    static constexpr int kFlushMs = 500;              // longest time a line waits in the buffer
    static constexpr int kFlushTimerMs = 400;         // after the first line held back, or after the last flush

    // "12.346 1 6d2  Rx d  8 06 00 00 00 00 00 00 00\r\n": seconds with three decimals, channel 1, the
    // identifier in lower-case hex ("x" after an extended one), the length, then all eight data bytes
    // whatever the length. Remote messages are written the same way.
    static QByteArray line(const CanMsg &msg, qint64 elapsedMs);
    // The three header lines; the date line is in English whatever the system's language.
    static QByteArray header(const QDateTime &created);
    // The name without a suffix, e.g. "canMsgLog260314093015.asc".
    static QString baseFileName(const QDateTime &created);

    CanLogWriter();
    CanLogWriter(const CanLogWriter &) = delete;
    CanLogWriter &operator=(const CanLogWriter &) = delete;

    // Closes the current file and starts a new one named after `now`. False (and a debug line) when no file
    // could be created; lines are then dropped until the next successful open.
    bool open(const QDateTime &now = QDateTime::currentDateTime());
    // Appends one line; a line that takes the file past the rotation size is its last one. A line the file
    // does not take is lost: the first such line of a file is reported (a warning), and the file, which no
    // longer grows, is kept rather than replaced by new ones that the disk would not take either.
    void write(const CanMsg &msg, qint64 elapsedMs);
    void close();

    bool isOpen() const { return m_file.isOpen(); }
    // The current (or last) file's name as given to the file, relative to the working directory.
    QString fileName() const { return m_file.fileName(); }
    // What the current file took: on disk, or in its buffer on the way there.
    qint64 bytesWritten() const { return m_bytes; }
    void setRotateBytes(qint64 bytes) { m_rotateBytes = bytes; }
    qint64 rotateBytes() const { return m_rotateBytes; }

private:
    void append(const QByteArray &text);
    // False (and reported) when the buffer could not go out.
    bool flushed();
    void reportWriteFailure();

    QFile m_file;
    qint64 m_bytes = 0;
    bool m_writeFailed = false;  // reported for the current file
    qint64 m_rotateBytes = kRotateBytes;
    QTimer m_flushTimer;         // runs while lines wait in the buffer
    qint64 m_flushedAtMs = 0;    // message time of the last flush
};
