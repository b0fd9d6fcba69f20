// Reading a whole file within a bound: what is read, and what is refused without being opened or read whole.

#include "BoundedFile.h"
#include "UnreadableFile.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Each row's size is measured against this bound: 16 bytes read, 17 are refused with "larger than
// 16 bytes".
constexpr qint64 kLimit = 16;

} // namespace

class BoundedFileTest : public QObject
{
    Q_OBJECT

private slots:
    void readsOnlyRegularFilesWithinTheBound_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error"); // empty: read

        QTest::newRow("empty file") << "file" << QByteArray() << QString();
        QTest::newRow("at the bound") << "file" << QByteArray(kLimit, 'x') << QString();
        QTest::newRow("one byte past the bound") << "file" << QByteArray(kLimit + 1, 'x') << "larger than 16 bytes";
        QTest::newRow("a link to a file") << "link" << QByteArray("BO_ 1 M: 8 E\n") << QString();
        QTest::newRow("missing") << "missing" << QByteArray() << "no such file";
        QTest::newRow("a folder") << "folder" << QByteArray() << "not a regular file";
        QTest::newRow("a FIFO") << "fifo" << QByteArray() << "not a regular file";
        QTest::newRow("a device") << "device" << QByteArray() << "not a regular file";
        // Files of /proc say they are empty and are not: what is read is bounded, not what the size says.
        QTest::newRow("longer than its size says") << "proc" << QByteArray() << "larger than 16 bytes";
    }

    void readsOnlyRegularFilesWithinTheBound()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);

        // Each row gets its own temporary folder, and "f" is the file written in it.
        QTemporaryDir dir;
        QString path = dir.filePath("f");
        if (kind == "file" || kind == "link") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
            file.close();
            if (kind == "link") {
                // The read goes through "l", so the bytes compared are those of "f".
                QVERIFY(QFile::link(path, dir.filePath("l")));
                path = dir.filePath("l");
            }
        } else if (kind == "folder") {
            // The folder row reads the temporary folder itself.
            path = dir.path();
        } else if (kind == "fifo" || kind == "device") {
            // An empty path means the FIFO or device could not be made, and the row fails here.
            path = UnreadableFile::make(kind, path, kLimit);
            QVERIFY(!path.isEmpty());
        } else if (kind == "proc") {
            path = "/proc/self/status";
        }

        // Starting from "old" shows that a read replaces the bytes rather than appending, and that
        // a refusal empties them.
        QByteArray bytes("old");
        QString reason;
        const bool read = BoundedFile::read(path, kLimit, bytes, reason);
        // A read succeeds exactly when the row expects no error text.
        QCOMPARE(read, error.isEmpty());
        if (read) {
            QCOMPARE(bytes, content);
        } else {
            QVERIFY(bytes.isEmpty());
            QCOMPARE(reason, error);
        }
    }
};

QTEST_GUILESS_MAIN(BoundedFileTest)
#include "BoundedFileTest.moc"
