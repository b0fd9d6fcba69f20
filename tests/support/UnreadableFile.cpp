/*
 * Makes each kind of input that a bounded reader must refuse. It returns the path on success, and
 * an empty string on failure or for an unknown kind.
 */
#include "UnreadableFile.h"

#include <QFile>

#include <sys/stat.h>

QString UnreadableFile::make(const QString &kind, const QString &path, qint64 bound)
{
    if (kind == QLatin1String("device"))
        return QStringLiteral("/dev/zero");
    if (kind == QLatin1String("fifo"))
        return mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
    if (kind == QLatin1String("large")) {
        QFile file(path);
        // Resizing an empty file to bound + 1 gives it that length without writing any bytes. With
        // bound 1024, the file is 1025 bytes long.
        return file.open(QIODevice::WriteOnly) && file.resize(bound + 1) ? path : QString();
    }
    if (kind == QLatin1String("denied")) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bound, 'x')) == bound
                       && file.setPermissions(QFileDevice::Permissions())
                   ? path
                   : QString();
    }
    return QString();
}
