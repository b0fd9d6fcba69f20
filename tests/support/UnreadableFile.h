#pragma once

#include <QString>

// What a bounded reader must refuse without reading it whole, for tests: a device that never ends, a FIFO
// that blocks whoever opens it until a writer comes, or a file one byte past the reader's bound (sparse, so
// that it costs nothing to make); and a regular file no one may read.
class UnreadableFile
{
public:
    // kind "device" gives "/dev/zero"; "fifo" makes a FIFO at path; "large" a file of bound + 1 bytes at
    // path; "denied" a file of bound bytes without any permission (root still reads it: see
    // UnprivilegedFiles). Returns the path to hand the reader, empty when it could not be made.
    static QString make(const QString &kind, const QString &path, qint64 bound);
};
