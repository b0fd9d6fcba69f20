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
// skipped a block at a time, with a look at the clock after each block, and the lines after it are read;
// a frame of a very wide message is stored a piece at a time, with a look at the clock after each piece.
// The first three lines are the header. A cancelled load reads nothing more: its pending slice never runs.
class AscLoader : public QObject
{
    Q_OBJECT

public:
    // What the handler did in one call: its work (values stored, or series trimmed for the store's cap),
    // and whether it still holds work of the frame.
    struct Taken
    {
        int work = 0;
        bool pending = false;
    };
    // Called with a frame of the log, or with none for more work of the frame it holds; does at most maxWork
    // a call. While it holds some, the loader calls it again, looking at its clock between calls, before it
    // reads on.
    using FrameHandler = std::function<Taken(const AscFrame *frame, int maxWork)>;

    static constexpr int kSliceMs = 49;            // nothing is started after this much work in one slice
    static constexpr int kHeaderLines = 3;
    static constexpr qsizetype kMaxLineBytes = 65536; // a longer line cannot be a frame: skipped unread
    static constexpr qint64 kReadBytes = 1 << 20;     // one read: the most work between two looks at the clock
    // The clock is read by work done, not by lines: one frame can carry a quarter of a million values. A
    // stored value (or a series trimmed for the store's cap) is one unit of work, a line kLineWork; a usual
    // line with its values takes well under a microsecond, and a look at the clock about as long as storing
    // a value. Between two looks lie at most 32 lines of up to kMaxLineBytes, or a fraction of a
    // millisecond of the handler's work.
    static constexpr int kLineWork = 8;
    static constexpr int kWorkPerClockCheck = 32 * kLineWork;

    explicit AscLoader(QObject *parent = nullptr);

    void setFrameHandler(FrameHandler handler) { m_handler = std::move(handler); }
    // Work per slice; a negative budget ends every slice at the first look at the clock, after
    // kWorkPerClockCheck of work or one block of a long line (tests).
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
    int takeFrame(const AscFrame *frame, int maxWork);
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
    bool m_framePending = false;  // the handler holds work of the last frame
    int m_headerLeft = 0;
    int m_progress = 0;
    qint64 m_frameLines = 0;
    quint64 m_generation = 0;     // changes on every start and cancel
    AscFrame m_frame;
};
