// The CAN log: line text, header, file names and rotation of the writer, and the log that BackEnd writes for
// the messages of a CAN link, read back by python-can's ASC reader.
#include "BackEnd.h"
#include "CanLogWriter.h"
#include "FakeController.h"
#include "FakeLinkOpen.h"
#include "FileReveal.h"
#include "FileSizeLimit.h"
#include "LinkKind.h"
#include "PeerProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

CanMsg message(uint32_t id, const QByteArray &data, bool extended = false, bool remote = false)
{
    CanMsg msg;
    msg.id = id;
    msg.length = uint8_t(data.size());
    std::memcpy(msg.data, data.constData(), size_t(data.size()));
    msg.extended = extended ? 1 : 0;
    msg.remote = remote ? 1 : 0;
    return msg;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList logFiles()
{
    return QDir().entryList({QStringLiteral("canMsgLog*.asc")}, QDir::Files, QDir::Name);
}

const QDateTime kCreated(QDate(2026, 3, 14), QTime(9, 30, 15));
const QByteArray kHeader = "date Sat Mar 14 09:30:15 2026\r\n"
                           "base hex  timestamps absolute\r\n"
                           "no internal events logged\r\n";

// Reads an .asc file with python-can and prints one line per message:
// "<seconds> <id hex> <ext 0/1> <dlc> <data hex>".
const char kAscReader[] = R"(
import sys, can
for m in can.ASCReader(sys.argv[1]):
    print("%.3f %x %d %d %s" % (m.timestamp, m.arbitration_id, int(m.is_extended_id), m.dlc, m.data.hex()))
)";

} // namespace

class CanLogWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        linkKind = LinkNone;
        for (const QString &name : logFiles())
            QFile::remove(name);
    }

    void cleanup()
    {
        FileReveal::setHandler({});
        QLocale::setDefault(QLocale::c());
        linkKind = LinkNone;
    }

    void lineText_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("reply message") << 0x6D2u << QByteArray::fromHex("0600000000000000") << false << false
                                       << qint64(12346) << QByteArray("12.346 1 6d2  Rx d  8 06 00 00 00 00 00 00 00\r\n");
        // A short message still lists eight bytes; the ones past its length are zero.
        QTest::newRow("extended, three bytes") << 0x18FF50E5u << QByteArray::fromHex("a1b2c3") << true << false
                                               << qint64(5) << QByteArray("0.005 1 18ff50e5x  Rx d  3 a1 b2 c3 00 00 00 00 00\r\n");
        QTest::newRow("remote, written with d") << 0x7FFu << QByteArray() << false << true << qint64(1000)
                                                << QByteArray("1.000 1 7ff  Rx d  0 00 00 00 00 00 00 00 00\r\n");
        QTest::newRow("identifier 0 at time 0") << 0u << QByteArray::fromHex("ff") << false << false << qint64(0)
                                                << QByteArray("0.000 1 0  Rx d  1 ff 00 00 00 00 00 00 00\r\n");
        QTest::newRow("a day later") << 0x100u << QByteArray::fromHex("0102") << false << false
                                     << qint64(86400123) << QByteArray("86400.123 1 100  Rx d  2 01 02 00 00 00 00 00 00\r\n");
    }
    void lineText()
    {
        QFETCH(uint, id);
        QFETCH(QByteArray, data);
        QFETCH(bool, extended);
        QFETCH(bool, remote);
        QFETCH(qint64, ms);
        QFETCH(QByteArray, line);
        QCOMPARE(CanLogWriter::line(message(id, data, extended, remote), ms), line);
    }

    // The time part is what seconds = ms / 1000.0 printed with three decimals gives.
    void timeAgreesWithThreeDecimalSeconds()
    {
        for (qint64 ms : {qint64(1), qint64(999), qint64(1001), qint64(123456789), qint64(4294967295)}) {
            const QByteArray text = CanLogWriter::line(message(1, {}), ms);
            QCOMPARE(text.left(text.indexOf(' ')), QString::number(ms / 1000.0, 'f', 3).toLatin1());
        }
    }

    void headerDateIsEnglishWhateverTheLocale()
    {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        QCOMPARE(CanLogWriter::header(kCreated), kHeader);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(CanLogWriter::header(kCreated), kHeader);
        QCOMPARE(CanLogWriter::baseFileName(kCreated), QStringLiteral("canMsgLog260314093015.asc"));
    }

    // Two logs started within one second keep both: the second never truncates the first.
    void logsOfOneSecondGetSuffixesAndKeepTheirLines()
    {
        const CanMsg msg = message(0x87, QByteArray::fromHex("0102"));
        CanLogWriter first;
        QVERIFY(first.open(kCreated));
        first.write(msg, 10);
        first.close();

        CanLogWriter second;
        QVERIFY(second.open(kCreated));
        second.write(msg, 20);
        CanLogWriter third;
        QVERIFY(third.open(kCreated));
        second.close();
        third.close();

        QCOMPARE(logFiles(), (QStringList{"canMsgLog260314093015.asc", "canMsgLog260314093015_1.asc",
                                          "canMsgLog260314093015_2.asc"}));
        QCOMPARE(readAll(QStringLiteral("canMsgLog260314093015.asc")),
                 kHeader + "0.010 1 87  Rx d  2 01 02 00 00 00 00 00 00\r\n");
        QCOMPARE(readAll(QStringLiteral("canMsgLog260314093015_1.asc")),
                 kHeader + "0.020 1 87  Rx d  2 01 02 00 00 00 00 00 00\r\n");
        QCOMPARE(readAll(QStringLiteral("canMsgLog260314093015_2.asc")), kHeader);
    }

    void existingFileOfThatNameIsLeftAlone()
    {
        {
            QFile other(QStringLiteral("canMsgLog260314093015.asc"));
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write("someone else's log\n");
        }
        CanLogWriter writer;
        QVERIFY(writer.open(kCreated));
        QCOMPARE(writer.fileName(), QStringLiteral("canMsgLog260314093015_1.asc"));
        writer.close();
        QCOMPARE(readAll(QStringLiteral("canMsgLog260314093015.asc")), QByteArray("someone else's log\n"));
    }

    // The line that takes a file past the limit is its last; the next goes to a new file.
    void lineThatPassesTheLimitEndsTheFile()
    {
        CanLogWriter writer;
        QCOMPARE(writer.rotateBytes(), qint64(67108864));
        const CanMsg msg = message(0x123, QByteArray::fromHex("1122334455667788"));
        const qint64 lineBytes = CanLogWriter::line(msg, 1000).size();
        writer.setRotateBytes(kHeader.size() + 2 * lineBytes);
        QVERIFY(writer.open(kCreated));
        const QString firstName = writer.fileName();
        writer.write(msg, 1000);
        writer.write(msg, 1000);  // exactly at the limit: stays
        QCOMPARE(writer.fileName(), firstName);
        writer.write(msg, 1000);  // past it: last line of this file
        QVERIFY(writer.fileName() != firstName);
        QVERIFY(writer.isOpen());
        writer.write(msg, 2000);
        writer.close();
        const QByteArray full = readAll(firstName);
        QCOMPARE(full.size(), kHeader.size() + 3 * lineBytes);
        QVERIFY(full.endsWith(CanLogWriter::line(msg, 1000)));
        QVERIFY(readAll(writer.fileName()).endsWith(CanLogWriter::line(msg, 2000)));
    }

    // A crash loses at most the last half second of the log: a line is on the disk with the file still open,
    // on a quiet bus (one frame, then nothing; the event loop turns: how soon is measured by
    // bench_can_log_flush) and on a busy one (frames come one after the other without the loop turning, as in
    // one long poll: by the time a frame half a second younger by its message time is logged).
    void linesReachTheDiskWithinHalfASecond()
    {
        CanLogWriter writer;
        QVERIFY(writer.open(kCreated));
        const QString name = writer.fileName();
        const CanMsg msg = message(0x6D2, QByteArray::fromHex("0600000000000000"));
        writer.write(msg, 12000);
        writer.write(msg, 12346);  // a third of a second later, the last for a while
        const QByteArray quiet = CanLogWriter::line(msg, 12000) + CanLogWriter::line(msg, 12346);
        QTRY_COMPARE_WITH_TIMEOUT(readAll(name), kHeader + quiet, 2000);
        QVERIFY(writer.isOpen());

        // Busy: 100 frames a second by their message time, with no event loop between them.
        QByteArray logged;
        for (qint64 ms = 20000; ms <= 21500; ms += 10) {
            writer.write(msg, ms);
            logged += CanLogWriter::line(msg, ms);
            if (ms >= 20500)
                QVERIFY2(readAll(name).contains(CanLogWriter::line(msg, ms - 500)),
                         qPrintable(QStringLiteral("the line of %1 ms is still held back at %2 ms").arg(ms - 500).arg(ms)));
        }
        const QByteArray onDisk = readAll(name);
        const qsizetype before = kHeader.size() + quiet.size();
        QVERIFY(onDisk.size() > before);
        QVERIFY(logged.startsWith(onDisk.mid(before)));  // whole lines, in order, nothing lost
        QVERIFY(onDisk.mid(before).contains(CanLogWriter::line(msg, 20500)));
        writer.close();
        QCOMPARE(readAll(name), kHeader + quiet + logged);
    }

    // A folder that takes no file: the lines are dropped quietly until a later open succeeds.
    void unwritableFolderDropsLinesUntilTheNextOpen()
    {
        const QString home = QDir::currentPath();
        QTemporaryDir gone;
        QVERIFY(gone.isValid());
        QVERIFY(QDir::setCurrent(gone.path()));
        QVERIFY(QDir(gone.path()).removeRecursively());
        CanLogWriter writer;
        const bool opened = writer.open(kCreated);
        writer.write(message(1, "x"), 1);
        QVERIFY(QDir::setCurrent(home));
        QVERIFY(!opened);
        QVERIFY(!writer.isOpen());
        QVERIFY(writer.open(kCreated));
        writer.write(message(1, "x"), 1);
        writer.close();
        QCOMPARE(readAll(writer.fileName()), kHeader + "0.001 1 1  Rx d  1 78 00 00 00 00 00 00 00\r\n");
    }

    // A disk that takes no more lines: the log says so once and keeps to its file, whose size stops growing,
    // rather than leaving a trail of new files that the disk would not take either. The file-size limit
    // stands in for the full disk: from the first byte (each new file would stay empty), from the middle of
    // the file, and with a rotation size that the file's buffer reaches before the disk refuses anything.
    void fullDiskIsReportedOnceAndStartsNoNewFiles_data()
    {
        QTest::addColumn<int>("limitBytes");
        QTest::addColumn<int>("rotateBytes");
        QTest::newRow("full from the start") << 0 << 256 * 1024;
        QTest::newRow("full at 64 KiB") << 64 * 1024 << 256 * 1024;
        QTest::newRow("full from the start, rotation within the buffer") << 0 << 4096;
    }
    void fullDiskIsReportedOnceAndStartsNoNewFiles()
    {
        QFETCH(int, limitBytes);
        QFETCH(int, rotateBytes);
        const CanMsg msg = message(0x18FF50E5, QByteArray::fromHex("0102030405060708"), true);
        const int lines = 10 * rotateBytes / int(CanLogWriter::line(msg, 1234).size());
        const QString name = QStringLiteral("canMsgLog260314093015.asc");
        const QRegularExpression failLine(QStringLiteral("^canMsgLog Write Fail! \"canMsgLog260314093015\\.asc\""));
        CanLogWriter writer;
        writer.setRotateBytes(rotateBytes);
        {
            const FileSizeLimit limit(limitBytes);
            QVERIFY(limit.isSet());
            QTest::ignoreMessage(QtWarningMsg, failLine);
            QTest::failOnWarning(failLine);  // a second report
            QVERIFY(writer.open(kCreated));
            for (int i = 0; i < lines; ++i)  // ten rotation sizes
                writer.write(msg, 1234);
            QCOMPARE(logFiles(), QStringList{name});
            QCOMPARE(writer.fileName(), name);
            writer.close();  // what the buffer still holds cannot go out either
        }
        QCOMPARE(QFileInfo(name).size(), qint64(limitBytes));
        QCOMPARE(readAll(name), (kHeader + CanLogWriter::line(msg, 1234).repeated(lines)).left(limitBytes));

        // With room again, the next log starts whole.
        QVERIFY(writer.open(kCreated));
        writer.write(msg, 1);
        writer.close();
        QCOMPARE(readAll(writer.fileName()), kHeader + CanLogWriter::line(msg, 1));
    }

    // What a CAN link delivers, read back by python-can: every message (extended and remote ones too) with
    // its identifier, format, length and data, in time order; bytes past a length never show an older frame.
    void backEndLogReadsBackInPythonCan()
    {
        FakeController controller;
        controller.setCarriesFrames(true);
        QStringList expected;
        {
            BackEnd backEnd;
            QVERIFY(openFakeLink(backEnd, controller, LinkPort3));
            const QString logName = backEnd.canLog().fileName();
            QVERIFY(QFile::exists(logName));

            // An adapter that reuses its frame record: the short frame after a long one still holds the old
            // bytes past its length.
            CanMsg stale = message(0x55, QByteArray::fromHex("f1f2f3f4f5f6f7f8"));
            controller.queueCanMessage(stale);
            stale.id = 0x56;
            stale.length = 2;
            controller.queueCanMessage(stale);
            controller.queueCanMessage(0x18FF50E5, QByteArray::fromHex("0a0b0c"), true);
            controller.queueCanMessage(0x6D2, QByteArray::fromHex("06"));
            backEnd.timerUpdate();
            QTest::qSleep(20);
            controller.queueCanMessage(0x7FF, QByteArray(), false, true);
            controller.queueCanMessage(0x0, QByteArray::fromHex("0102030405060708"));
            backEnd.timerUpdate();
            expected = QStringList{"55 0 8 f1f2f3f4f5f6f7f8", "56 0 2 f1f2", "18ff50e5 1 3 0a0b0c", "6d2 0 1 06",
                                   "7ff 0 0 ", "0 0 8 0102030405060708"};
            QCOMPARE(logFiles(), QStringList{logName});
        }  // BackEnd's end closes the log

        const QStringList files = logFiles();
        QCOMPARE(files.size(), 1);
        const QByteArray log = readAll(files.first());
        QVERIFY2(log.contains(" 56  Rx d  2 f1 f2 00 00 00 00 00 00\r\n"), log.constData());

        QProcess python;
        python.start(PeerProcess::pythonPath(), {QStringLiteral("-c"), QString::fromLatin1(kAscReader), files.first()});
        QVERIFY(python.waitForFinished(30000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QStringList lines = QString::fromLatin1(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), expected.size());
        double previous = -1;
        for (int i = 0; i < lines.size(); ++i) {
            const QString time = lines[i].section(' ', 0, 0);
            QCOMPARE(lines[i].section(' ', 1), expected[i]);
            QVERIFY(time.toDouble() >= previous);
            previous = time.toDouble();
        }
        QVERIFY(lines[4].section(' ', 0, 0).toDouble() - lines[3].section(' ', 0, 0).toDouble() >= 0.019);
    }

    // The log button: the file is complete and shown (whole path), and logging goes on in a new file of
    // another name, even within the same second.
    void openingTheFolderShowsTheLogAndStartsANewOne()
    {
        QStringList revealed;
        FileReveal::setHandler([&revealed](const QString &path) {
            revealed << path;
            return true;
        });
        FakeController controller;
        controller.setCarriesFrames(true);
        BackEnd backEnd;
        QVERIFY(openFakeLink(backEnd, controller, LinkPort3));
        controller.queueCanMessage(0x87, QByteArray::fromHex("00050709"));
        backEnd.timerUpdate();
        const QString firstName = backEnd.canLog().fileName();

        backEnd.openAscLogDir();
        QCOMPARE(revealed, QStringList{QFileInfo(firstName).absoluteFilePath()});
        QVERIFY(backEnd.canLog().isOpen());
        QVERIFY(backEnd.canLog().fileName() != firstName);
        const QByteArray first = readAll(firstName);
        QVERIFY(first.endsWith(" 1 87  Rx d  4 00 05 07 09 00 00 00 00\r\n"));

        backEnd.openAscLogDir();
        QCOMPARE(revealed.size(), 2);
        QCOMPARE(logFiles().size(), 3);
        QCOMPARE(readAll(firstName), first);
    }

    // Where no file manager shows the log, the user is told where it is and where logging goes on: when none
    // can be started, and when the desktop's opener fails (an exit code other than 0), which comes after the
    // button's call has returned. An opener that shows the folder says nothing more.
    void logNotShownIsToldWhereItIs_data()
    {
        QTest::addColumn<QString>("opener");  // "" none on the path; else the script's exit code
        QTest::addColumn<bool>("told");
        QTest::newRow("no opener") << "" << true;
        QTest::newRow("opener fails") << "exit 3" << true;
        QTest::newRow("opener shows the folder") << "exit 0" << false;
    }
    void logNotShownIsToldWhereItIs()
    {
        QFETCH(QString, opener);
        QFETCH(bool, told);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        if (!opener.isEmpty()) {
            QFile script(bin.filePath(QStringLiteral("xdg-open")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\n" + opener.toLatin1() + "\n");
            script.close();
            QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()));
        FileReveal::setHandler({});
        BackEnd backEnd;
        const QString firstName = QFileInfo(backEnd.canLog().fileName()).absoluteFilePath();
        QSignalSpy popup(&backEnd, SIGNAL(msgDiagPopup(QString,QString)));
        QVERIFY(popup.isValid());
        backEnd.openAscLogDir();
        qputenv("PATH", path);
        const QString nextName = QFileInfo(backEnd.canLog().fileName()).absoluteFilePath();
        if (told)
            QTRY_COMPARE(popup.count(), 1);
        QTest::qWait(300);  // time for a word that is not to come, or for a second one
        QCOMPARE(popup.count(), int(told));
        if (!told)
            return;
        QCOMPARE(popup.at(0).at(0).toString(), QStringLiteral("CAN日志已保存"));
        QCOMPARE(popup.at(0).at(1).toString(),
                 QStringLiteral("文件已保存到:\n") + QDir::toNativeSeparators(firstName)
                     + QStringLiteral("\n此后的报文记录在:\n") + QDir::toNativeSeparators(nextName));
        QVERIFY(QFile::exists(firstName));
        QVERIFY(nextName != firstName);
    }
};

QTEST_GUILESS_MAIN(CanLogWriterTest)
#include "CanLogWriterTest.moc"
