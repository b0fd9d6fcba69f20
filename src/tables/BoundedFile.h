#pragma once

#include <QByteArray>
#include <QString>

// Reads a whole file that must be a regular file of at most a given size. Anything else (a folder, a FIFO, a
// device, a file past the size) is refused before it is opened, so that a path naming "/dev/zero" or a pipe
// can neither exhaust memory nor block the caller; a file that grows while it is read is cut off at one byte
// past the size and refused as well.
class BoundedFile
{
public:
    // True with the whole content in bytes; false with the reason in error.
    static bool read(const QString &path, qint64 maxBytes, QByteArray &bytes, QString &error);
};
