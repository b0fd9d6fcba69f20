#include "BoundedFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr qint64 kReadChunk = 1 << 20; // reading in pieces: asking for the whole limit at once would reserve it

} // namespace

bool BoundedFile::read(const QString &path, qint64 maxBytes, QByteArray &bytes, QString &error)
{
    bytes.clear();
    // Type and size come from the file system before the file is opened: opening a FIFO waits for a writer.
    const QFileInfo info(path);
    if (!info.exists()) {
        error = QStringLiteral("no such file");
        return false;
    }
    if (!info.isFile()) {
        error = QStringLiteral("not a regular file");
        return false;
    }
    const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(maxBytes);
    if (info.size() > maxBytes) {
        error = tooLarge;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    bytes.reserve(info.size()); // the usual case: the file is as long as it was a moment ago
    while (bytes.size() <= maxBytes) {
        const QByteArray piece = file.read(std::min(kReadChunk, maxBytes + 1 - bytes.size()));
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        bytes.clear();
        return false;
    }
    if (bytes.size() > maxBytes) {
        error = tooLarge;
        bytes.clear();
        return false;
    }
    return true;
}
