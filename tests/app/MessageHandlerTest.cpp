// The log line format byte by byte, and the handler's behaviour around a log that is not open.

#include "MessageHandler.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A log file that raises a Qt warning from inside every write, as Qt does when a write fails.
class WarningFile : public QFile
{
public:
    using QFile::QFile;

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        qWarning("warning from inside the write");
        return QFile::writeData(data, length);
    }
};

} // namespace

class MessageHandlerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QtMessageHandler m_testHandler = nullptr;

    // Each test case writes to this one file, and init() deletes it first, so every case starts
    // from a missing log.
    QString logPath() const { return m_dir.filePath(QStringLiteral("log.txt")); }

    // openLog installs the log's handler; the test framework's own handler comes back after each case.
    void openTestLog()
    {
        openLog(logPath());
        QVERIFY(logFile);
    }

private slots:
    void init()
    {
        // A temporary folder that failed to create would send every path below to nowhere, so the
        // case stops here.
        QVERIFY(m_dir.isValid());
        QFile::remove(logPath());
        // Installing a null handler returns the handler in force, which is the test framework's
        // own. It is put straight back at the next line and kept, so that cleanup() can restore it
        // after openLog or a case has replaced it.
        m_testHandler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(m_testHandler);
    }

    void cleanup()
    {
        // Closing first means that no handler still points at a released file when the framework's
        // handler returns.
        closeLog();
        qInstallMessageHandler(m_testHandler);
    }

    // Each row gives a message type, a source file and a line, and the exact bytes that must
    // follow the timestamp. Type 17 is not one of Qt's message types, and its row shows how an
    // unknown type is labelled.
    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("expectedTail");

        QTest::newRow("debug") << 0 << QByteArray("Startup.cpp") << 42 << QStringLiteral("startup")
                               << QByteArray(" [Debug]  Startup.cpp<42>: startup\r\n");
        QTest::newRow("warning") << 1 << QByteArray("a/b.cpp") << 7 << QStringLiteral("w")
                                 << QByteArray(" [Warning]  a/b.cpp<7>: w\r\n");
        QTest::newRow("critical") << 2 << QByteArray("c.cpp") << 1 << QStringLiteral("c")
                                  << QByteArray(" [Critical]  c.cpp<1>: c\r\n");
        QTest::newRow("fatal") << 3 << QByteArray("f.cpp") << 3 << QStringLiteral("f")
                               << QByteArray(" [Fatal]  f.cpp<3>: f\r\n");
        QTest::newRow("info") << 4 << QByteArray("i.cpp") << 99999 << QStringLiteral("i")
                              << QByteArray(" [Info]  i.cpp<99999>: i\r\n");
        QTest::newRow("unknown type") << 17 << QByteArray("t.cpp") << 5 << QStringLiteral("t")
                                      << QByteArray(" [Trace]  t.cpp<5>: t\r\n");
        QTest::newRow("no source information, two blanks before <")
            << 0 << QByteArray() << 0 << QStringLiteral("bare") << QByteArray(" [Debug]  <0>: bare\r\n");
        QTest::newRow("text kept as it is") << 0 << QByteArray("x.cpp") << 2
                                            << QStringLiteral("%1 %2 设置为灰匣模式")
                                            << QByteArray(" [Debug]  x.cpp<2>: %1 %2 设置为灰匣模式\r\n");
    }

    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, message);
        QFETCH(QByteArray, expectedTail);

        openTestLog();
        // An empty file column is passed as a null pointer rather than an empty string, which is
        // how Qt marks a message without source information. The row for that case expects nothing
        // between the two blanks and "<".
        const QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), line, "function", "category");
        // The stamp keeps only milliseconds, so the window is widened by one millisecond on each
        // side. A stamp taken inside the call then still falls between before and after.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        messageHandler(QtMsgType(type), context, message);
        const QDateTime after = QDateTime::currentDateTime().addMSecs(1);

        const QByteArray log = readAll(logPath());
        // The stamp "yyyy-MM-dd hh:mm:ss.zzz" is always 23 characters: 10 for the date, one blank,
        // and 12 for the time with milliseconds. The line is therefore exactly 23 bytes plus the
        // expected tail.
        QCOMPARE(log.size(), 23 + expectedTail.size());
        QCOMPARE(log.mid(23), expectedTail);
        const QDateTime stamp =
            QDateTime::fromString(QString::fromLatin1(log.left(23)), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        QVERIFY2(stamp.isValid(), log.left(23).constData());
        QVERIFY(stamp >= before && stamp <= after);
    }

    void qtMessagesReachTheLogThroughTheInstalledHandler()
    {
        openTestLog();
        // These go through Qt's logging calls rather than messageHandler directly, so they show
        // that openLog installed the handler. The stream form joins its parts with a blank, giving
        // "value 3".
        QMessageLogger("src/Here.cpp", 12, "fn").debug() << "value" << 3;
        QMessageLogger("src/Here.cpp", 13, "fn").warning("plain %d", 4);

        const QByteArray log = readAll(logPath());
        const QList<QByteArray> lines = log.split('\n');
        // Two lines end in "\n", so the split leaves a third, empty piece after the last one.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).endsWith(" [Debug]  src/Here.cpp<12>: value 3\r"));
        QVERIFY(lines.at(1).endsWith(" [Warning]  src/Here.cpp<13>: plain 4\r"));
    }

    void logIsAppendedToNotReplaced()
    {
        {
            // Writing a line before opening shows that openLog keeps what an earlier run left.
            QFile file(logPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier run\r\n");
        }
        openTestLog();
        messageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("next"));
        const QByteArray log = readAll(logPath());
        QVERIFY(log.startsWith("earlier run\r\n"));
        QVERIFY(log.endsWith(" [Debug]  <0>: next\r\n"));
    }

    void nothingIsWrittenAfterTheLogIsReleased()
    {
        openTestLog();
        qDebug("before");
        closeLog();
        QVERIFY(!logFile);
        QVERIFY(!logStream);
        // Both the installed path and a direct call are tried after closing, and neither may reach
        // the file.
        qDebug("after");
        messageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("direct"));

        const QByteArray log = readAll(logPath());
        QVERIFY(log.contains(">: before\r\n"));
        QVERIFY(!log.contains("after"));
        QVERIFY(!log.contains("direct"));
    }

    void aLogThatCannotOpenIsLeftUnset()
    {
        // A folder under the log's name makes opening the file fail, while the path itself still
        // exists.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("log.txt")));
        openLog(logPath());
        QVERIFY(!logFile);
        QVERIFY(!logStream);
        qDebug("goes nowhere");
        qWarning("goes nowhere either");
        // The folder is removed so that the next case's init() finds the path free.
        QVERIFY(QDir(m_dir.path()).rmdir(QStringLiteral("log.txt")));
    }

    // Writing to a file that is not open makes Qt warn from inside the write; the handler must neither
    // write nor call itself, or it would wait forever on its own lock.
    void aFileThatIsNotOpenIsNeverWrittenTo()
    {
        // The file is never opened, so any write to it fails and makes Qt warn from inside the
        // write.
        QFile notOpen(logPath());
        QTextStream stream(&notOpen);
        {
            // The shared pointers are set under the handler's own lock, as they would be set by a
            // thread that logs.
            QMutexLocker lock(&logMutex);
            logFile = &notOpen;
            logStream = &stream;
        }
        qInstallMessageHandler(messageHandler);
        qDebug("into a closed file");
        qWarning("and another");
        {
            QMutexLocker lock(&logMutex);
            logFile = nullptr;
            logStream = nullptr;
        }
        // The file does not exist afterwards, which shows that the handler never tried to open or
        // write it.
        QVERIFY(!QFile::exists(logPath()));
    }

    // A message raised while the handler writes must not reach the file nor wait on the lock the handler
    // holds. The write runs on a worker so that a hang ends the test instead of blocking it.
    void aMessageRaisedWhileWritingIsDropped()
    {
        WarningFile file(logPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        QTextStream stream(&file);
        {
            QMutexLocker lock(&logMutex);
            logFile = &file;
            logStream = &stream;
        }
        qInstallMessageHandler(messageHandler);

        // If the handler waited on its own lock, only this worker would block, and the main thread
        // would notice when the wait runs out.
        QThread *worker = QThread::create([] { qDebug("outer message"); });
        worker->start();
        if (!worker->wait(10000)) {
            std::fprintf(stderr, "FAIL: the message handler called itself and hung on its own lock\n");
            // A hung worker still holds the lock and cannot be joined, so the process ends at once
            // without running destructors.
            std::_Exit(1);
        }
        delete worker;
        // A second message after the nested one shows that the handler still writes once the first
        // write has ended.
        qDebug("next message");
        {
            QMutexLocker lock(&logMutex);
            logFile = nullptr;
            logStream = nullptr;
        }
        file.close();

        const QByteArray log = readAll(logPath());
        // Each write raised one warning from inside itself. Only the two messages themselves may
        // appear as lines.
        QCOMPARE(log.count("\r\n"), 2);
        QVERIFY(log.contains(">: outer message\r\n"));
        QVERIFY(log.contains(">: next message\r\n"));
        QVERIFY(!log.contains("inside the write"));
    }

    void linesFromSeveralThreadsStayWhole()
    {
        openTestLog();
        constexpr int kThreads = 4;
        constexpr int kLinesEach = 300;
        std::vector<QThread *> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is passed as the source line, so the line field is a single digit,
            // as the pattern's "<\d>" expects.
            threads.push_back(QThread::create([t] {
                for (int i = 0; i < kLinesEach; ++i)
                    QMessageLogger("worker.cpp", t, "run").debug("thread %d line %d payload-payload-payload", t, i);
            }));
            threads.back()->start();
        }
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(30000));
            delete thread;
        }

        const QByteArray log = readAll(logPath());
        QVERIFY(log.endsWith("\r\n"));
        // Dropping the final "\n" before splitting gives exactly one piece per line, 4 × 300 =
        // 1200.
        const QList<QByteArray> lines = log.left(log.size() - 1).split('\n');
        QCOMPARE(lines.size(), kThreads * kLinesEach);
        // The pattern is anchored at both ends. Two lines interleaved in the file would leave a
        // piece that does not match.
        const QRegularExpression pattern(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[Debug\\]  worker\\.cpp<\\d>: thread \\d line \\d+ "
            "payload-payload-payload\\r$"));
        for (const QByteArray &line : lines)
            QVERIFY2(pattern.match(QString::fromLatin1(line)).hasMatch(), line.constData());
    }
};

QTEST_GUILESS_MAIN(MessageHandlerTest)
#include "MessageHandlerTest.moc"
