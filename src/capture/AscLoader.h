#pragma once

#include "AscParser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <functional>

// Reads a .asc log in slices of about 50 ms of work, handing every frame line to a handler, so that the
// event loop keeps running between slices however large the log is, and whatever it holds: a line far too
// long to be a frame (a log padded or cut by a crashed logger, a run of NUL bytes, no line end at all) is
// skipped a block at a time, with a look at the clock after each block, and the lines after it are read.
// The first three lines are the header. A cancelled load reads nothing more: its pending slice never runs.
class AscLoader : public QObject
{
    Q_OBJECT

public:
    using FrameHandler = std::function<void(const AscFrame &)>;

    static constexpr int kSliceMs = 49;            // no line is started after this much work in one slice
    static constexpr int kHeaderLines = 3;
    static constexpr qsizetype kMaxLineBytes = 65536; // a longer line cannot be a frame: skipped unread
    static constexpr qint64 kReadBytes = 1 << 20;     // one read: the most work between two looks at the clock
    // A usual line takes well under a microsecond, and a look at the clock nearly as long as parsing it.
    static constexpr int kLinesPerClockCheck = 32;

    explicit AscLoader(QObject *parent = nullptr);

    void setFrameHandler(FrameHandler handler) { m_handler = std::move(handler); }
    // Work per slice; a negative budget ends every slice at the first look at the clock, after
    // kLinesPerClockCheck lines or one block of a long line (tests).
    void setSliceBudgetMs(int ms) { m_sliceBudgetMs = ms; }

    // Opens the log and reads the first slice at once. False when it cannot be opened (see errorString()).
    bool start(const QString &path);
    void cancel();
    bool isLoading() const { return m_file.isOpen(); }
    QString errorString() const { return m_error; }
    // 0 to 100: per cent of the log's bytes read.
    int progress() const { return m_progress; }
    qint64 frameLines() const { return m_frameLines; }

signals:
    void progressChanged();
    void finished();

private:
    enum class Step {
        Line,       // a whole line (the last one may lack its line end)
        Skipped,    // the end of a line too long to be a frame
        Block,      // one more block read, and no line end in what is held
        End,        // the end of the file, or a read error
    };

    void readSlice();
    Step nextLine(const char *&line, qsizetype &size);
    void finish();

    FrameHandler m_handler;
    int m_sliceBudgetMs = kSliceMs;
    QFile m_file;
    QTimer m_nextSlice;
    QString m_error;
    QByteArray m_buffer;
    qsizetype m_pos = 0;          // next unread byte of m_buffer
    qint64 m_bufferOffset = 0;    // file position of m_buffer[0]
    bool m_skippingLongLine = false;
    bool m_noLineEndHeld = false; // what m_buffer holds from m_pos on was searched: no line end in it
    int m_headerLeft = 0;
    int m_progress = 0;
    qint64 m_frameLines = 0;
    quint64 m_generation = 0;     // changes on every start and cancel
    AscFrame m_frame;
};
