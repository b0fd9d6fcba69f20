#pragma once

#include <QString>
#include <QtGlobal>

// The bound state of one load of a workbook, and of the save that follows it: how many bytes Qt's XML stream
// reader may still take from the package's parts, and the first failure with its text. The load hands its
// context down to every reader of a part; each reports a failure to it and gives false, so the load ends with
// one reason, the first one met.
class XlsxReadContext
{
public:
    // Bytes of all parts together that Qt's XML stream reader may take for one load and its save. It takes
    // about half a second for 8 MiB of small elements on a busy machine, against a fraction of that for the
    // strict scanner, which reads what spreadsheet programs write of the large parts (worksheet, shared
    // strings, styles, calculation chain). The stream reader reads the small parts around them (a few
    // kilobytes), and what the scanner leaves to it: a sheet or shared strings under a namespace prefix or
    // with CDATA, forms spreadsheet programs do not write.
    static constexpr qint64 kMaxStreamBytes = 8LL * 1024 * 1024;

    explicit XlsxReadContext(qint64 streamBytes = kMaxStreamBytes) : m_streamTotal(streamBytes), m_streamLeft(streamBytes)
    {
    }

    qint64 streamBytesTotal() const { return m_streamTotal; }
    // How much of a part of `size` bytes the stream reader may read, taken from what is left: the whole part
    // while the share lasts, else the rest of the share.
    qint64 takeStreamBytes(qint64 size);

    // Each keeps the first failure and gives false. A failure at a bound (a count, a length, the stream
    // reader's share) is told apart from a part that is not well-formed or cannot be read.
    bool fail(const QString &why);
    bool failAtBound(const QString &why);
    bool failed() const { return m_failure != Failure::None; }
    bool failedAtBound() const { return m_failure == Failure::Bound; }
    QString errorString() const { return m_error; }
    // For a part the load can do without: forgets its failure unless it was at a bound. True when no failure
    // is left.
    bool forgive();

private:
    enum class Failure : quint8 { None, Content, Bound };

    bool keep(Failure failure, const QString &why);

    qint64 m_streamTotal;
    qint64 m_streamLeft;
    Failure m_failure = Failure::None;
    QString m_error;
};
