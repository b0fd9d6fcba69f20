#include "AscLoader.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

AscLoader::AscLoader(QObject *parent) : QObject(parent)
{
    m_nextSlice.setSingleShot(true);
    m_nextSlice.setInterval(0);
    connect(&m_nextSlice, &QTimer::timeout, this, &AscLoader::readSlice);
}

bool AscLoader::start(const QString &path)
{
    cancel();
    m_progress = 0;
    m_frameLines = 0;
    m_file.setFileName(path);
    // Opening a FIFO would wait for a writer on the GUI thread, and a device need never end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        m_error = QStringLiteral("not a regular file");
        return false;
    }
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_error = m_file.errorString();
        return false;
    }
    m_error.clear();
    m_headerLeft = kHeaderLines;
    readSlice();
    return true;
}

void AscLoader::cancel()
{
    ++m_generation;
    m_nextSlice.stop();
    m_file.close();
    m_buffer.clear();
    m_pos = 0;
    m_bufferOffset = 0;
    m_skippingLongLine = false;
    m_noLineEndHeld = false;
    m_framePending = false;
}

inline int AscLoader::takeFrame(const AscFrame *frame, int maxWork)
{
    if (!m_handler) {
        m_framePending = false;
        return 0;
    }
    const Taken taken = m_handler(frame, maxWork);
    m_framePending = taken.pending;
    return taken.work;
}

AscLoader::Step AscLoader::nextLine(const char *&line, qsizetype &size)
{
    // At most one block is read a step: however long a line, the caller looks at its clock between blocks.
    for (bool blockRead = false;; blockRead = true) {
        const char *data = m_buffer.constData() + m_pos;
        const qsizetype left = m_buffer.size() - m_pos;
        const char *eol = left > 0 && !m_noLineEndHeld
                              ? static_cast<const char *>(std::memchr(data, '\n', size_t(left)))
                              : nullptr;
        if (eol) {
            m_pos += (eol - data) + 1;
            if (m_skippingLongLine) {
                m_skippingLongLine = false;
                return Step::Skipped;
            }
            line = data;
            size = eol - data;
            return Step::Line;
        }
        if (m_file.atEnd()) {
            m_pos = m_buffer.size();
            m_noLineEndHeld = false;
            if (left == 0)
                return Step::End;
            if (m_skippingLongLine) {
                m_skippingLongLine = false;
                return Step::Skipped;
            }
            line = data; // the last line has no line end
            size = left;
            return Step::Line;
        }
        if (blockRead) {
            m_noLineEndHeld = true; // the next step reads on without searching this again
            return Step::Block;
        }
        // Keep the unfinished line at the front and read the next block behind it, into the same buffer.
        qsizetype keep = left;
        if (left > kMaxLineBytes) {
            m_skippingLongLine = true; // drop what is held; the rest of the line goes when its end is found
            keep = 0;
        } else if (left > 0 && m_pos > 0) {
            std::memmove(m_buffer.data(), m_buffer.constData() + m_pos, size_t(left));
        }
        m_bufferOffset += m_buffer.size() - keep;
        m_pos = 0;
        m_noLineEndHeld = false;
        m_buffer.resize(keep + kReadBytes);
        const qint64 got = m_file.read(m_buffer.data() + keep, kReadBytes);
        m_buffer.resize(keep + std::max<qint64>(got, 0));
        if (got <= 0 && !m_file.atEnd())
            return Step::End; // a read error ends the log here
    }
}

void AscLoader::readSlice()
{
    if (!m_file.isOpen())
        return;
    const quint64 generation = m_generation;
    QElapsedTimer clock;
    clock.start();
    // The clock is read once kWorkPerClockCheck of work is done (at most twice that between two looks) and
    // after every block of a long line; the first step of a slice always runs. A frame still held is
    // finished, a piece between two looks, before the next line is read.
    for (int work = 0;;) {
        if (work >= kWorkPerClockCheck) {
            work = 0;
            if (clock.elapsed() > m_sliceBudgetMs)
                break;
        }
        if (m_framePending) {
            work += std::max(1, takeFrame(nullptr, kWorkPerClockCheck - work));
            if (generation != m_generation)
                return; // the handler ended this load
            continue;
        }
        const char *line = nullptr;
        qsizetype size = 0;
        const Step step = nextLine(line, size);
        if (step == Step::End) {
            finish();
            return;
        }
        if (step == Step::Block) {
            work = kWorkPerClockCheck;
            continue;
        }
        work += kLineWork;
        if (m_headerLeft > 0) {
            --m_headerLeft;
            continue;
        }
        if (step == Step::Skipped || !AscParser::parseLine(line, size, m_frame))
            continue;
        ++m_frameLines;
        // A frame may take a whole measure at once: the usual frame is then stored in one call.
        work += takeFrame(&m_frame, kWorkPerClockCheck);
        if (generation != m_generation)
            return; // the handler ended this load
    }
    const qint64 fileSize = m_file.size();
    // 100 is said by the end of the load alone: a slice that read the last byte still leaves the end of the
    // file to be met by the next one.
    if (fileSize > 0)
        m_progress = int(std::min<qint64>((m_bufferOffset + m_pos) * 100 / fileSize, 99));
    emit progressChanged();
    m_nextSlice.start();
}

void AscLoader::finish()
{
    m_file.close();
    m_buffer.clear();
    m_pos = 0;
    m_bufferOffset = 0;
    m_progress = 100;
    emit finished();
}
